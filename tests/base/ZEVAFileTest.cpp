// Files and paths: a write reaches the target only when it is committed whole; the errno of a
// failure, the check before a save; reading, names, existence and modification times.
#include "ZEVAException.h"
#include "ZEVAFile.h"
#include "ZEVAFilePath.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zevatest::TempDir;

// Runs saves, reads and path queries against real files in temporary folders and judges them by
// folder listings, contents, modes and errno values. A typical save test writes through a file
// object, looks at the folder and the target while the save is pending, then calls Close or
// Discard and looks again. Some tests change state that belongs to the whole process, such as the
// umask, the file size limit, the kind of temporary file or the backup hook, and set it back
// afterwards, since later tests in the same process would inherit it.
std::vector<std::string> FolderEntries(const TempDir& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename().string());
  // A directory iterator promises no order, so the names are sorted to compare with lists written
  // alphabetically. Names that begin with a dot are listed too, which is how a leftover temporary
  // file shows up.
  std::sort(names.begin(), names.end());
  return names;
}

// Writes the characters without a terminating zero. The offset is absolute, so a second piece has
// to pass the length of the first or it overwrites it.
ZEVAResult WriteText(ZEVAFile& file, std::string_view text, uint64_t offset = 0) {
  return file.WriteAt(offset, text.data(), text.size());
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  // Drops the file type and keeps the permission, set-id and sticky bits: a regular file with
  // st_mode 0100640 gives 0640.
  return info.st_mode & 07777;
}

// Makes every write past limit bytes of a file fail, as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Has to come before the limit is lowered: a write past the limit raises SIGXFSZ, which ends
    // the process by default. With the signal ignored, the write fails with EFBIG instead.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    // Only the soft limit is lowered. The hard limit stays, so even an unprivileged process may
    // raise the soft one again in the destructor.
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // Undoes the steps in reverse order, so the signal is still ignored for as long as the low limit
  // holds.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

// Chooses the kind of temporary file for its lifetime.
class UnnamedTemporaryFiles {
 public:
  explicit UnnamedTemporaryFiles(bool allowed) { ZEVAFile::SetUnnamedTemporaryFiles(allowed); }
  // Sets true, not the value found before, so these guards do not nest: the end of an inner one
  // would also switch the setting for the rest of an outer one's scope.
  ~UnnamedTemporaryFiles() { ZEVAFile::SetUnnamedTemporaryFiles(true); }
  // A copy would switch the setting back when it is destroyed, while the first guard is still in
  // force.
  UnnamedTemporaryFiles(const UnnamedTemporaryFiles&) = delete;
  UnnamedTemporaryFiles& operator=(const UnnamedTemporaryFiles&) = delete;
};

// Where the system has unnamed files, the folder shows nothing of a save until it is complete,
// so a process killed during it leaves nothing; elsewhere a short hidden name of its own.
TEST(FileWrite, BytesGoToATemporaryFileThatCloseRenames) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
    UnnamedTemporaryFiles use(unnamed);
    TempDir dir;
    // 255 bytes is the longest name that common Linux file systems take for one component, so a
    // temporary name made by adding to the target's would be refused.
    const std::string name(255, 'n');
    const std::string target = dir.File(name);
    ZEVAFile file(target.c_str());
    ASSERT_TRUE(WriteText(file, "solid x\n").IsSuccess());
    // Offset 8 is the length of "solid x\n", so the second piece follows the first without a gap.
    ASSERT_TRUE(WriteText(file, "endsolid x\n", 8).IsSuccess());
    EXPECT_FALSE(fs::exists(target)) << "nothing reaches the target before Close";
    // Taken between the writes and Close, the only time at which a temporary file could be seen.
    const std::vector<std::string> during = FolderEntries(dir);
    if (unnamed) {
      // The streamed during[0] is evaluated only when the check fails, and then the list has at
      // least one entry.
      EXPECT_TRUE(during.empty()) << during[0];
    } else {
      ASSERT_EQ(1u, during.size());
      EXPECT_EQ('.', during[0][0]) << during[0];
      EXPECT_LE(during[0].size(), 16u) << "a name of its own, however long the target's";
    }
    ASSERT_TRUE(file.Close().IsSuccess());
    EXPECT_EQ("solid x\nendsolid x\n", zevatest::ReadFileText(target));
    // The whole listing is compared, so a temporary file left beside the target fails the test as
    // well.
    EXPECT_EQ(std::vector<std::string>{name}, FolderEntries(dir));
  }
}

