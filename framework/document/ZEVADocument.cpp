// The document base: defaults for every operation a plug-in does not override.
#include "ZEVADocument.h"

#include <cstring>

// Holds the state the host sets on a document and answers for operations a plug-in leaves alone,
// mostly with success and an empty or stored value. Saving, bounding boxes and the Quorval
// representations fail instead, as there is no neutral answer for them. One mutex guards the file
// handle, both option maps and the creation of the header object; the remaining fields are read
// and written without it. The header object has to be made by InitializeFileHeader before
// GetFileHeader can succeed.
ZEVADocument::ZEVADocument(bool reading, bool writing) : reading_(reading), writing_(writing) {}
ZEVADocument::~ZEVADocument() = default;

ZEVAResult ZEVADocument::GetType(ZEVAString& type) const {
  type = ZEVAString();
  return ZEVAResultCode::Success;
}
ZEVAResult ZEVADocument::GetCADSystemKernelAndToolkitInfo(ZEVAString& info) const {
  info = ZEVAString();
  return ZEVAResultCode::Success;
}
ZEVAResult ZEVADocument::Initialize() { return ZEVAResultCode::Success; }
ZEVAResult ZEVADocument::Finalize() { return ZEVAResultCode::Success; }
ZEVAResult ZEVADocument::GetNativeDocument(void*& native) const {
  native = native_;
  return ZEVAResultCode::Success;
}
// Only the pointer is stored. Neither replacing it nor destroying the document frees what it
// points to, and the captive flag changes nothing about that here.
ZEVAResult ZEVADocument::SetNativeDocument(void* native) {
  native_ = native;
  return ZEVAResultCode::Success;
}
ZEVAResult ZEVADocument::SetFileHandle(const ZEVAFileHandle& file) {
  std::lock_guard lock(mutex_);
  file_ = file;
  return ZEVAResultCode::Success;
}
ZEVAResult ZEVADocument::Import(ZEVADocument*) { return ZEVAResultCode::Success; }
ZEVAResult ZEVADocument::InitializeOptions() { return ZEVAResultCode::Success; }
ZEVAResult ZEVADocument::GetOptions(ZEVAString& options) const {
  options = ZEVAString();
  return ZEVAResultCode::Success;
}
// Looks among the user options only, so a key given just to SetInternalOption yields failure and
// null. The lock is left to GetUserOption, because std::mutex must not be locked twice by one
// thread.
ZEVAResult ZEVADocument::GetOption(const ZEVAString& key, ZEVAOption*& option) { return GetUserOption(key, option); }
ZEVAResult ZEVADocument::ProcessUserOptions() { return ZEVAResultCode::Success; }
ZEVAResult ZEVADocument::GetSupportedExportRepTypes(ZEVARepTypes&) { return ZEVAResultCode::Success; }
// Both lists stay as the caller passed them; success does not mean that supported was filled.
ZEVAResult ZEVADocument::GetSupportedImportRepTypes(ZEVARepTypes&, ZEVARepTypes&) { return ZEVAResultCode::Success; }
ZEVAResult ZEVADocument::GetPreferredExportRepTypes(ZEVARepTypes&) { return ZEVAResultCode::Success; }
ZEVAResult ZEVADocument::InitializeRepLinker() { return ZEVAResultCode::Success; }
ZEVAResult ZEVADocument::SetUnit(int32_t unit) {
  unit_ = unit;
  return ZEVAResultCode::Success;
}
ZEVAResult ZEVADocument::GetUnit(int32_t& unit) const {
  unit = unit_;
  return ZEVAResultCode::Success;
}
ZEVAResult ZEVADocument::SetVisualization(void* visualization) {
  visualization_ = visualization;
  return ZEVAResultCode::Success;
}
ZEVAResult ZEVADocument::GetVisualization(void*& visualization) const {
  visualization = visualization_;
  return ZEVAResultCode::Success;
}
ZEVAResult ZEVADocument::SetMiscData(void* data) {
  miscData_ = data;
  return ZEVAResultCode::Success;
}
ZEVAResult ZEVADocument::GetMiscData(void*& data) const {
  data = miscData_;
  return ZEVAResultCode::Success;
}
bool ZEVADocument::GetNativeDocumentCaptive() const { return nativeCaptive_; }
ZEVAResult ZEVADocument::SetNativeDocumentCaptive(bool captive) {
  nativeCaptive_ = captive;
  return ZEVAResultCode::Success;
}
ZEVAResult ZEVADocument::SetInputDocumentOptions(ZEVADocument*) { return ZEVAResultCode::Success; }
// Kept in a map apart from the user options, so the same key can exist in both with different
// values. Setting a key again overwrites its value.
ZEVAResult ZEVADocument::SetInternalOption(const ZEVAString& key, const ZEVAValue& value) {
  std::lock_guard lock(mutex_);
  internalOptions_[key] = value;
  return ZEVAResultCode::Success;
}
// The unit, the orientation and the raw pointers are accessed without the mutex, so a plug-in that
// answers true must protect them itself.
bool ZEVADocument::IsThreadSafe() const { return false; }
bool ZEVADocument::IsImportPartsMPSafe() const { return false; }
ZEVAResult ZEVADocument::GetGUID(ZEVAString& guid) const {
  guid = ZEVAString();
  return ZEVAResultCode::Success;
}
ZEVAResult ZEVADocument::SetRestoreCallbacks(void*) { return ZEVAResultCode::Success; }
ZEVAResult ZEVADocument::UnsetRestoreCallbacks() { return ZEVAResultCode::Success; }
ZEVAResult ZEVADocument::GetWorldOrientation(double matrix[16]) const {
  // The size is taken from the member array, 16 doubles; the parameter is really a pointer, and
  // its sizeof would give only the size of an address. Until SetWorldOrientation is called, the
  // caller gets the identity matrix.
  std::memcpy(matrix, worldOrientation_, sizeof worldOrientation_);
  return ZEVAResultCode::Success;
}
ZEVAResult ZEVADocument::SetWorldOrientation(const double matrix[16]) {
  std::memcpy(worldOrientation_, matrix, sizeof worldOrientation_);
  return ZEVAResultCode::Success;
}
ZEVAResult ZEVADocument::GetPartName(ZEVAString& name) const {
  name = ZEVAString();
  return ZEVAResultCode::Success;
}
bool ZEVADocument::GetProhibitLoad() const { return false; }
ZEVAResult ZEVADocument::ProcessAssemblyPMI() { return ZEVAResultCode::Success; }
ZEVAResult ZEVADocument::SetPMIData(void* data) {
  pmiData_ = data;
  return ZEVAResultCode::Success;
}
ZEVAResult ZEVADocument::GetPMIData(void*& data) const {
  data = pmiData_;
  return ZEVAResultCode::Success;
}
ZEVAResult ZEVADocument::SetMappingData(void* data) {
  mappingData_ = data;
  return ZEVAResultCode::Success;
}
ZEVAResult ZEVADocument::GetMappingData(void*& data) const {
  data = mappingData_;
  return ZEVAResultCode::Success;
}
ZEVAResult ZEVADocument::FinalizeVisualization() { return ZEVAResultCode::Success; }
ZEVAResult ZEVADocument::GetQuorvalExportRep(ZEVARepType&, ZEVAExportRepresentation*& representation) {
  // Cleared before failing, so that a caller who tests just the pointer does not use a stale one.
  representation = nullptr;
  return ZEVAResultCode::Failure;
}
ZEVAResult ZEVADocument::GetQuorvalImportRep(ZEVARepType&, ZEVAImportRepresentation*& representation) {
  representation = nullptr;
  return ZEVAResultCode::Failure;
}
// Goes through the virtual UpdateFileHeaderInfo, so a plug-in that overrides only that one still
// fills its header when an exporter loads it. The header object is not created here.
ZEVAResult ZEVADocument::DoLoadHeader() { return UpdateFileHeaderInfo(); }
ZEVAResult ZEVADocument::DoLoad() { return ZEVAResultCode::Success; }
ZEVAResult ZEVADocument::DoPreProcess() { return ZEVAResultCode::Success; }
ZEVAResult ZEVADocument::DoPostProcess() { return ZEVAResultCode::Success; }
ZEVAResult ZEVADocument::DoSave() { return ZEVAResultCode::Failure; }
ZEVAResult ZEVADocument::ImportFinish() { return ZEVAResultCode::Success; }
ZEVAResult ZEVADocument::DoGetPersistentID(ZEVAString& id) const {
  id = ZEVAString();
  return ZEVAResultCode::Success;
}
// The arrays are left unwritten, so their contents mean nothing after this failure.
ZEVAResult ZEVADocument::DoGetBoundingBox(double[3], double[3]) const { return ZEVAResultCode::Failure; }
ZEVAResult ZEVADocument::DoGetShiftVector(double shift[3]) const {
  shift[0] = shift[1] = shift[2] = 0.0;
  return ZEVAResultCode::Success;
}
ZEVAResult ZEVADocument::SetTranslationContext(void*) { return ZEVAResultCode::Success; }
// Equals the initial value of unit_, and SetUnit does not affect it.
int32_t ZEVADocument::GetDefaultUnit() const { return 0; }
ZEVAResult ZEVADocument::UpdateFileHeaderInfo() { return ZEVAResultCode::Success; }

