// Saves end to end through the document, to targets that a rename would harm: descriptors,
// files with more than one name, links, other users' files, long names; and saves cut short by
// the death of the process.
#include "ReliabilitySupport.h"

#include "ZEVAFile.h"
#include "ZEVASTLEntryPoints.h"
#include "ZEVAOption.h"
#include "ZEVASTLOptionDoc.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace reliabilitytest;
using zevahost::EventCapture;
using zevatest::TempDir;

constexpr char kOriginal[] = "an earlier file that must survive\n";
constexpr uint32_t kFacets = 10;

// A binary save of kFacets facets to path, as its result and events.
std::string Save(const std::string& path) {
  EventCapture events;
  STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatBinary);
  AddFacets(*document, 3, kFacets, false);
  const uint32_t result = document->DoSave().Code();
  return Describe(result, events.Events());
}

// A binary save of count facets from a buffer, large enough to take several blocks of a copy.
std::string SaveMany(const std::string& path, uint32_t count) {
  EventCapture events;
  STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatBinary);
  document->SetFacetBuffer(MakeRecords(5, count), uint64_t{count} * 50, count);
  const uint32_t result = document->DoSave().Code();
  return Describe(result, events.Events());
}

constexpr uint64_t kCopyBlock = uint64_t{1} << 20;  // what an in-place copy moves between its hooks
constexpr uint32_t kManyFacets = 60000;             // 3 MB: three blocks of the copy and more

// The warning of a save that finds the backup an earlier one left.
std::string EarlierBackupWarning(const std::string& target, const std::string& backup) {
  return "An earlier save of '" + target +
         "' stopped while it wrote the file in place; its content from before that save is kept in '" + backup + "'.\n";
}

// Copies in place end the process after the first block, as a kill would.
int KillAfterTheFirstBlock(uint64_t copied) {
  if (copied >= kCopyBlock) ::raise(SIGKILL);
  return 0;
}
int FailAfterTheFirstBlock(uint64_t copied) { return copied >= kCopyBlock ? EIO : 0; }

const std::string kSaved = Describe(0, {});
const std::string kRefused = Describe(kFailure, {{ZEVAEventKind::Error, kUnableToWrite}});

struct stat StatOf(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info;
}

class SaveTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetOptions(false);
    // The bytes every save of the test writes, from a plain save to a new file.
    TempDir reference;
    ASSERT_EQ(Save(reference.File("reference.stl")), kSaved);
    expected_ = zevatest::ReadFileText(reference.File("reference.stl"));
    ASSERT_GT(expected_.size(), 84u);
  }
  void TearDown() override { SetOptions(true); }

  std::string expected_;
};

// A child that runs work as the unprivileged user "nobody"; null when this cannot be done here
// (the suite does not run as root, or the system has no such user).
struct Nobody {
  uid_t uid;
  gid_t gid;
};
std::optional<Nobody> FindNobody() {
  if (::geteuid() != 0) return std::nullopt;
  const passwd* user = ::getpwnam("nobody");
  if (!user || user->pw_uid == 0) return std::nullopt;
  return Nobody{user->pw_uid, user->pw_gid};
}

std::string RunAs(const Nobody& nobody, const std::function<std::string()>& work) {
  return RunInChild([&] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody.gid) != 0 || ::setuid(nobody.uid) != 0)
      return std::string("could not become nobody: ") + std::strerror(errno);
    return work();
  });
}

// A folder that nobody may enter, and write when writable is true.
void OpenFolderTo(const TempDir& dir, bool writable) {
  fs::permissions(dir.Path(), writable ? fs::perms::all : fs::perms::owner_all | fs::perms::group_read |
                                                              fs::perms::group_exec | fs::perms::others_read |
                                                              fs::perms::others_exec);
}

