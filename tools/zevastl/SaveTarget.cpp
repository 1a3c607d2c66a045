// The target of a save, standard output through a scratch file.
#include "SaveTarget.h"

#include <cstdio>

namespace zevastl {

SaveTarget::SaveTarget(const std::string& out) : path_(out) {
  if (out != "-") return;
  scratch_ = std::make_unique<ZEVAPlatform::ScratchFile>("zevastl-out");
  path_ = scratch_->Path();
}

bool SaveTarget::Deliver() const {
  if (!scratch_) return true;
  const bool copied = ZEVAPlatform::CopyFileToStream(path_, stdout);
  return std::fflush(stdout) == 0 && copied;
}

}  // namespace zevastl
