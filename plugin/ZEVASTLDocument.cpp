// The STL document: state, ownership, accessors, options, representation types and the file
// header information.
#include "ZEVASTLDocument.h"

#include "ZEVASTLDocumentGuard.h"

#include "ZEVAEvent.h"
#include "ZEVAFilePath.h"
#include "ZEVAOption.h"
#include "ZEVARepresentation.h"
#include "ZEVASTLOptionDoc.h"
#include "ZEVASTLPluginFolder.h"
#include "ZEVASTLRepTypes.h"
#include "ZEVASTLFormat.h"
#include "ZEVAUtilities.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr int32_t kDocumentUnit = ZEVAUnitMillimeter;
constexpr int32_t kFileNameValueType = static_cast<int32_t>(ZEVAValueType::String);
constexpr char kSaveModeVariable[] = "OMX_SAVE_MODE";
// A value of the variable is shown up to this many bytes in the warning that refuses it.
constexpr size_t kShownVariableLength = 32;
constexpr char kTextPrecisionRefused[] =
    "The text precision option takes \"double\" or \"float\"; the precision stays as it was.\n";
constexpr char kThreadsRefused[] =
    "The thread count option takes 0 (one thread per core) or a positive number; the count stays as it was.\n";

// The user's save-mode values that change a document's save mode; others leave it as it was.
// False for those others.
bool ApplySaveMode(int32_t mode, ZEVASTLFileFormat& format) {
  if (mode == ZEVASTLOptionDoc::kSaveModeText) format = ZEVASTLFileFormatText;
  else if (mode == ZEVASTLOptionDoc::kSaveModeBinary) format = ZEVASTLFileFormatBinary;
  else return false;
  return true;
}

// A value of the save-mode variable that decides nothing says so, with the values that would: a
// host that sets "binary" or "text" otherwise never learns that its saves go on as they were. A
// variable that is empty, or blanks only, counts as not set.
void WarnSaveModeVariable() {
  const char* value = std::getenv(kSaveModeVariable);
  if (!value) return;
  const std::string_view text(value);
  if (text.find_first_not_of(" \t") == std::string_view::npos) return;
  std::string shown;
  for (const char c : text.substr(0, kShownVariableLength)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127 && c != '"' && c != '\\') {
      shown += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      shown += escape;
    }
  }
  if (text.size() > kShownVariableLength) shown += "...";
  const std::string warning = std::string(kSaveModeVariable) + " holds \"" + shown + "\", which is no save mode: it takes " +
                              std::to_string(ZEVASTLOptionDoc::kSaveModeText) + " (text) or " +
                              std::to_string(ZEVASTLOptionDoc::kSaveModeBinary) +
                              " (binary); the save mode stays as it was.\n";
  ZEVAWarningEvent::Fire(warning.c_str());
}

struct RepresentationLibrary {
  const ZEVARepType* type;
  const char* library;
  const char* factory;
};

const std::array<RepresentationLibrary, 3> kExportLibraries = {{
    {&ZEVASTLRepTypes::Header, "ZEVADefaultHeaderExporter", "ZEVACreateDefaultHeaderExporter"},
    {&ZEVASTLRepTypes::Visualization, "ZEVASTLVisualization", "ZEVACreateSTLVisualizationExporter"},
    {&ZEVASTLRepTypes::HyperVisu, "ZEVASTLHyperVisuExporter", "ZEVACreateSTLHyperVisuExporter"},
}};

const std::array<RepresentationLibrary, 3> kImportLibraries = {{
    {&ZEVASTLRepTypes::Visualization, "ZEVASTLVisualization", "ZEVACreateSTLVisualizationImporter"},
    {&ZEVASTLRepTypes::HyperVisu, "ZEVASTLHyperVisu", "ZEVACreateSTLHyperVisuImporter"},
    {&ZEVASTLRepTypes::Assembly, "ZEVASTLAssembly", "ZEVACreateSTLAssemblyImporter"},
}};