TEST_F(SaveTargetTest, APathNamingAnOpenDescriptorIsWrittenThroughIt) {
  struct Case {
    const char* what;
    bool append;  // the descriptor appends, as ">>" opens it; else it writes at its position
    std::string (*name)(int fd);
  };
  const Case cases[] = {
      {.what = "/dev/fd/N, appending", .append = true, .name = [](int fd) { return "/dev/fd/" + std::to_string(fd); }},
      {.what = "/proc/self/fd/N, appending", .append = true,
       .name = [](int fd) { return "/proc/self/fd/" + std::to_string(fd); }},
      {.what = "/proc/<pid>/fd/N", .append = false,
       .name = [](int fd) { return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd); }},
      {.what = "/dev//fd/N at its position", .append = false,
       .name = [](int fd) { return "/dev//fd/" + std::to_string(fd); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string log = dir.Write("log.txt", std::string_view("before\n"));
    const int fd = ::open(log.c_str(), O_WRONLY | O_CLOEXEC | (c.append ? O_APPEND : 0));
    ASSERT_GE(fd, 0);
    if (!c.append) {
      ASSERT_EQ(::lseek(fd, 0, SEEK_END), 7);
    }
    const ino_t inode = StatOf(log).st_ino;
    EXPECT_EQ(Save(c.name(fd)), kSaved);
    ASSERT_EQ(::write(fd, "after\n", 6), 6) << "the descriptor's position moved past what was saved";
    ::close(fd);
    EXPECT_EQ(zevatest::ReadFileText(log), "before\n" + expected_ + "after\n");
    EXPECT_EQ(StatOf(log).st_ino, inode) << "the file was replaced";
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"log.txt"});
  }
}

// What `{ echo before; save to /dev/stdout; } >> log` does, in a child whose standard output
// appends to the log.
TEST_F(SaveTargetTest, StandardOutputAppendingToAFileKeepsWhatWasThere) {
  TempDir dir;
  const std::string log = dir.Write("log.txt", std::string_view("before\n"));
  for (const char* name : {"/dev/stdout", "/dev/stderr"}) {
    SCOPED_TRACE(name);
    const int stream = std::strcmp(name, "/dev/stdout") == 0 ? 1 : 2;
    const std::string result = RunInChild([&] {
      const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
      if (fd < 0 || ::dup2(fd, stream) < 0) return std::string("could not redirect");
      return Save(name);
    });
    EXPECT_EQ(result, kSaved);
  }
  EXPECT_EQ(zevatest::ReadFileText(log), "before\n" + expected_ + expected_);
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"log.txt"});
}

TEST_F(SaveTargetTest, AProcessKilledDuringASaveLeavesNothingBehind) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary file, SIGKILL" : "named temporary file, removed by a SIGTERM handler");
    TempDir dir;
    const std::string target = dir.Write("part.stl", std::string_view(kOriginal));
    const std::string result = RunInChild([&] {
      ZEVAFile::SetUnnamedTemporaryFiles(unnamed);
      // A host's handler: nothing but the removal and the exit.
      std::signal(SIGTERM, [](int signal) {
        ZEVAFile::RemovePendingTemporaryFiles();
        ::_exit(128 + signal);
      });
      ZEVAFile file(target.c_str());
      const std::string bytes(1 << 20, 'x');
      if (file.WriteAt(0, bytes.data(), bytes.size()).IsFailure()) return std::string("write failed");
      ::raise(unnamed ? SIGKILL : SIGTERM);
      return std::string("not ended");
    });
    EXPECT_NE(result.find(unnamed ? "killed by signal 9" : "exited with 143"), std::string::npos) << result;
    EXPECT_EQ(zevatest::ReadFileText(target), kOriginal);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"part.stl"});
  }
}

TEST_F(SaveTargetTest, AFileSaverMayNotWriteIsNeverReplaced) {
  const std::optional<Nobody> nobody = FindNobody();
  if (!nobody) GTEST_SKIP() << "needs root to act as another user";
  for (const mode_t mode : {0444u, 0644u}) {
    SCOPED_TRACE("root's file of mode " + std::to_string(mode));
    TempDir dir;
    OpenFolderTo(dir, true);
    const std::string target = dir.Write("root.stl", std::string_view(kOriginal));
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    EXPECT_EQ(RunAs(*nobody, [&] { return Save(target); }), kRefused);
    EXPECT_EQ(zevatest::ReadFileText(target), kOriginal);
    EXPECT_EQ(StatOf(target).st_uid, 0u);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"root.stl"});
  }
}

TEST_F(SaveTargetTest, AWritableFileInAFolderTheSaverMayNotWriteIsWrittenInPlace) {
  const std::optional<Nobody> nobody = FindNobody();
  if (!nobody) GTEST_SKIP() << "needs root to act as another user";
  struct Case {
    const char* what;
    mode_t folderMode;
  };
  // A sticky folder (as /tmp) lets only a file's owner rename over it, and the folder's owner.
  for (const Case& c : {Case{"read-only folder", 0755}, Case{"sticky folder", 01777}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string target = dir.Write("open.stl", std::string_view(std::string(4000, 'o')));
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.Path().c_str(), c.folderMode), 0);
    const ino_t inode = StatOf(target).st_ino;
    EXPECT_EQ(RunAs(*nobody, [&] { return Save(target); }), kSaved);
    EXPECT_EQ(zevatest::ReadFileText(target), expected_) << "the longer old content is cut";
    EXPECT_EQ(StatOf(target).st_ino, inode);
    EXPECT_EQ(StatOf(target).st_uid, 0u);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"open.stl"});
  }
}