// What a host's handler of a fatal signal calls: the named temporary files of the saves in
// progress go, and those saves then fail rather than commit a half.
TEST(FileWrite, PendingTemporaryFilesCanBeRemovedAtOnce) {
  // Named files are needed here: an unnamed one has no folder entry that could be removed.
  UnnamedTemporaryFiles use(false);
  TempDir dir;
  const std::string target = dir.Write("kept.stl", std::string_view("original"));
  ZEVAFile first(target.c_str());
  ZEVAFile second(dir.File("new.stl").c_str());
  ASSERT_TRUE(WriteText(first, "replacement").IsSuccess());
  ASSERT_TRUE(WriteText(second, "new").IsSuccess());
  // The existing target and one temporary file for each of the two pending saves.
  ASSERT_EQ(3u, FolderEntries(dir).size());
  ZEVAFile::RemovePendingTemporaryFiles();
  EXPECT_EQ(std::vector<std::string>{"kept.stl"}, FolderEntries(dir));
  // The temporary file that Close would move into place is gone, so the commit has to fail and the
  // original content has to stay.
  EXPECT_TRUE(first.Close().IsFailure());
  EXPECT_TRUE(second.Close().IsFailure());
  EXPECT_EQ("original", zevatest::ReadFileText(target));
  EXPECT_EQ(std::vector<std::string>{"kept.stl"}, FolderEntries(dir));
  // Committed saves are no longer pending: their files stay.
  ZEVAFile third(target.c_str());
  ASSERT_TRUE(WriteText(third, "third").IsSuccess());
  ASSERT_TRUE(third.Close().IsSuccess());
  ZEVAFile::RemovePendingTemporaryFiles();
  EXPECT_EQ("third", zevatest::ReadFileText(target));
}

TEST(FileWrite, FlushingToTheDiskIsOnUnlessTurnedOff) {
  TempDir dir;
  for (const bool flush : {true, false}) {
    ZEVAFile file(dir.File("flushed.stl").c_str());
    // Asked before the setter is called, so this checks the default of a new object.
    EXPECT_TRUE(file.FlushesToDisk());
    file.SetFlushToDisk(flush);
    EXPECT_EQ(flush, file.FlushesToDisk());
    ASSERT_TRUE(WriteText(file, flush ? "flushed" : "not flushed").IsSuccess());
    ASSERT_TRUE(file.Close().IsSuccess());
    // The content reads back the same either way; flushing decides when the bytes reach the disk,
    // not what a reader sees. The second round also replaces the file saved by the first.
    EXPECT_EQ(flush ? "flushed" : "not flushed", zevatest::ReadFileText(dir.File("flushed.stl")));
  }
}

TEST(FileWrite, AnExistingTargetStaysAsItWasUntilClose) {
  TempDir dir;
  // Longer than the new content on purpose: writing "new" over the first three bytes without
  // replacing the file would leave "new content".
  const std::string target = dir.Write("old.stl", std::string_view("old content"));
  ZEVAFile file(target.c_str());
  ASSERT_TRUE(WriteText(file, "new").IsSuccess());
  EXPECT_EQ("old content", zevatest::ReadFileText(target));
  ASSERT_TRUE(file.Close().IsSuccess());
  EXPECT_EQ("new", zevatest::ReadFileText(target)) << "the target is replaced, not overwritten in place";
  EXPECT_EQ(std::vector<std::string>{"old.stl"}, FolderEntries(dir));
}

// A file with two names is written in place, but only at Close: until then its new content is in
// a temporary file, and a write abandoned meanwhile leaves it as it was.
TEST(FileWrite, AFileWithTwoNamesStaysAsItWasUntilClose) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "closed" : "discarded");
    TempDir dir;
    const std::string target = dir.Write("old.stl", std::string_view("old and longer content"));
    // A hard link gives one file two names. Renaming a temporary file onto the first would split
    // them and leave the old content under the second, which is why such a target is written in
    // place.
    std::filesystem::create_hard_link(target, dir.File("other.stl"));
    ZEVAFile file(target.c_str());
    ASSERT_TRUE(WriteText(file, "new").IsSuccess());
    // Read through the second name, which shows the same file, so a write that had already reached
    // the target would be seen here.
    EXPECT_EQ("old and longer content", zevatest::ReadFileText(dir.File("other.stl")));
    if (commit) ASSERT_TRUE(file.Close().IsSuccess());
    else file.Discard();
    // Both names must agree after either ending. The old text is the longer one, so a commit that
    // did not shorten the file would read "new and longer content".
    const std::string expected = commit ? "new" : "old and longer content";
    EXPECT_EQ(expected, zevatest::ReadFileText(target));
    EXPECT_EQ(expected, zevatest::ReadFileText(dir.File("other.stl")));
    EXPECT_EQ((std::vector<std::string>{"old.stl", "other.stl"}), FolderEntries(dir));
  }
}

