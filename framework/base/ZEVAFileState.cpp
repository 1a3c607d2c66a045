// What a file keeps the same way on every system: its path, its flush choice, its first error.
#include "ZEVAFile.h"

#include "ZEVAEvent.h"
#include "ZEVAPlatformLayer.h"

#include <atomic>
#include <mutex>
#include <string>

namespace {

std::atomic<ZEVAFile::InPlaceCopyHook> copyHook{nullptr};
std::atomic<ZEVAFile::InPlaceCopyHook> backupCopyHook{nullptr};

// A backup's name must fit the folder's limit of 255 bytes beside its suffix: a longer target name
// is cut, at the start of a UTF-8 character.
constexpr size_t kMostNameBytes = 200;

}  // namespace

void ZEVAFile::SetInPlaceCopyHook(InPlaceCopyHook hook) noexcept { copyHook.store(hook, std::memory_order_release); }

ZEVAFile::InPlaceCopyHook ZEVAFile::CopyHook() noexcept { return copyHook.load(std::memory_order_acquire); }

void ZEVAFile::SetBackupCopyHook(InPlaceCopyHook hook) noexcept {
  backupCopyHook.store(hook, std::memory_order_release);
}

ZEVAFile::InPlaceCopyHook ZEVAFile::BackupCopyHook() noexcept {
  return backupCopyHook.load(std::memory_order_acquire);
}

// ".NAME.zevastl-backup" beside the target, where whoever looks at the file sees it; in the
// temporary folder, which many targets of one name may share, the name carries the target's
// device and inode too: ".NAME.DEVICE.INODE.zevastl-backup".
std::string ZEVAFile::BackupStem(const std::string& path) const {
  size_t start = path.size();
  while (start > 0 && !ZEVAPlatform::IsPathSeparator(path[start - 1])) --start;
  std::string name = path.substr(start);
  if (name.size() > kMostNameBytes) {
    size_t cut = kMostNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  // Appended piece by piece: g++ 12 at -O3 warns falsely about "." + string.
  std::string stem = ".";
  stem += name;
  if (!besideTarget_) {
    stem += '.';
    stem += std::to_string(targetDevice_);
    stem += '.';
    stem += std::to_string(targetInode_);
  }
  stem += ".zevastl-backup";
  return stem;
}

ZEVAResult ZEVAFile::GetFilePath(ZEVAFilePath& path) const {
  if (!path_.IsValid()) return ZEVAResultCode::Failure;
  path = path_;
  return ZEVAResultCode::Success;
}

void ZEVAFile::SetFlushToDisk(bool flush) noexcept {
  std::lock_guard lock(mutex_);
  flushToDisk_ = flush;
}

bool ZEVAFile::FlushesToDisk() const noexcept {
  std::lock_guard lock(mutex_);
  return flushToDisk_;
}

bool ZEVAFile::HasWriteFailed() const noexcept {
  std::lock_guard lock(mutex_);
  return writeFailed_;
}

bool ZEVAFile::KeepError(int error) noexcept {
  int none = 0;
  error_.compare_exchange_strong(none, error, std::memory_order_acq_rel);
  return false;
}

void ZEVAFile::Discard() {
  std::lock_guard lock(mutex_);
  ReleaseOutput();
  writeFailed_ = false;
}

std::string ZEVAFile::BackupName(const std::string& stem, int number) {
  return number == 0 ? stem : stem + "-" + std::to_string(number);
}

void ZEVAFile::WarnOfBackup(BackupWarning warning, const std::string& backup) const {
  const std::string target = "'" + path_.GetPath() + "'";
  std::string text;
  switch (warning) {
    case BackupWarning::Earlier:
      text = "An earlier save of " + target + " stopped while it wrote the file in place; its content from before "
             "that save is kept in '" + backup + "'.\n";
      break;
    case BackupWarning::NotPutBack:
      text = "The save of " + target + " failed while it wrote the file in place, and its old content could not be "
             "put back; it is kept in '" + backup + "'.\n";
      break;
    case BackupWarning::KeptAfterCopy:
      text = "The save of " + target + " failed after it wrote the file in place; its old content is kept in '" +
             backup + "'.\n";
      break;
    case BackupWarning::Damaged:
      text = "The save of " + target + " failed while it wrote the file in place, which may now be damaged.\n";
      break;
  }
  ZEVAWarningEvent::Fire(text.c_str());
}