// A replacement made by a saver who may not give it the file's owner or group would take the file
// from them: another user's group-writable file, or the saver's own in a group he is not in.
TEST_F(SaveTargetTest, AFileWhoseOwnerOrGroupTheSaverCannotKeepIsWrittenInPlace) {
  const std::optional<Nobody> nobody = FindNobody();
  if (!nobody) GTEST_SKIP() << "needs root to act as another user";
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
  };
  for (const Case& c : {Case{"another user's file, writable by the saver's group", 4321, nobody->gid, 0664},
                        Case{"the saver's own file, of a group he is not in", nobody->uid, 8765, 0644}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    OpenFolderTo(dir, true);
    const std::string target = dir.Write("shared.stl", std::string_view(std::string(4000, 'o')));
    ASSERT_EQ(::chown(target.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    const ino_t inode = StatOf(target).st_ino;
    EXPECT_EQ(RunAs(*nobody, [&] { return Save(target); }), kSaved);
    EXPECT_EQ(zevatest::ReadFileText(target), expected_);
    EXPECT_EQ(StatOf(target).st_ino, inode);
    EXPECT_EQ(StatOf(target).st_uid, c.owner);
    EXPECT_EQ(StatOf(target).st_gid, c.group);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"shared.stl"});
  }
}

TEST_F(SaveTargetTest, EveryHardLinkSeesTheNewContent) {
  TempDir dir;
  const std::string first = dir.Write("first.stl", std::string_view(kOriginal));
  const std::string second = dir.File("second.stl");
  fs::create_hard_link(first, second);
  EXPECT_EQ(Save(second), kSaved);
  EXPECT_EQ(zevatest::ReadFileText(first), expected_);
  EXPECT_EQ(zevatest::ReadFileText(second), expected_);
  EXPECT_EQ(StatOf(first).st_ino, StatOf(second).st_ino);
  EXPECT_EQ(StatOf(first).st_nlink, 2u);
  EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"first.stl", "second.stl"}));
}

// An access list of the form the system stores: owner rw-, user 4242 r--, group r--, mask r--,
// others ---.
std::string AccessList() {
  std::string list;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) list += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
    list += static_cast<char>(tag & 0xFF);
    list += static_cast<char>(tag >> 8);
    list += static_cast<char>(perm & 0xFF);
    list += static_cast<char>(perm >> 8);
    put32(id);
  };
  put32(2);
  entry(0x01, 6, 0xFFFFFFFF);
  entry(0x02, 4, 4242);
  entry(0x04, 4, 0xFFFFFFFF);
  entry(0x10, 4, 0xFFFFFFFF);
  entry(0x20, 0, 0xFFFFFFFF);
  return list;
}

std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? std::string("missing: ") + std::strerror(errno) : std::string(value, static_cast<size_t>(size));
}