// The backup of a file written in place takes its name only once it holds the whole old content:
// while the old content is being copied (a kill there would leave the copy), no file stands under
// the backup's name that a later save would call the old content. A copy that fails there leaves
// the target and nothing beside it.
std::string* backupWatchFolder = nullptr;
// The hook below captures nothing, so it reaches the test's state through this flag and the folder
// pointer. It only ever turns the flag on; each round clears it first.
bool backupSeenEarly = false;

TEST(FileWrite, AFailedCopyIntoTheBackupLeavesNoBackupAndTheTarget) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    UnnamedTemporaryFiles use(unnamed);
    TempDir dir;
    const std::string old(64 << 10, 'o');
    const std::string target = dir.Write("old.stl", std::string_view(old));
    // The second name makes Close write in place, the path on which a backup is made.
    std::filesystem::create_hard_link(target, dir.File("other.stl"));
    std::string folder = std::filesystem::path(dir.Path()).string();
    backupWatchFolder = &folder;
    backupSeenEarly = false;
    // Called while the old content is being copied. It first looks for the backup under its final
    // name, then returns EIO to make the copy fail. The flag is combined with its old value, so a
    // later call cannot hide an earlier sighting.
    ZEVAFile::SetBackupCopyHook([](uint64_t) {
      backupSeenEarly = backupSeenEarly || std::filesystem::exists(*backupWatchFolder + "/.old.stl.zevastl-backup");
      return EIO;
    });
    ZEVAFile file(target.c_str());
    file.SetFlushToDisk(false);
    ASSERT_TRUE(WriteText(file, "new").IsSuccess());
    EXPECT_TRUE(file.Close().IsFailure());
    // The hook goes before the pointer is cleared, as a call in between would dereference null.
    ZEVAFile::SetBackupCopyHook(nullptr);
    backupWatchFolder = nullptr;
    EXPECT_FALSE(backupSeenEarly) << "the backup's name stood for a copy not yet whole";
    // The error returned by the hook has to come out as the error of the save.
    EXPECT_EQ(EIO, file.GetError());
    // Compared as a bool, so a failure does not print two texts of 65536 bytes. Both names still
    // being one file, reading the other name checks the target's content.
    EXPECT_TRUE(old == zevatest::ReadFileText(dir.File("other.stl"))) << "the target changed";
    EXPECT_EQ((std::vector<std::string>{"old.stl", "other.stl"}), FolderEntries(dir));
  }
}

TEST(FileWrite, AnAbandonedWriteLeavesTheTargetAndNoTemporaryFile) {
  struct Case {
    const char* what;
    // Takes the pointer by reference so that a case that destroys the object can also set the
    // caller's pointer to null.
    void (*abandon)(ZEVAFile*&);
  };
  const Case cases[] = {
      {"Discard", [](ZEVAFile*& file) { file->Discard(); }},
      {"destroyed without Close",
       [](ZEVAFile*& file) {
         // Gives up the only reference, which destroys the object while its save is pending; the
         // pointer must not be used afterwards.
         file->LowerReference();
         file = nullptr;
       }},
  };
  for (const Case& c : cases) for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(std::string(c.what) + (unnamed ? ", unnamed" : ", named"));
    UnnamedTemporaryFiles use(unnamed);
    TempDir dir;
    const std::string target = dir.Write("keep.stl", std::string_view("original"));
    // Made with new, since one case ends its life through the reference count; an object on the
    // stack could not be destroyed that way.
    auto* file = new ZEVAFile(target.c_str());
    file->RaiseReference();
    ASSERT_TRUE(WriteText(*file, "replacement").IsSuccess());
    c.abandon(file);
    // Null after the case that destroyed the object. After Discard the object lives on, and Close
    // then has nothing to commit and succeeds.
    if (file) {
      EXPECT_TRUE(file->Close().IsSuccess()) << "nothing is pending after Discard";
      file->LowerReference();
    }
    EXPECT_EQ("original", zevatest::ReadFileText(target));
    EXPECT_EQ(std::vector<std::string>{"keep.stl"}, FolderEntries(dir));
  }
}

