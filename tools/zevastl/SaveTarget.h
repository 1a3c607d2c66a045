// Where a save of the tool goes: the path it names, or for "-" a scratch file that standard output
// gets only once the whole save succeeded (a save written to the descriptor itself could not take
// back what a failure left half written there).
#pragma once

#include "ZEVAPlatformLayer.h"

#include <memory>
#include <string>

namespace zevastl {

class SaveTarget {
 public:
  explicit SaveTarget(const std::string& out);

  // The path the save writes and reads back through; empty when "-" found no scratch file.
  const std::string& Path() const noexcept { return path_; }
  bool ToStandardOutput() const noexcept { return scratch_ != nullptr; }
  // After the save: copies the scratch file to standard output and flushes it; false when that
  // failed. Nothing to do for a path.
  bool Deliver() const;

 private:
  // Nobody else finds it, and it goes with the tool however it ends (a signal included, where the
  // system has unnamed files).
  std::unique_ptr<ZEVAPlatform::ScratchFile> scratch_;
  std::string path_;
};

}  // namespace zevastl