TEST_F(SaveTargetTest, AReplacementKeepsOwnerModeAccessListAndAttributes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
  TempDir dir;
  const std::string target = dir.Write("kept.stl", std::string_view(kOriginal));
  ASSERT_EQ(::chown(target.c_str(), 4321, 8765), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const std::string acl = AccessList();
  if (::setxattr(target.c_str(), "user.origin", "scanner 7", 9, 0) != 0 ||
      ::setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "the file system keeps no extended attributes or access lists: " << std::strerror(errno);
  const ino_t inode = StatOf(target).st_ino;

  EXPECT_EQ(Save(target), kSaved);
  EXPECT_EQ(zevatest::ReadFileText(target), expected_);
  const struct stat after = StatOf(target);
  EXPECT_NE(after.st_ino, inode) << "an ordinary file is replaced whole";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, 4321u);
  EXPECT_EQ(after.st_gid, 8765u);
  EXPECT_EQ(Attribute(target, "user.origin"), "scanner 7");
  EXPECT_EQ(Attribute(target, "system.posix_acl_access"), acl);
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kept.stl"});
}

// A folder's default access list is for files made new, not for a file that is replaced.
TEST_F(SaveTargetTest, AReplacementGainsNoAccessListFromItsFolder) {
  TempDir dir;
  const std::string target = dir.Write("plain.stl", std::string_view(kOriginal));
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  const std::string acl = AccessList();
  if (::setxattr(dir.Path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "the file system keeps no access lists: " << std::strerror(errno);
  EXPECT_EQ(Save(target), kSaved);
  EXPECT_EQ(zevatest::ReadFileText(target), expected_);
  EXPECT_EQ(StatOf(target).st_mode & 07777, 0644u);
  EXPECT_EQ(Attribute(target, "system.posix_acl_access"), std::string("missing: ") + std::strerror(ENODATA));
  // A new file in the same folder gets the folder's list, as any new file does.
  EXPECT_EQ(Save(dir.File("new.stl")), kSaved);
  EXPECT_EQ(Attribute(dir.File("new.stl"), "system.posix_acl_access"), acl);
}

TEST_F(SaveTargetTest, ALinkToAFileStillToBeMadeStaysALink) {
  TempDir dir;
  fs::create_directory(dir.Path() / "shared");
  // A relative link, and a chain of two links that ends in it.
  fs::create_symlink("shared/model.stl", dir.Path() / "link.stl");
  fs::create_symlink("link.stl", dir.Path() / "chain.stl");
  for (const char* name : {"link.stl", "chain.stl"}) {
    SCOPED_TRACE(name);
    fs::remove(dir.Path() / "shared" / "model.stl");
    EXPECT_EQ(Save(dir.File(name)), kSaved);
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.stl"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "chain.stl"));
    EXPECT_EQ(zevatest::ReadFileText(dir.File("shared/model.stl")), expected_);
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"chain.stl", "link.stl", "shared"}));
    EXPECT_EQ(FolderEntries(dir.Path() / "shared"), std::vector<std::string>{"model.stl"});
  }
  // A link whose folder is missing is no place to save.
  fs::create_symlink("nowhere/model.stl", dir.Path() / "lost.stl");
  EXPECT_EQ(Save(dir.File("lost.stl")), kRefused);
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "lost.stl"));
}

// A link that another user planted in a shared sticky folder (as /tmp) must not lead a save to a
// file of the planter's choosing; the saver's own links there, and the folder owner's, lead on.
TEST_F(SaveTargetTest, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
  const std::optional<Nobody> nobody = FindNobody();
  if (!nobody) GTEST_SKIP() << "needs root to act as another user";
  TempDir shared, elsewhere;
  ASSERT_EQ(::chmod(shared.Path().c_str(), 01777), 0);
  const std::string existing = elsewhere.Write("existing.stl", std::string_view(kOriginal));
  struct Case {
    const char* what;
    std::string target;
  };
  for (const Case& c : {Case{"to a file still to be made", elsewhere.File("made.stl")}, Case{"to a file", existing}}) {
    SCOPED_TRACE(c.what);
    const std::string link = shared.File("planted.stl");
    fs::remove(link);
    fs::create_symlink(c.target, link);
    ASSERT_EQ(::lchown(link.c_str(), nobody->uid, nobody->gid), 0);
    const std::vector<std::string> before = FolderEntries(elsewhere.Path());
    EXPECT_EQ(Save(link), kRefused);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(FolderEntries(elsewhere.Path()), before);
    EXPECT_EQ(zevatest::ReadFileText(existing), kOriginal);
    // The same link of the folder's owner is followed, and so is nobody's own link by nobody.
    ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
    EXPECT_EQ(Save(link), kSaved);
    EXPECT_EQ(zevatest::ReadFileText(c.target), expected_);
  }
  const std::string own = shared.File("own.stl");
  fs::create_symlink("own-model.stl", own);
  ASSERT_EQ(::lchown(own.c_str(), nobody->uid, nobody->gid), 0);
  EXPECT_EQ(RunAs(*nobody, [&] { return Save(own); }), kSaved);
  EXPECT_TRUE(fs::is_symlink(own));
  EXPECT_EQ(zevatest::ReadFileText(shared.File("own-model.stl")), expected_);
}

TEST_F(SaveTargetTest, NamesUpToTheFoldersLimitSave) {
  for (const size_t length : {size_t{248}, size_t{251}, size_t{255}}) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (existing ? " bytes, over an existing file" : " bytes, new file"));
      TempDir dir;
      const std::string name = std::string(length - 4, 'm') + ".stl";
      const std::string target = existing ? dir.Write(name, std::string_view(kOriginal)) : dir.File(name);
      EXPECT_EQ(Save(target), kSaved);
      EXPECT_EQ(zevatest::ReadFileText(target), expected_);
      EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{name});
    }
  }
}

