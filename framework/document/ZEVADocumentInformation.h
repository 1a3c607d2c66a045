// The file-header information the framework keeps per document.
#pragma once

#include "ZEVAFrameworkExport.h"
#include "ZEVAResult.h"
#include "ZEVAString.h"
#include "ZEVAValue.h"

#include <map>
#include <mutex>
#include <string>

class ZEVA_FRAMEWORK_API ZEVADocumentInformation {
 public:
  static constexpr const char* MODIFICATION_DATE = "ModificationDate";
  static constexpr const char* FILE_NAME = "FileName";
  static constexpr const char* DOCUMENT_TYPE = "DocumentType";
  static constexpr const char* UNITS = "Units";

  ZEVADocumentInformation() = default;
  virtual ~ZEVADocumentInformation();

  // A failure for a null or empty key.
  virtual ZEVAResult SetTextEntry(const char* key, const ZEVAString& text);
  virtual ZEVAResult SetValueEntry(const char* key, const ZEVAValue& value);

  // A failure when the key has no entry of that kind.
  ZEVAResult GetTextEntry(const char* key, ZEVAString& text) const;
  ZEVAResult GetValueEntry(const char* key, ZEVAValue& value) const;
  // Sets every entry of this object into target, through target's setters; the first failure.
  ZEVAResult CopyEntriesTo(ZEVADocumentInformation& target) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ZEVAString> texts_;
  std::map<std::string, ZEVAValue> values_;
};