template <class Representation, size_t N>
ZEVAResult LoadFromTable(const std::array<RepresentationLibrary, N>& table, const ZEVARepType& type,
                         ZEVADocument* document, Representation*& representation) {
  representation = nullptr;
  for (const RepresentationLibrary& row : table) {
    if (*row.type == type)
      return ZEVARepresentation::LoadRepresentation(row.library, row.factory, document, representation);
  }
  return ZEVAResultCode::Failure;
}

}  // namespace

ZEVASTLDocument::ZEVASTLDocument(bool reading, bool writing) : ZEVADocument(reading, writing) {
  SetRepresentationFolder(ZEVASTLPluginFolder());
}

ZEVASTLDocument::~ZEVASTLDocument() {
  zevaArrayDeleteAll(facets_);
  zevaArrayDeleteAll(bodies_);
  bodies_.Free();
  bufferData_.reset();
  earlierBuffers_.clear();
  // The framework reader holds the format reader's last reference: with it go the sections, the
  // bodies and their facets.
  reader_.reset();
  earlierReaders_.clear();
  facets_.Free();
}

ZEVAResult ZEVASTLDocument::GetType(ZEVAString& type) const {
  return Guarded(ZEVASTLGuard::kQueryFailed, ZEVAResult(ZEVAResultCode::Failure), [&] {
    type = ZEVAString("STL");
    return ZEVAResult(ZEVAResultCode::Success);
  });
}

ZEVAResult ZEVASTLDocument::Initialize() { return ZEVAResultCode::Success; }
ZEVAResult ZEVASTLDocument::FinalizeVisualization() { return ZEVAResultCode::Success; }
ZEVAResult ZEVASTLDocument::DoLoad() { return ZEVAResultCode::Success; }

// The document keeps what this run finds, so that a save or a read later uses this document's
// settings even when other documents, in other threads, store theirs into the process-wide
// options meanwhile. The process-wide options are still written, for documents that come later.
ZEVAResult ZEVASTLDocument::ProcessUserOptions() {
  return Guarded(ZEVASTLGuard::kOptionsFailed, ZEVAResult(ZEVAResultCode::Failure), [&] {
    ZEVAOption* saveMode = ZEVASTLOptionDoc::_pSaveMode.load();
    ZEVAOption* userOption = nullptr;
    if (GetUserOption(ZEVAString(ZEVASTLOptionDoc::kSaveModeUserKey), userOption).IsSuccess() && userOption) {
      ZEVAValue value, taken;
      int32_t mode = 0;
      const bool read = userOption->GetValue(value).IsSuccess();
      const bool stored = read && saveMode && saveMode->SetValue(value).IsSuccess();
      // The value just stored is applied as this document took it, not read back from the
      // process-wide option, which another thread may have changed in between. A value that was
      // not stored leaves the process-wide one to apply, as it holds it from before.
      if (stored && saveMode->Convert(value, taken).IsSuccess() && taken.GetInt(mode).IsSuccess())
        ApplySaveMode(mode, fileFormat_);
      // Without the loader there is no process-wide value to apply; reading one would give 0, text.
      else if (saveMode) ApplySaveMode(ZEVAOptionUtils::GetIntValue(saveMode), fileFormat_);
    }

    int32_t environmentMode = 0;
    if (ZEVAEnvironment::GetVariable(kSaveModeVariable, environmentMode).IsSuccess()) {
      if (saveMode) saveMode->SetValue(ZEVAValue(environmentMode));
      if (!ApplySaveMode(environmentMode, fileFormat_)) WarnSaveModeVariable();
    } else {
      WarnSaveModeVariable();
    }

    ZEVAOption* translate = ZEVASTLOptionDoc::_pTranslateAttributes.load();
    userOption = nullptr;
    bool translating = ZEVAOptionUtils::GetBoolValue(translate);
    if (GetUserOption(ZEVAString(ZEVASTLOptionDoc::kTranslateAttributesUserKey), userOption).IsSuccess() && userOption) {
      ZEVAValue value, taken;
      bool given = false;
      if (userOption->GetValue(value).IsSuccess() && translate && translate->SetValue(value).IsSuccess() &&
          translate->Convert(value, taken).IsSuccess() && taken.GetBool(given).IsSuccess())
        translating = given;
    }
    // Without the loader there is no setting to take: the pipelines then read what they find.
    if (translate) translateAttributes_ = translating ? 1 : 0;
    ProcessTextPrecisionOption();
    TakeFlushOption();
    TakeThreadsOption();
    return ZEVAResult(ZEVAResultCode::Success);
  });
}

