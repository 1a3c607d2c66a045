// Representation types, file-header information and the loading of representation libraries.
#include "ZEVADocument.h"
#include "ZEVADocumentInformation.h"
#include "ZEVARepType.h"
#include "ZEVARepresentation.h"

#include "ZEVAPlatformLayer.h"

#include <algorithm>
#include <string>

// Gathers sets of representation types, a document's header entries and the loading of
// representation libraries. A load goes from a public LoadRepresentation overload through the Load
// template to FindFactory, which checks the name, settles the folder and looks up the factory
// symbol; Load then calls that factory for the document. The header entries are guarded by a mutex
// in each object, while the type sets take no lock.
ZEVAResult ZEVARepTypes::Add(const ZEVARepType& type) {
  types_.push_back(type);
  return ZEVAResultCode::Success;
}

bool ZEVARepTypes::DoesContain(const ZEVARepType& type) const noexcept {
  return std::find(types_.begin(), types_.end(), type) != types_.end();
}

ZEVADocumentInformation::~ZEVADocumentInformation() = default;

ZEVAResult ZEVADocumentInformation::SetTextEntry(const char* key, const ZEVAString& text) {
  // The empty key is refused together with null, so nothing is ever stored under it and looking it
  // up is a miss.
  if (!key || !*key) return ZEVAResultCode::Failure;
  std::lock_guard lock(mutex_);
  texts_[key] = text;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVADocumentInformation::SetValueEntry(const char* key, const ZEVAValue& value) {
  if (!key || !*key) return ZEVAResultCode::Failure;
  std::lock_guard lock(mutex_);
  values_[key] = value;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVADocumentInformation::GetTextEntry(const char* key, ZEVAString& text) const {
  std::lock_guard lock(mutex_);
  const auto found = key ? texts_.find(key) : texts_.end();
  if (found == texts_.end()) return ZEVAResultCode::Failure;
  text = found->second;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVADocumentInformation::GetValueEntry(const char* key, ZEVAValue& value) const {
  std::lock_guard lock(mutex_);
  const auto found = key ? values_.find(key) : values_.end();
  if (found == values_.end()) return ZEVAResultCode::Failure;
  value = found->second;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVADocumentInformation::CopyEntriesTo(ZEVADocumentInformation& target) const {
  if (&target == this) return ZEVAResultCode::Success;
  std::map<std::string, ZEVAString> texts;
  std::map<std::string, ZEVAValue> values;
  {
    // Both maps are copied under one lock, so the snapshot can't mix texts from before another
    // thread's change with values from after a later one.
    std::lock_guard lock(mutex_);
    texts = texts_;
    values = values_;
  }
  ZEVAResult result;
  // A failing setter does not end the loop: the remaining entries are still set, and the failure
  // is carried in result.
  for (const auto& [key, text] : texts) result &= target.SetTextEntry(key.c_str(), text);
  for (const auto& [key, value] : values) result &= target.SetValueEntry(key.c_str(), value);
  return result;
}

ZEVAExportRepresentation::~ZEVAExportRepresentation() = default;
ZEVAHeaderExportRepresentation::~ZEVAHeaderExportRepresentation() = default;
ZEVAImportRepresentation::~ZEVAImportRepresentation() = default;

namespace {

// Keeps a library name from leading out of the chosen folder: "Header-2.1" passes, while
// "sub/Header" fails on the slash and "a..b" on the double dot. The ranges are spelled out so that
// the current locale has no say.
bool IsPlainName(const std::string& name) {
  if (name.empty() || name.find("..") != std::string::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

// The folder of the module that defines the document's class: the document's virtual table lives
// in that module, so its address names it. Only a module known by an absolute name counts: a
// relative one would be taken from whatever the current folder is now, not from where the module
// was loaded.
std::string DocumentModuleFolder(const ZEVADocument* document) {
  // Reads the object's first pointer-sized word as the virtual table's address, so the class must
  // be polymorphic with that pointer at its start. While a base constructor runs, the word still
  // names the base class's table.
  const void* table = *reinterpret_cast<void* const*>(document);
  const std::string path = ZEVAPlatform::ModulePath(table);
  if (!ZEVAPlatform::IsAbsolutePath(path)) return {};
  return ZEVAPlatform::FolderOf(path);
}

void* FindFactory(const char* libraryName, const char* factorySymbol, ZEVADocument* document) {
  // The null checks come first because IsPlainName takes a std::string, which must not be built
  // from null.
  if (!libraryName || !factorySymbol || !document || !IsPlainName(libraryName)) return nullptr;
  std::string folder = document->GetRepresentationFolder();
  // A folder given by the document wins; the module's folder is only the fallback.
  if (folder.empty()) folder = DocumentModuleFolder(document);
  // With an empty folder the path below would start with "/" and point at the root of the file
  // system.
  if (folder.empty()) return nullptr;
  const std::string path = folder + "/" + ZEVAPlatform::LibraryFileName(libraryName);
  // Representation libraries stay loaded for the life of the process: the objects they make may
  // outlive every document.
  return ZEVAPlatform::FindSymbol(ZEVAPlatform::LoadLibraryAt(path), factorySymbol);
}

// Shared by both overloads. Factory must be the exact function type exported under the symbol,
// since the cast from void* checks nothing; made starts as null, so a factory that stores nothing
// yields null.
template <class Representation, class Factory>
ZEVAResult Load(const char* libraryName, const char* factorySymbol, ZEVADocument* document,
                Representation*& representation) {
  representation = nullptr;
  void* symbol = FindFactory(libraryName, factorySymbol, document);
  if (!symbol) return ZEVAResultCode::Failure;
  Representation* made = nullptr;
  const ZEVAResult result = reinterpret_cast<Factory>(symbol)(document, &made);
  representation = made;
  return result;
}

}  // namespace

ZEVAResult ZEVARepresentation::LoadRepresentation(const char* libraryName, const char* factorySymbol,
                                                  ZEVADocument* document, ZEVAExportRepresentation*& representation) {
  return Load<ZEVAExportRepresentation, ZEVAExportRepresentationFactory>(libraryName, factorySymbol, document,
                                                                          representation);
}

ZEVAResult ZEVARepresentation::LoadRepresentation(const char* libraryName, const char* factorySymbol,
                                                  ZEVADocument* document, ZEVAImportRepresentation*& representation) {
  return Load<ZEVAImportRepresentation, ZEVAImportRepresentationFactory>(libraryName, factorySymbol, document,
                                                                          representation);
}