ZEVAResult ZEVADocument::SetUserOption(const ZEVAString& key, const ZEVAValue& value) {
  std::lock_guard lock(mutex_);
  // Setting a key a second time destroys the earlier ZEVAOption, so a pointer obtained from
  // GetUserOption for that key is no longer valid. Options under other keys stay where they are.
  userOptions_[key] = std::make_unique<ZEVAOption>(key, value);
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVADocument::GetUserOption(const ZEVAString& key, ZEVAOption*& option) const {
  std::lock_guard lock(mutex_);
  const auto found = userOptions_.find(key);
  option = found == userOptions_.end() ? nullptr : found->second.get();
  return option ? ZEVAResultCode::Success : ZEVAResultCode::Failure;
}

// The lock covers reading the pointer, not later use of the object. The pointer stays valid as
// long as the document, since the object is never replaced once made.
ZEVAResult ZEVADocument::GetFileHeader(ZEVADocumentInformation*& header) const {
  std::lock_guard lock(mutex_);
  header = fileHeader_.get();
  return header ? ZEVAResultCode::Success : ZEVAResultCode::Failure;
}

ZEVAResult ZEVADocument::InitializeFileHeader() {
  std::lock_guard lock(mutex_);
  // A repeated call keeps the existing object with its entries and the pointers already handed
  // out.
  if (!fileHeader_) fileHeader_ = std::make_unique<ZEVADocumentInformation>();
  return ZEVAResultCode::Success;
}

ZEVAFileHandle ZEVADocument::GetFileHandle() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so a concurrent SetFileHandle cannot change the handle
  // halfway through the read.
  return file_;
}