// A value of any other kind or text is refused with a warning and leaves the precision as it was.
void ZEVASTLDocument::ProcessTextPrecisionOption() {
  ZEVAOption* userOption = nullptr;
  if (GetUserOption(ZEVAString(ZEVASTLOptionDoc::kTextPrecisionUserKey), userOption).IsFailure() || !userOption)
    return;
  ZEVAValue value;
  ZEVAString text;
  if (userOption->GetValue(value).IsSuccess() && value.GetString(text).IsSuccess()) {
    const ZEVAString lowered = text.toLower();
    if (lowered == ZEVAString(ZEVASTLOptionDoc::kTextPrecisionDouble)) {
      textPrecision_ = ZEVASTLTextPrecisionDouble;
      return;
    }
    if (lowered == ZEVAString(ZEVASTLOptionDoc::kTextPrecisionFloat)) {
      textPrecision_ = ZEVASTLTextPrecisionFloat;
      return;
    }
  }
  ZEVAWarningEvent::Fire(kTextPrecisionRefused);
}

// The document's own count, as for the flush: one document's threads never reach another's reads.
// A value that is not a whole number of 0 or more is refused with a warning.
void ZEVASTLDocument::TakeThreadsOption() {
  ZEVAOption* userOption = nullptr;
  if (GetUserOption(ZEVAString(ZEVASTLOptionDoc::kThreadsUserKey), userOption).IsFailure() || !userOption) return;
  ZEVAValue value;
  int32_t threads = 0;
  if (userOption->GetValue(value).IsSuccess() && value.GetInt(threads).IsSuccess() && threads >= 0) {
    threads_ = threads;
    return;
  }
  ZEVAWarningEvent::Fire(kThreadsRefused);
}

ZEVAResult ZEVASTLDocument::GetSupportedExportRepTypes(ZEVARepTypes& types) {
  return Guarded(ZEVASTLGuard::kQueryFailed, ZEVAResult(ZEVAResultCode::Failure), [&] {
    types.Add(ZEVASTLRepTypes::Header);
    types.Add(ZEVASTLRepTypes::Visualization);
    types.Add(ZEVASTLRepTypes::HyperVisu);
    return ZEVAResult(ZEVAResultCode::Success);
  });
}

ZEVAResult ZEVASTLDocument::GetSupportedImportRepTypes(ZEVARepTypes& requested, ZEVARepTypes& supported) {
  return Guarded(ZEVASTLGuard::kQueryFailed, ZEVAResult(ZEVAResultCode::Failure), [&] {
    for (const ZEVARepType* type :
         {&ZEVASTLRepTypes::Visualization, &ZEVASTLRepTypes::HyperVisu, &ZEVASTLRepTypes::Assembly})
      if (requested.DoesContain(*type)) supported.Add(*type);
    return ZEVAResult(ZEVAResultCode::Success);
  });
}

ZEVAResult ZEVASTLDocument::GetPreferredExportRepTypes(ZEVARepTypes& types) {
  return Guarded(ZEVASTLGuard::kQueryFailed, ZEVAResult(ZEVAResultCode::Failure), [&] {
    types.Add(ZEVASTLRepTypes::Header);
    types.Add(ZEVASTLRepTypes::Visualization);
    return ZEVAResult(ZEVAResultCode::Success);
  });
}

