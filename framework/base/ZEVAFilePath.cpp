// File paths: validity, existence, name and modification time.
#include "ZEVAFilePath.h"

#include <sys/stat.h>

bool ZEVAFilePath::IsValid() const noexcept {
  return !path_.empty() && path_.find('\0') == std::string::npos;
}

bool ZEVAFilePath::DoesFileExist() const noexcept {
  struct stat info;
  return IsValid() && ::stat(path_.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool ZEVAFilePath::IsDirectory() const noexcept {
  struct stat info;
  return IsValid() && ::stat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

ZEVAResult ZEVAFilePath::GetName(ZEVAString& name) const {
  if (!IsValid()) return ZEVAResultCode::Failure;
  std::string trimmed = path_;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  name = ZEVAString::FromUtf8(slash == std::string::npos ? trimmed : trimmed.substr(slash + 1));
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVAFilePath::GetLastModificationDate(int64_t& time) const {
  struct stat info;
  if (!IsValid() || ::stat(path_.c_str(), &info) != 0) return ZEVAResultCode::Failure;
  time = static_cast<int64_t>(info.st_mtime);
  return ZEVAResultCode::Success;
}
