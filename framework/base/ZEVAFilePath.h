// A path in the file system, as UTF-8 bytes.
#pragma once

#include "ZEVABaseExport.h"
#include "ZEVAResult.h"
#include "ZEVAString.h"

#include <cstdint>
#include <string>

class ZEVA_BASE_API ZEVAFilePath {
 public:
  ZEVAFilePath() = default;
  explicit ZEVAFilePath(std::string path) : path_(std::move(path)) {}
  explicit ZEVAFilePath(const char* path) : path_(path ? path : "") {}
  explicit ZEVAFilePath(const ZEVAString& path) : path_(path.ToUtf8()) {}

  // A path is valid when it is not empty and holds no zero byte.
  bool IsValid() const noexcept;
  // True for anything that exists and is not a directory (a regular file, a device, a pipe).
  bool DoesFileExist() const noexcept;
  bool IsDirectory() const noexcept;
  // The last component of the path.
  ZEVAResult GetName(ZEVAString& name) const;
  // Seconds since 1970; a failure when the file cannot be examined.
  ZEVAResult GetLastModificationDate(int64_t& time) const;

  const std::string& GetPath() const noexcept { return path_; }

 private:
  std::string path_;
};