TEST(FileWrite, AFailedWriteLeavesTheTargetAndNoTemporaryFile) {
  for (const bool unnamed : {true, false}) for (const bool twoNames : {false, true}) {
    SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (twoNames ? ", a file with two names" : ""));
    UnnamedTemporaryFiles use(unnamed);
    TempDir dir;
    const std::string target = dir.Write("full.stl", std::string_view("original"));
    if (twoNames) std::filesystem::create_hard_link(target, dir.File("other.stl"));
    ZEVAFile file(target.c_str());
    const std::vector<char> data(4096, 'x');
    {
      // The limit holds only inside this block. The 4096 bytes do not fit into 1000, so the write
      // fails, while the checks below run under the normal limit again.
      FileSizeLimit limit(1000);
      EXPECT_TRUE(file.WriteAt(0, data.data(), data.size()).IsFailure());
    }
    EXPECT_TRUE(file.HasWriteFailed());
    EXPECT_EQ(EFBIG, file.GetError()) << std::strerror(file.GetError());
    // The limit is lifted by now and four bytes would fit, so only the remembered failure can
    // refuse this write.
    EXPECT_TRUE(WriteText(file, "late", 0).IsFailure()) << "a failure is sticky";
    EXPECT_TRUE(file.Close().IsFailure());
    EXPECT_EQ("original", zevatest::ReadFileText(target));
    // A target with two names takes a different path at Close, but the folder has to end up as it
    // began in both cases.
    const std::vector<std::string> names = twoNames ? std::vector<std::string>{"full.stl", "other.stl"}
                                                    : std::vector<std::string>{"full.stl"};
    EXPECT_EQ(names, FolderEntries(dir));
  }
}

TEST(FileWrite, PermissionsOfAnExistingFileAreKept) {
  TempDir dir;
  const std::string target = dir.Write("mode.stl", std::string_view("x"));
  // chmod is not filtered by the umask, so the mode is exactly 0640. With the common umask 022 a
  // newly created file would come out as 0644, which makes a mode that was not carried over
  // visible.
  ASSERT_EQ(0, ::chmod(target.c_str(), 0640));
  ZEVAFile file(target.c_str());
  ASSERT_TRUE(WriteText(file, "y").IsSuccess());
  ASSERT_TRUE(file.Close().IsSuccess());
  EXPECT_EQ(0640u, ModeOf(target));
}

TEST(FileWrite, ANewFileGetsThePermissionsTheUmaskAllows) {
  TempDir dir;
  // A new file is asked for with 0666, and the umask takes bits away: 0666 without 027 is 0640,
  // the mode expected below.
  const mode_t saved = ::umask(027);
  const std::string target = dir.File("fresh.stl");
  ZEVAFile file(target.c_str());
  // The results are kept and asserted only after the umask is restored, since a failed ASSERT
  // returns at once and would leave 027 to the tests that follow.
  const ZEVAResult written = WriteText(file, "y");
  const ZEVAResult closed = file.Close();
  ::umask(saved);
  ASSERT_TRUE(written.IsSuccess());
  ASSERT_TRUE(closed.IsSuccess());
  EXPECT_EQ(0640u, ModeOf(target));
}