bool ZEVASTLDocument::IsThreadSafe() const { return true; }

ZEVAResult ZEVASTLDocument::GetQuorvalExportRep(ZEVARepType& type, ZEVAExportRepresentation*& representation) {
  representation = nullptr;
  return Guarded(ZEVASTLGuard::kRepresentationFailed, ZEVAResult(ZEVAResultCode::Failure),
                 [&] { return LoadFromTable(kExportLibraries, type, this, representation); });
}

ZEVAResult ZEVASTLDocument::GetQuorvalImportRep(ZEVARepType& type, ZEVAImportRepresentation*& representation) {
  representation = nullptr;
  return Guarded(ZEVASTLGuard::kRepresentationFailed, ZEVAResult(ZEVAResultCode::Failure),
                 [&] { return LoadFromTable(kImportLibraries, type, this, representation); });
}

ZEVAResult ZEVASTLDocument::DoLoadHeader() {
  return Guarded(ZEVASTLGuard::kHeaderInfoFailed, ZEVAResult(ZEVAResultCode::Failure),
                 [&] { return UpdateFileHeaderInfo(); });
}

ZEVAResult ZEVASTLDocument::UpdateFileHeaderInfo() {
  return Guarded(ZEVASTLGuard::kHeaderInfoFailed, ZEVAResult(ZEVAResultCode::Failure),
                 [&] { return UpdateFileHeaderEntries(); });
}

ZEVAResult ZEVASTLDocument::UpdateFileHeaderEntries() {
  ZEVAResult result;
  ZEVADocumentInformation* header = nullptr;
  ZEVAResult found = GetFileHeader(header);
  if (!header) {
    InitializeFileHeader();
    found = GetFileHeader(header);
  }
  if (found.IsFailure()) return ZEVAResultCode::Success;

  ZEVAFileHandle file = GetFileHandle();
  ZEVAFilePath path;
  if (file.IsValid()) file->GetFilePath(path);
  int64_t modified = 0;
  result &= path.GetLastModificationDate(modified);
  if (result.IsSuccess()) {
    ZEVAString date;
    ZEVADate::FormatDate(modified, date, 0, false);
    if (header) result &= header->SetTextEntry(ZEVADocumentInformation::MODIFICATION_DATE, date);
  }
  ZEVAString name;
  path.GetName(name);
  const ZEVAValue nameValue(name, kFileNameValueType);
  if (header) result &= header->SetValueEntry(ZEVADocumentInformation::FILE_NAME, nameValue);
  if (header) header->SetTextEntry(ZEVADocumentInformation::DOCUMENT_TYPE, ZEVAString("Part"));
  const ZEVAString units = ZEVAUnitValue::GetUnitAsString(kDocumentUnit);
  if (header) header->SetTextEntry(ZEVADocumentInformation::UNITS, units);
  SetUnit(kDocumentUnit);
  return result;
}

// The room comes first, so that a failed allocation leaves the list as it was and the caller
// still owns every facet it offered.
ZEVAResult ZEVASTLDocument::AddFacets(ZEVADynamicArray<ZEVASTLDatFacet>& facets) {
  return Guarded(ZEVASTLGuard::kFacetsFailed, ZEVAResult(ZEVAResultCode::Failure), [&] {
    if (facets.Count() >= zevaArrayRoom(facets_) || facets_.Count() + facets.Count() > zevaArrayRoom(facets_))
      zevaArrayReallocSize(facets_, facets_.Count() + facets.Count());
    for (ZEVASTLDatFacet* facet : facets) zevaArrayAdd(facets_, facet);
    return ZEVAResult(ZEVAResultCode::Success);
  });
}

