// Progress of the work on large inputs, one line on standard error rewritten in place, shown only
// when standard error is a terminal.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zevastl {

// Inputs at least this large show progress.
inline constexpr uint64_t kProgressBytes = uint64_t{64} << 20;

// The progress of one input while it exists: "NAME: reading 37%" while the plug-in reads it
// (percent of its bytes), then "NAME: examining 80%" (or another stage) while the work that
// follows raises Permille(), or "NAME: writing 50%" while a save writes. A new stage shows at once. Does nothing for a small input or when standard error is not a
// terminal. Several at once (jobs) show the one that started first. Thread safe.
class Progress {
 public:
  Progress(const std::string& name, uint64_t bytes);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // From now on the line shows stage, with the percent of Permille() when percent is true.
  void Stage(const char* stage, bool percent = true);
  // From now on the line shows "writing" with the percent of bytes that the process has written
  // since (by the system's count, as reading counts what it read), never past 99.
  void Writing(uint64_t bytes);
  // Raised from 0 to 1000 by the stage's work; null when the input shows no progress.
  std::atomic<uint32_t>* Permille() noexcept;

  struct Entry;

 private:
  std::shared_ptr<Entry> entry_;
};

// Clears the progress line, runs print, and lets the line come back: output never lands in the
// middle of the line.
void WithoutProgressLine(const std::function<void()>& print);

}  // namespace zevastl