// The umask belongs to the whole process: a save that changed it even for an instant would let
// a file another thread creates meanwhile come out with the wrong permissions.
TEST(FileWrite, SavingNewFilesNeverChangesTheProcessUmask) {
  TempDir dir;
  const mode_t saved = ::umask(027);
  std::atomic<bool> done{false};
  // Counts sightings of a different umask, not changes: one long change may be seen several times.
  // It is atomic because the watcher thread writes it.
  std::atomic<int> changed{0};
  std::thread watcher([&] {
    while (!done.load()) {
      // Linux shows the umask of the process in this file as an octal number. The text after the
      // six characters of "Umask:" is parsed in base 8, so "0027" equals 027. The file is opened
      // anew in each round to get the current value.
      std::ifstream status("/proc/self/status");
      std::string line;
      while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0 && std::strtol(line.c_str() + 6, nullptr, 8) != 027) ++changed;
    }
  });
  // Failures are counted rather than asserted in the loop: returning from the test with the
  // watcher not yet joined would end the process through std::terminate.
  int failedSaves = 0;
  for (int i = 0; i < 2000; ++i) {
    ZEVAFile file(dir.File("new" + std::to_string(i) + ".stl").c_str());
    if (WriteText(file, "y").IsFailure() || file.Close().IsFailure()) ++failedSaves;
  }
  // The flag has to be set before the join, or the watcher would loop for ever and the join never
  // return.
  done = true;
  watcher.join();
  ::umask(saved);
  EXPECT_EQ(failedSaves, 0);
  EXPECT_EQ(changed.load(), 0);
  EXPECT_EQ(0640u, ModeOf(dir.File("new0.stl")));
}

TEST(FileWrite, WritingThroughASymbolicLinkReplacesTheFileItPointsTo) {
  TempDir dir;
  const std::string real = dir.Write("real.stl", std::string_view("old"));
  const std::string link = dir.File("link.stl");
  fs::create_symlink(real, link);
  ZEVAFile file(link.c_str());
  ASSERT_TRUE(WriteText(file, "new").IsSuccess());
  ASSERT_TRUE(file.Close().IsSuccess());
  // A rename onto the path as given would put a regular file where the link was, so the link has
  // to be resolved before the commit.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ("new", zevatest::ReadFileText(real));
  EXPECT_EQ((std::vector<std::string>{"link.stl", "real.stl"}), FolderEntries(dir));
}

TEST(FileWrite, DevicesAreWrittenInPlaceAndFoldersRefused) {
  {
    // Renaming a temporary file onto a device would replace the device node by a regular file, so
    // its bytes have to go straight to it.
    ZEVAFile device("/dev/null");
    EXPECT_TRUE(WriteText(device, "gone").IsSuccess());
    EXPECT_TRUE(device.Close().IsSuccess());
  }
  TempDir dir;
  ZEVAFile folder(dir.Path().string().c_str());
  EXPECT_TRUE(WriteText(folder, "x").IsFailure());
  EXPECT_TRUE(folder.Close().IsFailure());
  EXPECT_TRUE(fs::is_directory(dir.Path()));
  // An empty path makes an invalid file object; constructing it succeeds, and the first write
  // reports the failure.
  ZEVAFile nameless("");
  EXPECT_FALSE(nameless.IsValidFile());
  EXPECT_TRUE(WriteText(nameless, "x").IsFailure());
}

