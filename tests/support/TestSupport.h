// Helpers the test suites share: temporary folders, files made from bytes, collected events.
#pragma once

#include "ZEVAEvent.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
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

struct Event {
  ZEVAEventKind kind;
  std::string text;
};

// Collects every event fired while it exists.
class EventRecorder {
 public:
  EventRecorder();
  ~EventRecorder();
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  std::vector<Event> Events() const;
  // The texts of the events of one kind, in order.
  std::vector<std::string> Texts(ZEVAEventKind kind) const;
  void Clear();

 private:
  static void OnEvent(ZEVAEventKind kind, const char* text, void* context);

  uint64_t id_;
  mutable std::vector<Event> events_;
  mutable std::mutex* mutex_;
};

}  // namespace zevatest
