// The file-header information of a document: text and value entries by key.
#include "ZEVADocumentInformation.h"

#include <map>
#include <mutex>
#include <string>

// Keeps text and value entries in separate maps, so one key can hold an entry of each kind. Each
// setter and getter holds the object's mutex while it touches a map, and CopyEntriesTo first takes
// a snapshot, then passes it through the target's setters.
ZEVADocumentInformation::~ZEVADocumentInformation() = default;

ZEVAResult ZEVADocumentInformation::SetTextEntry(const char* key, const ZEVAString& text) {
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
  // A std::string cannot be built from null, so a null key is turned into a miss, which leaves
  // text unchanged.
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
    // The lock ends before the target's setters run, so two objects copying into each other never
    // hold one mutex while waiting for the other.
    std::lock_guard lock(mutex_);
    texts = texts_;
    values = values_;
  }
  ZEVAResult result;
  for (const auto& [key, text] : texts) result &= target.SetTextEntry(key.c_str(), text);
  for (const auto& [key, value] : values) result &= target.SetValueEntry(key.c_str(), value);
  return result;
}