// What a host shows when a read or a save failed: the errno of the failure, still there after the
// save was closed or abandoned.
TEST(FileError, AFailedOpenOrSaveKeepsItsErrno) {
  TempDir dir;
  const std::string missingFolder = dir.File("missing/part.stl");
  const std::string folder = dir.Path().string();
  const std::string missingFile = dir.File("missing.stl");
  char data[8] = {};
  // A save reports failure through its result, while a read throws, so the two kinds of case need
  // different checks.
  const auto write = [](ZEVAFile& file) { EXPECT_TRUE(WriteText(file, "solid x\n").IsFailure()); };
  const auto read = [&](ZEVAFile& file) { EXPECT_THROW(file.ReadAt(0, data, sizeof data), ZEVAException); };
  struct Case {
    const char* what;
    std::string path;
    // A std::function, because the reading case captures the buffer, which a plain function
    // pointer could not hold.
    std::function<void(ZEVAFile&)> fail;
    int error;
  };
  // Each case fails in its first operation. On Linux, writing to "/dev/full" always gives ENOSPC,
  // which shows a full disk without filling one. Opening a stream reports a missing file by a null
  // pointer instead of an exception, but has to keep the errno all the same.
  const Case cases[] = {
      {"a save into a missing folder", missingFolder, write, ENOENT},
      {"a save over a folder", folder, write, EISDIR},
      {"a save to a full device", "/dev/full", write, ENOSPC},
      {"a save without a valid path", "", write, ENOENT},
      {"a read of a missing file", missingFile, read, ENOENT},
      {"a read of a folder", folder, read, EISDIR},
      {"the size of a missing file", missingFile, [](ZEVAFile& file) { EXPECT_THROW(file.GetSize(), ZEVAException); },
       ENOENT},
      {"a stream on a missing file", missingFile,
       [](ZEVAFile& file) { EXPECT_EQ(nullptr, file.GetFilePointer(ZEVAFileOpenRead)); }, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZEVAFile file(c.path.c_str());
    EXPECT_EQ(0, file.GetError());
    c.fail(file);
    EXPECT_EQ(c.error, file.GetError()) << std::strerror(file.GetError());
    // Both endings are called in turn and the result of Close is ignored: only the kept errno
    // counts here.
    file.Discard();
    file.Close();
    EXPECT_EQ(c.error, file.GetError()) << "Close and Discard keep it";
  }
  ZEVAFile saved(dir.File("saved.stl").c_str());
  ASSERT_TRUE(WriteText(saved, "solid x\n").IsSuccess());
  ASSERT_TRUE(saved.Close().IsSuccess());
  EXPECT_EQ(0, saved.GetError()) << "a sound save keeps nothing";
}

// As an output stream keeps its first error: what failed first is what made the rest fail.
TEST(FileError, TheFirstFailureIsKeptUntilCleared) {
  TempDir dir;
  // The folder "later" does not exist yet, so the first save fails with ENOENT.
  const std::string target = dir.File("later/part.stl");
  ZEVAFile file(target.c_str());
  EXPECT_TRUE(WriteText(file, "x").IsFailure());
  // Ends the failed save, so the next write starts a new one instead of meeting the remembered
  // failure.
  EXPECT_TRUE(file.Close().IsFailure());
  ASSERT_EQ(ENOENT, file.GetError());
  // The folder's name now holds a file: the next save fails for another reason.
  dir.Write("later", std::string_view("not a folder"));
  EXPECT_TRUE(WriteText(file, "x").IsFailure());
  // This second save meets a file where a folder is needed, which is ENOTDIR, yet the first error
  // still stands.
  EXPECT_EQ(ENOENT, file.GetError());
  file.Close();
  // With the old error cleared, the same failing write can record its own errno, and ENOTDIR
  // appears.
  file.ClearError();
  EXPECT_EQ(0, file.GetError());
  EXPECT_TRUE(WriteText(file, "x").IsFailure());
  EXPECT_EQ(ENOTDIR, file.GetError());
}

// A save whose temporary file went before Close fails there, and says why.
TEST(FileError, ACommitThatFailsKeepsItsErrno) {
  // The removal below works on named temporary files, so unnamed ones have to be off for the
  // commit to fail.
  UnnamedTemporaryFiles use(false);
  TempDir dir;
  ZEVAFile file(dir.File("part.stl").c_str());
  ASSERT_TRUE(WriteText(file, "solid x\n").IsSuccess());
  ZEVAFile::RemovePendingTemporaryFiles();
  // Removing the file does not tell the save: the error stays 0 until Close tries to use the
  // missing name and gets ENOENT.
  EXPECT_EQ(0, file.GetError());
  EXPECT_TRUE(file.Close().IsFailure());
  EXPECT_EQ(ENOENT, file.GetError()) << std::strerror(file.GetError());
}

// The check a host makes before a save, and what the save then does: every target the check
// refuses, the save refuses with the same errno.
TEST(FileWriteTarget, TheCheckRefusesWhatASaveCannotWrite) {
  TempDir dir;
  const std::string existing = dir.Write("there.stl", std::string_view("old"));
  struct Case {
    const char* what;
    std::string path;
    int error;  // 0: the save goes ahead
  };
  // The path with a zero byte is built with an explicit length of 3; from a plain C string it
  // would end at the zero and become the valid path "a".
  const Case cases[] = {
      {"a new file in a folder", dir.File("new.stl"), 0},
      {"an existing file", existing, 0},
      {"a device", "/dev/null", 0},
      {"an empty path", "", ENOENT},
      {"a path with a zero byte", std::string("a\0b", 3), ENOENT},
      {"a file in a missing folder", dir.File("missing/x.stl"), ENOENT},
      {"a folder", dir.Path().string(), EISDIR},
      {"a file below a file", existing + "/x.stl", ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ZEVAFilePath path(c.path);
    // The check runs before the save, so for "new.stl" the target does not exist yet and the
    // answer rests on its folder.
    EXPECT_EQ(c.error, ZEVAFile::CheckWriteTarget(path)) << std::strerror(ZEVAFile::CheckWriteTarget(path));
    // Built from the path object rather than a C string, so the zero byte in one of the paths is
    // not lost on the way.
    ZEVAFile file(path);
    // Close is reached only after a successful write; a refused target has already recorded its
    // errno by then.
    const bool saved = WriteText(file, "new").IsSuccess() && file.Close().IsSuccess();
    EXPECT_EQ(c.error == 0, saved);
    EXPECT_EQ(c.error, file.GetError()) << std::strerror(file.GetError());
  }
}

// Root may write anywhere: the check is made as the unprivileged user "nobody" when the suite runs
// as root, in a child that gives its answer as its exit status. -1 when that cannot be done.
int CheckAsUnprivileged(const std::string& path) {
  if (::geteuid() != 0) return ZEVAFile::CheckWriteTarget(ZEVAFilePath(path));
  const passwd* user = ::getpwnam("nobody");
  // A user with id 0 would have root's rights again and make the answer meaningless.
  if (!user || user->pw_uid == 0) return -1;
  const uid_t uid = user->pw_uid;
  const gid_t gid = user->pw_gid;
  // A process that has given up root cannot take it back, so this happens in a child and the test
  // process keeps its rights.
  const pid_t child = ::fork();
  if (child == 0) {
    // The order is needed: after setuid the process may no longer change its groups. If any step
    // fails, the child leaves with 255, which the parent reads as no answer. _exit skips the exit
    // handlers and buffered output copied from the parent.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(255);
    ::_exit(ZEVAFile::CheckWriteTarget(ZEVAFilePath(path)));
  }
  int status = 0;
  // A child that was killed by a signal has no exit status to read, so it also counts as no
  // answer.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
    return -1;
  // An exit status holds only 8 bits, which is enough for the small errno values expected here,
  // such as 13 for EACCES on Linux.
  return WEXITSTATUS(status);
}

TEST(FileWriteTarget, AFolderTheSaverMayNotWriteRefusesNewAndExistingFiles) {
  TempDir dir;
  const std::string existing = dir.Write("there.stl", std::string_view("old"));
  // Everyone may write the file itself, so a refusal can only come from the folder.
  ASSERT_EQ(0, ::chmod(existing.c_str(), 0666));
  struct Case {
    const char* what;
    mode_t folderMode;
    std::string path;
    int error;
  };
  // Mode 0777 lets other users create entries in the folder, 0755 lets them only list and enter
  // it. The existing file is refused in the second case although it is writable, since a save that
  // replaces a file has to create and rename entries in its folder.
  const Case cases[] = {
      {"a new file, folder open to all", 0777, dir.File("new.stl"), 0},
      {"an existing file, folder open to all", 0777, existing, 0},
      {"a new file, folder only readable", 0755, dir.File("new.stl"), EACCES},
      {"an existing file, folder only readable", 0755, existing, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, ::chmod(dir.Path().string().c_str(), c.folderMode));
    const int error = CheckAsUnprivileged(c.path);
    if (error < 0) GTEST_SKIP() << "no unprivileged user to check as";
    EXPECT_EQ(c.error, error) << std::strerror(error);
  }
  ::chmod(dir.Path().string().c_str(), 0700);
}

TEST(FileRead, ReadAtDeliversWhatIsThereAndThrowsForAMissingFile) {
  TempDir dir;
  ZEVAFile file(dir.Write("ten.bin", std::string_view("0123456789")).c_str());
  EXPECT_EQ(10u, file.GetSize());
  char data[8] = {};
  // Eight bytes are asked for at offset 6 of a file of ten, so the four that remain are delivered.
  EXPECT_EQ(4u, file.ReadAt(6, data, sizeof data)) << "fewer bytes only at the end";
  EXPECT_EQ("6789", std::string(data, 4));
  // Reading exactly at the end is no failure: it gives 0 bytes and does not throw.
  EXPECT_EQ(0u, file.ReadAt(10, data, sizeof data));
  ZEVAFile missing(dir.File("missing.bin").c_str());
  EXPECT_THROW(missing.ReadAt(0, data, sizeof data), ZEVAException);
  EXPECT_THROW(missing.GetSize(), ZEVAException);
}

TEST(FileRead, GetFilePointerOpensAStreamOnlyWhenAsked) {
  TempDir dir;
  ZEVAFile file(dir.Write("s.bin", std::string_view("abc")).c_str());
  // Without a mode the call only reports a stream that is already open, and there is none yet.
  EXPECT_EQ(nullptr, file.GetFilePointer());
  FILE* stream = file.GetFilePointer(ZEVAFileOpenRead);
  ASSERT_NE(nullptr, stream);
  EXPECT_EQ(stream, file.GetFilePointer()) << "the open stream is handed out again";
  EXPECT_EQ('a', std::fgetc(stream));
  // Close also closes the stream, so the pointer obtained above must not be used after this line.
  EXPECT_TRUE(file.Close().IsSuccess());
  EXPECT_EQ(nullptr, file.GetFilePointer());
  ZEVAFile missing(dir.File("missing.bin").c_str());
  EXPECT_EQ(nullptr, missing.GetFilePointer(ZEVAFileOpenRead));
}

TEST(FileRead, GetFilePathHandsOutThePath) {
  ZEVAFile file("/tmp/some/part.stl");
  ZEVAFilePath path;
  ASSERT_TRUE(file.GetFilePath(path).IsSuccess());
  EXPECT_EQ("/tmp/some/part.stl", path.GetPath());
  ZEVAFile nameless("");
  // A failure result is the only sign of an invalid path here; the path object still exists from
  // the call before.
  EXPECT_TRUE(nameless.GetFilePath(path).IsFailure());
}

TEST(FilePath, ValidityAndExistence) {
  TempDir dir;
  const std::string file = dir.Write("there.stl", std::string_view("x"));
  struct Case {
    std::string path;
    bool valid;
    bool exists;
    bool directory;
  };
  // A folder does not count as an existing file, but a device does. Invalid paths answer false to
  // both questions instead of failing.
  const Case cases[] = {
      {.path = file, .valid = true, .exists = true, .directory = false},
      {.path = dir.File("absent.stl"), .valid = true, .exists = false, .directory = false},
      {.path = dir.Path().string(), .valid = true, .exists = false, .directory = true},
      {.path = "/dev/null", .valid = true, .exists = true, .directory = false},
      {.path = "", .valid = false, .exists = false, .directory = false},
      {.path = std::string("a\0b", 3), .valid = false, .exists = false, .directory = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ZEVAFilePath path(c.path);
    EXPECT_EQ(c.valid, path.IsValid());
    EXPECT_EQ(c.exists, path.DoesFileExist());
    EXPECT_EQ(c.directory, path.IsDirectory());
  }
}

TEST(FilePath, NameIsTheLastComponent) {
  struct Case {
    const char* path;
    const char* name;
  };
  // Slashes at the end are skipped before the last component is taken, so "/data/parts//" gives
  // "parts" and not an empty name. In the last path the two escaped bytes form one UTF-8
  // character; the escape ends at the "r", which is not a hex digit.
  const Case cases[] = {
      {"/data/parts/cube.stl", "cube.stl"}, {"cube.stl", "cube.stl"},         {"parts/", "parts"},
      {"/data/parts//", "parts"},           {"W\xC3\xBCrfel.stl", "W\xC3\xBCrfel.stl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ZEVAString name;
    ASSERT_TRUE(ZEVAFilePath(c.path).GetName(name).IsSuccess());
    EXPECT_EQ(c.name, name.ToUtf8());
  }
  // Starts with a known text to show that a failed call leaves the caller's string alone.
  ZEVAString name("untouched");
  EXPECT_TRUE(ZEVAFilePath("").GetName(name).IsFailure());
  EXPECT_EQ("untouched", name.ToUtf8());
}

TEST(FilePath, ModificationDateIsTheFilesTime) {
  TempDir dir;
  const std::string file = dir.Write("dated.stl", std::string_view("x"));
  // The first entry is the access time and the second the modification time, both in whole seconds
  // since 1970. A fixed past time cannot be mistaken for the moment the file was written.
  const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, file.c_str(), times, 0));
  int64_t time = 0;
  ASSERT_TRUE(ZEVAFilePath(file).GetLastModificationDate(time).IsSuccess());
  EXPECT_EQ(1700000000, time);
  // A value that no call here would produce, so an output changed by the failing call would be
  // noticed.
  time = 5;
  EXPECT_TRUE(ZEVAFilePath(dir.File("missing.stl")).GetLastModificationDate(time).IsFailure());
  EXPECT_EQ(5, time);
}

}  // namespace