// The document's own choice wins over the process-wide default; without one, the default holds.
TEST_F(SaveTargetTest, FlushingToTheDiskFollowsTheDocumentsOptionThenTheProcessDefault) {
  struct Case {
    const char* what;
    std::optional<bool> user;
    bool processDefault;
    bool flushed;
  };
  const Case cases[] = {
      {.what = "nothing set", .user = std::nullopt, .processDefault = true, .flushed = true},
      {.what = "process default off", .user = std::nullopt, .processDefault = false, .flushed = false},
      {.what = "document off", .user = false, .processDefault = true, .flushed = false},
      {.what = "document on, process default off", .user = true, .processDefault = false, .flushed = true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZEVASTLOptionDoc::_pFlushToDisk.load()->SetValue(ZEVAValue(c.processDefault));
    STLDocument document = NewWriteDocument(dir.File("out.stl"), {.durable = c.user});
    const ZEVAFileHandle file = document->GetFileHandle();
    AddFacets(*document, 3, kFacets, false);
    EXPECT_EQ(document->DoSave().Code(), 0u);
    EXPECT_EQ(file->FlushesToDisk(), c.flushed);
    EXPECT_EQ(zevatest::ReadFileText(dir.File("out.stl")), expected_);
  }
  ZEVASTLOptionDoc::_pFlushToDisk.load()->SetValue(ZEVAValue(true));
}

// A save written in place that dies in its copy leaves the old content whole in a backup beside
// the target, and every later save of the target names it in a warning and leaves it there for a
// person to look at. Such a save once left a target of which nothing could be recovered.
TEST_F(SaveTargetTest, AProcessKilledWhileItCopiesInPlaceLeavesABackupThatLaterSavesName) {
  TempDir reference;
  ASSERT_EQ(SaveMany(reference.File("new.stl"), kManyFacets), kSaved);
  const std::string fresh = zevatest::ReadFileText(reference.File("new.stl"));
  TempDir dir;
  const std::string old = OldContent(size_t{3} << 20);
  const std::string first = dir.Write("first.stl", std::string_view(old));
  const std::string second = dir.File("second.stl");
  fs::create_hard_link(first, second);
  const std::string result = RunInChild([&] {
    ZEVAFile::SetInPlaceCopyHook(&KillAfterTheFirstBlock);
    return SaveMany(second, kManyFacets);
  });
  EXPECT_NE(result.find("killed by signal 9"), std::string::npos) << result;
  const std::string backup = dir.File(BackupBeside("second.stl"));
  EXPECT_TRUE(zevatest::ReadFileText(backup) == old) << "the backup is not the old content";
  const std::string broken = zevatest::ReadFileText(first);
  ASSERT_EQ(broken.size(), old.size()) << "the copy was stopped before the target was cut to its length";
  EXPECT_EQ(broken.compare(0, kCopyBlock, fresh, 0, kCopyBlock), 0) << "the copy had not begun";

  for (const char* save : {"the next save", "the one after it"}) {
    SCOPED_TRACE(save);
    EXPECT_EQ(SaveMany(second, kManyFacets),
              Describe(0, {{ZEVAEventKind::Warning, EarlierBackupWarning(second, backup)}}));
    EXPECT_TRUE(zevatest::ReadFileText(first) == fresh);
    EXPECT_TRUE(zevatest::ReadFileText(backup) == old);
    EXPECT_EQ(FolderEntries(dir.Path()),
              (std::vector<std::string>{BackupBeside("second.stl"), "first.stl", "second.stl"}));
  }
}

// A save killed while it copies the old content into its backup has not touched the target yet:
// it must leave no backup under the backup's name that holds less than the old content, which the
// next save would name as the old content. Such a kill once left the name on a backup of the full
// length with nothing but zeros in it. The kill comes as soon as the name appears, so that without
// the copy being made under a name of its own it almost always falls inside that copy.
TEST_F(SaveTargetTest, AProcessKilledWhileItMakesTheBackupLeavesNoBackupThatIsNotTheOldContent) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "an unnamed backup copy" : "a named backup copy");
    TempDir dir;
    const std::string old = OldContent(size_t{64} << 20);
    const std::string first = dir.Write("first.stl", std::string_view(old));
    const std::string second = dir.File("second.stl");
    fs::create_hard_link(first, second);
    const std::string backup = dir.File(BackupBeside("second.stl"));
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ZEVAFile::SetUnnamedTemporaryFiles(unnamed);
      SaveMany(second, 100);
      ::_exit(0);
    }
    int status = 0;
    struct stat info;
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (::lstat(backup.c_str(), &info) == 0) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
    }
    if (::lstat(backup.c_str(), &info) == 0) {
      EXPECT_TRUE(zevatest::ReadFileText(backup) == old) << "the backup's name is on what is not the old content";
    } else {
      EXPECT_TRUE(zevatest::ReadFileText(first) == old || WIFEXITED(status)) << "the target changed without a backup";
    }
    for (const std::string& entry : FolderEntries(dir.Path()))
      EXPECT_TRUE(entry == "first.stl" || entry == "second.stl" || entry.rfind(".zeva", 0) == 0 ||
                  entry == BackupBeside("second.stl"))
          << entry;
  }
}

