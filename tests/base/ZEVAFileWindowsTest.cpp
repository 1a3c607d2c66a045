// Saves on Windows keep the promises of ZEVAFile.h with the system's own means: what ReplaceFileW
// keeps of the target, what is written in place, names beyond 260 characters and beyond ASCII.
// Built for Windows only (tests/base/CMakeLists.txt).
#include "ZEVAFile.h"

#include "TestSupport.h"
#include "ZEVAEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

namespace fs = std::filesystem;
using zevatest::TempDir;

std::wstring Wide(const std::string& text) {
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// The long form, so that the test reaches what the file layer made whatever the length.
std::wstring Long(const fs::path& path) { return L"\\\\?\\" + fs::absolute(path).wstring(); }

ZEVAResult Save(const std::string& path, const std::string& text) {
  ZEVAFile file(path.c_str());
  file.SetFlushToDisk(false);
  const ZEVAResult written = file.WriteAt(0, text.data(), text.size());
  const ZEVAResult closed = file.Close();
  return written.IsFailure() ? written : closed;
}

std::string Read(const std::wstring& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<cannot open>";
  std::string text(4096, '\0');
  DWORD got = 0;
  ::ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr);
  ::CloseHandle(file);
  text.resize(got);
  return text;
}

// By the system's own listing, which takes folders of any length.
std::vector<std::wstring> Entries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}
std::vector<std::wstring> Entries(const fs::path& folder) { return Entries(Long(folder)); }