ZEVAResult ZEVASTLDocument::AddSolidBodies(ZEVADynamicArray<ZEVASTLDatBody>& bodies) {
  return Guarded(ZEVASTLGuard::kFacetsFailed, ZEVAResult(ZEVAResultCode::Failure), [&] {
    zevaArrayReallocSize(bodies_, bodies_.Count() + bodies.Count());
    for (ZEVASTLDatBody* body : bodies)
      if (body) zevaArrayAdd(bodies_, body);
    return ZEVAResult(ZEVAResultCode::Success);
  });
}

ZEVAResult ZEVASTLDocument::SetFacetBufferSolids(const std::vector<ZEVASTLSolidRange>& solids) {
  if (!IsWriting()) return ZEVAResultCode::Failure;
  return Guarded(ZEVASTLGuard::kFacetsFailed, ZEVAResult(ZEVAResultCode::Failure), [&] {
    bufferSolids_ = solids;
    return ZEVAResult(ZEVAResultCode::Success);
  });
}

ZEVAResult ZEVASTLDocument::SetTextPrecision(ZEVASTLTextPrecision precision) {
  return Guarded(ZEVASTLGuard::kQueryFailed, ZEVAResult(ZEVAResultCode::Failure), [&] {
    textPrecision_ = precision;
    return ZEVAResult(ZEVAResultCode::Success);
  });
}

ZEVAResult ZEVASTLDocument::GetDefaultColor(ZEVARGBColor& color) const {
  return Guarded(ZEVASTLGuard::kQueryFailed, ZEVAResult(ZEVAResultCode::Failure), [&] {
    color = defaultColor_;
    return ZEVAResult(ZEVAResultCode::Success);
  });
}

ZEVAResult ZEVASTLDocument::SetDefaultColor(const ZEVARGBColor& color) {
  return Guarded(ZEVASTLGuard::kQueryFailed, ZEVAResult(ZEVAResultCode::Failure), [&] {
    defaultColor_ = color;
    return ZEVAResult(ZEVAResultCode::Success);
  });
}

ZEVAResult ZEVASTLDocument::SetHeaderText(const std::string& text) {
  if (!IsWriting() || ZEVASTLFormat::HeaderTextProblem(text, false)) return ZEVAResultCode::Failure;
  return Guarded(ZEVASTLGuard::kQueryFailed, ZEVAResult(ZEVAResultCode::Failure), [&] {
    headerText_ = text;
    return ZEVAResult(ZEVAResultCode::Success);
  });
}

ZEVAResult ZEVASTLDocument::SetFacetBuffer(uint8_t* data, uint64_t size, uint64_t count) {
  if (!IsWriting()) return ZEVAResultCode::Failure;
  return Guarded(ZEVASTLGuard::kFacetsFailed, ZEVAResult(ZEVAResultCode::Failure), [&] {
    if (data != bufferData_.get()) bufferData_.reset(data);
    bufferView_ = nullptr;
    bufferSize_ = size;
    bufferCount_ = count;
    return ZEVAResult(ZEVAResultCode::Success);
  });
}

ZEVAResult ZEVASTLDocument::SetFacetBufferView(const uint8_t* data, uint64_t size, uint64_t count) {
  if (!IsWriting()) return ZEVAResultCode::Failure;
  return Guarded(ZEVASTLGuard::kFacetsFailed, ZEVAResult(ZEVAResultCode::Failure), [&] {
    // A view into the buffer the document owns would dangle if that buffer went now: then it
    // stays, to the document's end.
    const auto at = reinterpret_cast<uintptr_t>(data);
    const auto owned = reinterpret_cast<uintptr_t>(bufferData_.get());
    if (bufferData_ && data && at >= owned && at - owned < bufferSize_) earlierBuffers_.push_back(std::move(bufferData_));
    bufferData_.reset();
    bufferView_ = data;
    bufferSize_ = data ? size : 0;
    bufferCount_ = data ? count : 0;
    return ZEVAResult(ZEVAResultCode::Success);
  });
}
