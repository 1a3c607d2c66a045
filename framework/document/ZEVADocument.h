// The document base class the host drives: its file, its mode, its user options, its file-header
// information and the virtual operations a format plug-in overrides.
#pragma once

#include "ZEVADocumentInformation.h"
#include "ZEVAExportRepresentation.h"
#include "ZEVAFile.h"
#include "ZEVAFrameworkExport.h"
#include "ZEVAImportRepresentation.h"
#include "ZEVAOption.h"
#include "ZEVAReferenceCount.h"
#include "ZEVARepType.h"
#include "ZEVARepTypes.h"
#include "ZEVAResult.h"
#include "ZEVAString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

// Every operation that the plug-in does not override answers "nothing to do": success and no
// data, or the value last set. A document is reference counted; the host holds the reference a
// factory hands out and gives it up with LowerReference.
class ZEVA_FRAMEWORK_API ZEVADocument : public ZEVAReferenceCount {
 public:
  ZEVADocument(bool reading, bool writing);
  ZEVADocument(const ZEVADocument&) = delete;
  ZEVADocument& operator=(const ZEVADocument&) = delete;
  ~ZEVADocument() override;

  virtual ZEVAResult GetType(ZEVAString& type) const;
  virtual ZEVAResult GetCADSystemKernelAndToolkitInfo(ZEVAString& info) const;
  virtual ZEVAResult Initialize();
  virtual ZEVAResult Finalize();
  virtual ZEVAResult GetNativeDocument(void*& native) const;
  virtual ZEVAResult SetNativeDocument(void* native);
  virtual ZEVAResult SetFileHandle(const ZEVAFileHandle& file);
  virtual ZEVAResult Import(ZEVADocument* source);
  virtual ZEVAResult InitializeOptions();
  virtual ZEVAResult GetOptions(ZEVAString& options) const;
  virtual ZEVAResult GetOption(const ZEVAString& key, ZEVAOption*& option);
  virtual ZEVAResult ProcessUserOptions();
  virtual ZEVAResult GetSupportedExportRepTypes(ZEVARepTypes& types);
  virtual ZEVAResult GetSupportedImportRepTypes(ZEVARepTypes& requested, ZEVARepTypes& supported);
  virtual ZEVAResult GetPreferredExportRepTypes(ZEVARepTypes& types);
  virtual ZEVAResult InitializeRepLinker();
  virtual ZEVAResult SetUnit(int32_t unit);
  virtual ZEVAResult GetUnit(int32_t& unit) const;
  virtual ZEVAResult SetVisualization(void* visualization);
  virtual ZEVAResult GetVisualization(void*& visualization) const;
  virtual ZEVAResult SetMiscData(void* data);
  virtual ZEVAResult GetMiscData(void*& data) const;
  virtual bool GetNativeDocumentCaptive() const;
  virtual ZEVAResult SetNativeDocumentCaptive(bool captive);
  virtual ZEVAResult SetInputDocumentOptions(ZEVADocument* input);
  virtual ZEVAResult SetInternalOption(const ZEVAString& key, const ZEVAValue& value);
  virtual bool IsThreadSafe() const;
  virtual bool IsImportPartsMPSafe() const;
  virtual ZEVAResult GetGUID(ZEVAString& guid) const;
  virtual ZEVAResult SetRestoreCallbacks(void* callbacks);
  virtual ZEVAResult UnsetRestoreCallbacks();
  virtual ZEVAResult GetWorldOrientation(double matrix[16]) const;
  virtual ZEVAResult SetWorldOrientation(const double matrix[16]);
  virtual ZEVAResult GetPartName(ZEVAString& name) const;
  virtual bool GetProhibitLoad() const;
  virtual ZEVAResult ProcessAssemblyPMI();
  virtual ZEVAResult SetPMIData(void* data);
  virtual ZEVAResult GetPMIData(void*& data) const;
  virtual ZEVAResult SetMappingData(void* data);
  virtual ZEVAResult GetMappingData(void*& data) const;

 private:
  virtual ZEVAResult FinalizeVisualization();

 public:
  virtual ZEVAResult GetQuorvalExportRep(ZEVARepType& type, ZEVAExportRepresentation*& representation);
  virtual ZEVAResult GetQuorvalImportRep(ZEVARepType& type, ZEVAImportRepresentation*& representation);
  virtual ZEVAResult DoLoadHeader();
  virtual ZEVAResult DoLoad();
  virtual ZEVAResult DoPreProcess();
  virtual ZEVAResult DoPostProcess();
  virtual ZEVAResult DoSave();
  virtual ZEVAResult ImportFinish();
  virtual ZEVAResult DoGetPersistentID(ZEVAString& id) const;
  virtual ZEVAResult DoGetBoundingBox(double minimum[3], double maximum[3]) const;
  virtual ZEVAResult DoGetShiftVector(double shift[3]) const;
  virtual ZEVAResult SetTranslationContext(void* context);
  virtual int32_t GetDefaultUnit() const;

 protected:
  virtual ZEVAResult UpdateFileHeaderInfo();

 public:
  // Host side: the options a user gave for this document, by key. The document owns them.
  ZEVAResult SetUserOption(const ZEVAString& key, const ZEVAValue& value);
  // Success and a non-null option when the user gave that option; the option stays the
  // document's.
  ZEVAResult GetUserOption(const ZEVAString& key, ZEVAOption*& option) const;

  // A failure and null until InitializeFileHeader has made the object.
  ZEVAResult GetFileHeader(ZEVADocumentInformation*& header) const;
  ZEVAResult InitializeFileHeader();

  ZEVAFileHandle GetFileHandle() const;
  bool IsReading() const noexcept { return reading_; }
  bool IsWriting() const noexcept { return writing_; }

  // The folder representation libraries are loaded from for this document, absolute and
  // canonical; empty when the document's module named none (ZEVARepresentation then uses the
  // folder of the module that defines the document's class, when that is known absolutely).
  const std::string& GetRepresentationFolder() const noexcept { return representationFolder_; }

 protected:
  // For a plug-in's documents: the plug-in's own folder, which it found when it was loaded, so
  // that a class derived from its document elsewhere still finds the plug-in's siblings.
  void SetRepresentationFolder(std::string folder) { representationFolder_ = std::move(folder); }

 private:
  mutable std::mutex mutex_;
  ZEVAFileHandle file_;
  bool reading_;
  bool writing_;
  int32_t unit_ = 0;
  void* native_ = nullptr;
  void* visualization_ = nullptr;
  void* miscData_ = nullptr;
  void* pmiData_ = nullptr;
  void* mappingData_ = nullptr;
  bool nativeCaptive_ = false;
  double worldOrientation_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::map<ZEVAString, std::unique_ptr<ZEVAOption>> userOptions_;
  std::map<ZEVAString, ZEVAValue> internalOptions_;
  std::unique_ptr<ZEVADocumentInformation> fileHeader_;
  std::string representationFolder_;
};
