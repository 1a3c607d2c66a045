// Helpers the test suites share: temporary folders and files made from bytes. Events are captured
// with the host kit's EventCapture, documents made with its NewReadDocument and NewWriteDocument
// (PluginDocuments.h for the suites that link the plug-in).
#pragma once

#include "EventCapture.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zevatest {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const noexcept { return path_; }
  // The path of name inside the folder.
  std::string File(std::string_view name) const;
  // Writes bytes to name inside the folder and returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const;
  std::string Write(std::string_view name, const std::vector<uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);

}  // namespace zevatest