// A writable file in a folder the saver may not write: the new content and the backup go to the
// temporary folder. A copy that fails puts the old content back; one that is killed leaves the
// backup there, named by the target's identity, which the next save names. Such a save once left
// the new header over the old content.
TEST_F(SaveTargetTest, AFileInAFolderTheSaverMayNotWriteKeepsItsContentThroughAFailedOrKilledCopy) {
  const std::optional<Nobody> nobody = FindNobody();
  if (!nobody) GTEST_SKIP() << "needs root to act as another user";
  TempDir reference;
  ASSERT_EQ(SaveMany(reference.File("new.stl"), kManyFacets), kSaved);
  const std::string fresh = zevatest::ReadFileText(reference.File("new.stl"));
  TempDir dir;
  TempDir temporary;
  fs::permissions(temporary.Path(), fs::perms::all);
  const std::string old = OldContent(size_t{2} << 20);
  const std::string target = dir.Write("open.stl", std::string_view(old));
  ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const auto saveAsNobody = [&](ZEVAFile::InPlaceCopyHook hook, uint64_t sizeLimit) {
    return RunAs(*nobody, [&] {
      ::setenv("TMPDIR", temporary.Path().c_str(), 1);
      ZEVAFile::SetInPlaceCopyHook(hook);
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit bound{};
      ::getrlimit(RLIMIT_FSIZE, &bound);
      bound.rlim_cur = static_cast<rlim_t>(sizeLimit);
      if (::setrlimit(RLIMIT_FSIZE, &bound) != 0) return std::string("setrlimit failed");
      return SaveMany(target, kManyFacets);
    });
  };
  const auto expectOldContent = [&] {
    EXPECT_TRUE(zevatest::ReadFileText(target) == old) << "the target changed";
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"open.stl"});
  };
  {
    SCOPED_TRACE("a file-size limit of 100 KB");
    EXPECT_EQ(saveAsNobody(nullptr, 100 * 1024), kRefused);
    expectOldContent();
    EXPECT_TRUE(FolderEntries(temporary.Path()).empty());
  }
  {
    SCOPED_TRACE("a write failing after the first block of the copy");
    EXPECT_EQ(saveAsNobody(&FailAfterTheFirstBlock, RLIM_INFINITY), kRefused);
    expectOldContent();
    EXPECT_TRUE(FolderEntries(temporary.Path()).empty());
  }
  SCOPED_TRACE("killed after the first block of the copy");
  EXPECT_NE(saveAsNobody(&KillAfterTheFirstBlock, RLIM_INFINITY).find("killed by signal 9"), std::string::npos);
  const struct stat info = StatOf(target);
  const std::string backupName =
      ".open.stl." + std::to_string(info.st_dev) + "." + std::to_string(info.st_ino) + ".zevastl-backup";
  const std::string backup = temporary.File(backupName);
  EXPECT_EQ(FolderEntries(temporary.Path()), std::vector<std::string>{backupName});
  EXPECT_TRUE(zevatest::ReadFileText(backup) == old) << "the backup is not the old content";
  EXPECT_EQ(saveAsNobody(nullptr, RLIM_INFINITY),
            Describe(0, {{ZEVAEventKind::Warning, EarlierBackupWarning(target, backup)}}));
  EXPECT_TRUE(zevatest::ReadFileText(target) == fresh);
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"open.stl"});
  EXPECT_TRUE(zevatest::ReadFileText(backup) == old);
}

}  // namespace