std::vector<std::wstring> Sorted(std::vector<std::wstring> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileWriteWindows, AReplacementKeepsTheTargetsAttributes) {
  TempDir dir;
  const std::string target = dir.Write("kept.stl", std::string_view("old"));
  ASSERT_TRUE(::SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_TRUE(Save(target, "new content").IsSuccess());
  EXPECT_EQ("new content", Read(Wide(target)));
  const DWORD attributes = ::GetFileAttributesW(Wide(target).c_str());
  EXPECT_NE(0u, attributes & FILE_ATTRIBUTE_HIDDEN) << std::hex << attributes;
  EXPECT_EQ(std::vector<std::wstring>{L"kept.stl"}, Entries(dir.Path()));
}

TEST(FileWriteWindows, AReadOnlyFileIsNeverReplaced) {
  TempDir dir;
  const std::string target = dir.Write("locked.stl", std::string_view("old"));
  ASSERT_TRUE(::SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(Save(target, "new").IsFailure());
  EXPECT_EQ("old", Read(Wide(target)));
  EXPECT_EQ(std::vector<std::wstring>{L"locked.stl"}, Entries(dir.Path()));
  ::SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FileWriteWindows, AFileWithTwoNamesIsWrittenInPlace) {
  TempDir dir;
  const std::string target = dir.Write("first.stl", std::string_view("an old and longer content"));
  const std::string other = dir.File("second.stl");
  ASSERT_TRUE(::CreateHardLinkW(Wide(other).c_str(), Wide(target).c_str(), nullptr));
  ASSERT_TRUE(Save(target, "new").IsSuccess());
  EXPECT_EQ("new", Read(Wide(target)));
  EXPECT_EQ("new", Read(Wide(other))) << "both names see the new content";
}

// The copy into a file written in place fails after its first block: the old content is put back
// from the backup, which goes; nothing is left beside the two names.
TEST(FileWriteWindows, AFileWithTwoNamesKeepsItsContentWhenTheCopyFails) {
  TempDir dir;
  const std::string old = "an old content that the failed copy must leave";
  const std::string target = dir.Write("first.stl", std::string_view(old));
  const std::string other = dir.File("second.stl");
  ASSERT_TRUE(::CreateHardLinkW(Wide(other).c_str(), Wide(target).c_str(), nullptr));
  ZEVAFile::SetInPlaceCopyHook([](uint64_t) { return EIO; });
  ZEVAFile file(target.c_str());
  file.SetFlushToDisk(false);
  const std::string fresh(3000, 'n');
  ASSERT_TRUE(file.WriteAt(0, fresh.data(), fresh.size()).IsSuccess());
  EXPECT_EQ(old, Read(Wide(other))) << "the target was touched before Close";
  EXPECT_TRUE(file.Close().IsFailure());
  ZEVAFile::SetInPlaceCopyHook(nullptr);
  EXPECT_EQ(EIO, file.GetError());
  EXPECT_EQ(old, Read(Wide(target)));
  EXPECT_EQ(old, Read(Wide(other)));
  EXPECT_EQ((std::vector<std::wstring>{L"first.stl", L"second.stl"}), Sorted(Entries(dir.Path())));
}

// The backup takes its name only once it holds the whole old content: while the copy runs, no file
// stands under the backup's name that a later save would call the old content. A copy that fails
// there leaves the target and nothing beside it.
std::wstring* backupWatch = nullptr;
bool backupSeenEarly = false;

TEST(FileWriteWindows, AFailedCopyIntoTheBackupLeavesNoBackupAndTheTarget) {
  TempDir dir;
  const std::string old(3000, 'o');
  const std::string target = dir.Write("first.stl", std::string_view(old));
  const std::string other = dir.File("second.stl");
  ASSERT_TRUE(::CreateHardLinkW(Wide(other).c_str(), Wide(target).c_str(), nullptr));
  std::wstring backup = Wide(dir.File(".first.stl.zevastl-backup"));
  backupWatch = &backup;
  backupSeenEarly = false;
  ZEVAFile::SetBackupCopyHook([](uint64_t) {
    backupSeenEarly = backupSeenEarly || ::GetFileAttributesW(backupWatch->c_str()) != INVALID_FILE_ATTRIBUTES;
    return EIO;
  });
  ZEVAFile file(target.c_str());
  file.SetFlushToDisk(false);
  ASSERT_TRUE(file.WriteAt(0, "new", 3).IsSuccess());
  EXPECT_TRUE(file.Close().IsFailure());
  ZEVAFile::SetBackupCopyHook(nullptr);
  backupWatch = nullptr;
  EXPECT_FALSE(backupSeenEarly) << "the backup's name stood for a copy not yet whole";
  EXPECT_EQ(EIO, file.GetError());
  EXPECT_TRUE(old == Read(Wide(other))) << "the target changed";
  EXPECT_EQ((std::vector<std::wstring>{L"first.stl", L"second.stl"}), Sorted(Entries(dir.Path())));
}

// A backup that an earlier save left (its process died in the copy) is named by the next save of
// the target in a warning, and stays; the save itself keeps and removes a backup of its own.
TEST(FileWriteWindows, ABackupAnEarlierSaveLeftIsNamedAndKept) {
  TempDir dir;
  const std::string target = dir.Write("first.stl", std::string_view("old"));
  ASSERT_TRUE(::CreateHardLinkW(Wide(dir.File("second.stl")).c_str(), Wide(target).c_str(), nullptr));
  const std::string backup = dir.Write(".first.stl.zevastl-backup", std::string_view("older"));
  std::vector<std::string> warnings;
  const uint64_t listener = ZEVAEventListeners::AddListener(
      [](ZEVAEventKind kind, const char* text, void* context) {
        if (kind == ZEVAEventKind::Warning) static_cast<std::vector<std::string>*>(context)->push_back(text);
      },
      &warnings);
  const ZEVAResult saved = Save(target, "new");
  ZEVAEventListeners::RemoveListener(listener);
  ASSERT_TRUE(saved.IsSuccess());
  EXPECT_EQ("new", Read(Wide(dir.File("second.stl"))));
  ASSERT_EQ(1u, warnings.size());
  EXPECT_NE(std::string::npos, warnings[0].find("its content from before that save is kept in"));
  EXPECT_NE(std::string::npos, warnings[0].find(".first.stl.zevastl-backup'"));
  EXPECT_EQ("older", Read(Wide(backup)));
  EXPECT_EQ((std::vector<std::wstring>{L".first.stl.zevastl-backup", L"first.stl", L"second.stl"}),
            Sorted(Entries(dir.Path())));
}

TEST(FileWriteWindows, ASymbolicLinkStaysAndTheFileItNamesIsSaved) {
  TempDir dir;
  const std::string real = dir.Write("real.stl", std::string_view("old"));
  const std::string link = dir.File("link.stl");
  // Windows makes links for a privileged saver, or in its developer mode; wine 8 says it made one
  // and makes none.
  const bool made =
      ::CreateSymbolicLinkW(Wide(link).c_str(), Wide(real).c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  if (!made || ::GetFileAttributesW(Wide(link).c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "the system makes no symbolic link here";
  ASSERT_TRUE(Save(link, "new").IsSuccess());
  EXPECT_EQ("new", Read(Wide(real)));
  EXPECT_NE(0u, ::GetFileAttributesW(Wide(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) << "the link stays a link";
  EXPECT_EQ((std::vector<std::wstring>{L"link.stl", L"real.stl"}), Sorted(Entries(dir.Path())));
}

TEST(FileWriteWindows, NamesBeyondTheOldLimitAndBeyondAscii) {
  TempDir dir;
  struct Case {
    const char* name;
    fs::path folder;
    std::string file;
  };
  // A folder path of more than 260 characters in all, and names of Latin, Greek and CJK letters.
  fs::path deep = dir.Path();
  for (int i = 0; i < 6; ++i) deep /= std::string(50, static_cast<char>('a' + i));
  const Case cases[] = {
      {"beyond 260 characters", deep, "model.stl"},
      {"beyond ASCII", dir.Path() / "plain",
       "mod\xc3\xa8le-\xce\xbc\xce\xbf\xce\xbd\xcf\x84\xce\xad\xce\xbb\xce\xbf-\xe6\xa8\xa1\xe5\x9e\x8b.stl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path made = dir.Path();
    for (const fs::path& part : fs::relative(c.folder, dir.Path())) {
      if (part == ".") continue;
      made /= part;
      ASSERT_TRUE(::CreateDirectoryW(Long(made).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    }
    const std::string folder = fs::absolute(c.folder).string();
    const std::string target = folder + "\\" + c.file;
    ASSERT_TRUE(Save(target, "first").IsSuccess());
    ASSERT_TRUE(Save(target, "second").IsSuccess()) << "over an existing file";
    const std::wstring path = Long(c.folder) + L"\\" + Wide(c.file);
    EXPECT_EQ("second", Read(path));
    {
      ZEVAFile file(target.c_str());
      char bytes[6] = {};
      EXPECT_EQ(6u, file.ReadAt(0, bytes, sizeof bytes));
      EXPECT_EQ("second", std::string(bytes, sizeof bytes));
    }
    EXPECT_TRUE(ZEVAFilePath(target).DoesFileExist());
    EXPECT_EQ(std::vector<std::wstring>{Wide(c.file)}, Entries(c.folder)) << "nothing but the file";
    // What the temporary folder's removal cannot reach, in the short form of paths, goes here.
    ::DeleteFileW(path.c_str());
    for (fs::path folder = c.folder; folder != dir.Path(); folder = folder.parent_path())
      ::RemoveDirectoryW(Long(folder).c_str());
  }
}

TEST(FileWriteWindows, TheNullDeviceTakesTheBytesInOrder) {
  for (const char* device : {"NUL", "\\\\.\\NUL"}) {
    SCOPED_TRACE(device);
    EXPECT_TRUE(ZEVAFilePath(device).DoesFileExist());
    EXPECT_TRUE(Save(device, "discarded").IsSuccess());
  }
}

}  // namespace
