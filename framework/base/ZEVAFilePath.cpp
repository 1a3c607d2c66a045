// File paths: validity, existence, name and modification time.
#include "ZEVAFilePath.h"

#include "ZEVAPlatformLayer.h"

// Answers questions about a path from its text or a fresh look at the file system; nothing is
// cached, so answers can change between calls.
bool ZEVAFilePath::IsValid() const noexcept {
  return !path_.empty() && path_.find('\0') == std::string::npos;
}

bool ZEVAFilePath::DoesFileExist() const noexcept {
  ZEVAPlatform::PathFacts facts;
  return IsValid() && ZEVAPlatform::ExaminePath(path_, facts) && !facts.directory;
}

// Also false when the path cannot be examined, so false here does not imply DoesFileExist.
bool ZEVAFilePath::IsDirectory() const noexcept {
  ZEVAPlatform::PathFacts facts;
  return IsValid() && ZEVAPlatform::ExaminePath(path_, facts) && facts.directory;
}

ZEVAResult ZEVAFilePath::GetName(ZEVAString& name) const {
  if (!IsValid()) return ZEVAResultCode::Failure;
  std::string trimmed = path_;
  while (trimmed.size() > 1 && ZEVAPlatform::IsPathSeparator(trimmed.back())) trimmed.pop_back();
  // With '/' as separator, "/a/b//" is now "/a/b" and start stops at 3, giving "b"; "/" alone
  // gives an empty name and Success.
  size_t start = trimmed.size();
  while (start > 0 && !ZEVAPlatform::IsPathSeparator(trimmed[start - 1])) --start;
  name = ZEVAString::FromUtf8(trimmed.substr(start));
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVAFilePath::GetLastModificationDate(int64_t& time) const {
  ZEVAPlatform::PathFacts facts;
  // On failure, time keeps the caller's value.
  if (!IsValid() || !ZEVAPlatform::ExaminePath(path_, facts)) return ZEVAResultCode::Failure;
  time = facts.modified;
  return ZEVAResultCode::Success;
}
