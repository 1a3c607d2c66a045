// The platform layer: paths, memory from the system, modules and libraries, C-locale numbers,
// calendar time and the order of thread exits, on whichever system the build is for.
#include "ZEVAPlatformLayer.h"

#include "TestSupport.h"
#include "ZEVAUtilities.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The separator tells the systems apart: the rules for '\' and drives are Windows's.
const bool kWindows = ZEVAPlatform::IsPathSeparator('\\');

// The same paths run on each system, with the expected answers side by side, and kWindows picks
// the column.
TEST(PlatformPaths, AbsolutePathsAndTheirFolders) {
  struct Case {
    const char* path;
    bool absoluteOnPosix;
    bool absoluteOnWindows;
    const char* folderOnPosix;
    const char* folderOnWindows;
  };
  // A root keeps its separator: the folder of "/libx.so" is "/" and that of "C:\x.dll" is "C:\".
  // "C:x.dll" is not absolute, as it depends on the current folder of that drive. Where the
  // backslash is no separator, a Windows path is one plain file name, whose folder is ".".
  const Case cases[] = {
      {"/usr/lib/libx.so", true, false, "/usr/lib", "/usr/lib"},
      {"/libx.so", true, false, "/", "/"},
      {"libx.so", false, false, ".", "."},
      {"lib/libx.so", false, false, "lib", "lib"},
      {"C:\\lib\\x.dll", false, true, ".", "C:\\lib"},
      {"C:\\x.dll", false, true, ".", "C:\\"},
      {"C:x.dll", false, false, ".", "."},
      {"\\\\server\\share\\x.dll", false, true, ".", "\\\\server\\share"},
      {"\\\\?\\C:\\lib\\x.dll", false, true, ".", "\\\\?\\C:\\lib"},
      {"", false, false, ".", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(kWindows ? c.absoluteOnWindows : c.absoluteOnPosix, ZEVAPlatform::IsAbsolutePath(c.path));
    EXPECT_EQ(kWindows ? c.folderOnWindows : c.folderOnPosix, ZEVAPlatform::FolderOf(c.path));
  }
}

TEST(PlatformPaths, ExaminingTellsFoldersFromFilesAndKnowsTheTime) {
  zevatest::TempDir dir;
  const std::string file = dir.Write("dated.stl", std::string_view("solid x\nendsolid x\n"));
  ZEVAPlatform::PathFacts facts;
  ASSERT_TRUE(ZEVAPlatform::ExaminePath(dir.Path().string(), facts));
  EXPECT_TRUE(facts.directory);
  // The same facts object is used again, so the call must overwrite the directory flag that the
  // folder left as true.
  ASSERT_TRUE(ZEVAPlatform::ExaminePath(file, facts));
  EXPECT_FALSE(facts.directory);
  const auto written = fs::last_write_time(file);
  // The file clock's epoch depends on the library, so the time is converted to the system clock
  // first and then cut to whole seconds, the unit of facts.modified.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(written).time_since_epoch());
  EXPECT_EQ(seconds.count(), facts.modified);
  EXPECT_FALSE(ZEVAPlatform::ExaminePath(dir.File("missing.stl"), facts));
  // A path whose parent folder is missing fails just like a missing file.
  EXPECT_FALSE(ZEVAPlatform::ExaminePath(dir.File("missing/inner.stl"), facts));
}

TEST(PlatformMemory, BlocksAreAlignedZeroedAndWritable) {
  struct Case {
    size_t size;
    size_t alignment;
  };
  // An alignment of 0 asks for nothing special. The last case wants 64 KiB at a 1 MiB boundary, so
  // the alignment may be larger than the block; the one before it wants 6 MiB at 2 MiB.
  const Case cases[] = {{1, 0}, {4096, 0}, {size_t{5} << 20, 0}, {size_t{1} << 21, size_t{1} << 21},
                        {size_t{3} << 21, size_t{1} << 21}, {size_t{1} << 16, size_t{1} << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " aligned to " + std::to_string(c.alignment));
    auto* block = static_cast<unsigned char*>(ZEVAPlatform::ReserveMemory(c.size, c.alignment));
    ASSERT_NE(nullptr, block);
    // Guards the remainder below, since a division by 0 is undefined.
    if (c.alignment) {
      EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % c.alignment);
    }
    // The first, middle and last bytes are read before anything is written; in the block of one
    // byte they are the same byte.
    EXPECT_EQ(0, block[0]);
    EXPECT_EQ(0, block[c.size / 2]);
    EXPECT_EQ(0, block[c.size - 1]);
    std::memset(block, 0xA5, c.size);
    EXPECT_EQ(0xA5, block[c.size - 1]);
    // The release takes the size as well as the address, so a caller must remember what it asked
    // for.
    ZEVAPlatform::ReleaseMemory(block, c.size);
  }
  // A size of 0 gives null, and releasing that null with size 0 must be accepted too.
  EXPECT_EQ(nullptr, ZEVAPlatform::ReserveMemory(0));
  ZEVAPlatform::ReleaseMemory(nullptr, 0);
}

// A function of the base library, to find that library's file by an address in it.
const void* BaseLibraryAddress() { return reinterpret_cast<const void*>(&RefreshACPLocale); }

TEST(PlatformModules, TheProgramAndALibraryKnowTheirFiles) {
  // A null address asks for the program itself; any other address asks for the module that
  // contains it.
  const std::string program = ZEVAPlatform::ModulePath(nullptr);
  ASSERT_FALSE(program.empty());
  EXPECT_TRUE(ZEVAPlatform::IsAbsolutePath(program)) << program;
  EXPECT_TRUE(fs::exists(program)) << program;
  // A function of the program is in the program, whatever name the system knows it by.
  EXPECT_TRUE(fs::equivalent(program, ZEVAPlatform::ModulePath(reinterpret_cast<const void*>(&BaseLibraryAddress))));

  const std::string base = ZEVAPlatform::ModulePath(BaseLibraryAddress());
  ASSERT_FALSE(base.empty());
  // The base library is a module of its own, so an address in it must not lead to the program's
  // file.
  EXPECT_NE(program, base);
  EXPECT_NE(std::string::npos, fs::path(base).filename().string().find("ZEVABase")) << base;
  const std::string canonical = ZEVAPlatform::CanonicalPath(base);
  EXPECT_TRUE(ZEVAPlatform::IsAbsolutePath(canonical)) << canonical;
  EXPECT_TRUE(fs::equivalent(base, canonical));
  // A path that does not exist has no canonical form, and the answer is empty text rather than the
  // path as given.
  EXPECT_EQ("", ZEVAPlatform::CanonicalPath(ZEVAPlatform::FolderOf(base) + "/no-such-library"));
}

TEST(PlatformModules, LibrariesLoadByAbsolutePathOnly) {
  // The framework's header exporter is a loadable library beside the base library.
  const std::string folder = ZEVAPlatform::FolderOf(ZEVAPlatform::ModulePath(BaseLibraryAddress()));
  const std::string name = ZEVAPlatform::LibraryFileName("ZEVADefaultHeaderExporter");
  EXPECT_EQ(kWindows ? "libZEVADefaultHeaderExporter.dll" : "libZEVADefaultHeaderExporter.so", name);
  const std::string path = folder + "/" + name;
  ASSERT_TRUE(fs::exists(path)) << path;

  std::string error;
  void* library = ZEVAPlatform::LoadLibraryAt(path, &error);
  ASSERT_NE(nullptr, library) << error;
  EXPECT_NE(nullptr, ZEVAPlatform::FindSymbol(library, "ZEVACreateDefaultHeaderExporter"));
  EXPECT_EQ(nullptr, ZEVAPlatform::FindSymbol(library, "NoSuchFactory"));
  // Loading again returns the same handle, so callers may compare handles to recognise a library.
  EXPECT_EQ(library, ZEVAPlatform::LoadLibraryAt(path)) << "a library loaded twice is the same library";

  // The same library by a name relative to the current folder, where it is: refused.
  const fs::path saved = fs::current_path();
  // With the library's own folder as the current one, the relative names do lead to a file, so the
  // refusal can only come from their form. The current folder belongs to the whole process and is
  // put back after the loop.
  fs::current_path(folder);
  const std::string relatives[] = {name, "./" + name};
  for (const std::string& relative : relatives) {
    SCOPED_TRACE(relative);
    // Cleared so that the text compared below comes from this call and not from the one before.
    error.clear();
    EXPECT_EQ(nullptr, ZEVAPlatform::LoadLibraryAt(relative, &error));
    EXPECT_EQ("not an absolute path", error);
  }
  fs::current_path(saved);

  error.clear();
  const std::string missing = folder + "/" + ZEVAPlatform::LibraryFileName("NoSuchLibrary");
  EXPECT_EQ(nullptr, ZEVAPlatform::LoadLibraryAt(missing, &error));
  // Here the test asks only that some text is given, not for its wording.
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(nullptr, ZEVAPlatform::FindSymbol(nullptr, "ZEVACreateDefaultHeaderExporter"));
}

// Whatever the process locale, and under one with a decimal comma when the system has one.
TEST(PlatformNumbers, StrtodInTheCLocaleWhateverTheProcessLocale) {
  struct Case {
    const char* text;
    double value;
  };
  // 1e400 lies beyond the largest double, about 1.8e308, and becomes infinity with the sign kept.
  // The last text is the smallest positive double and must not be flushed to 0.
  const Case cases[] = {{"1.5", 1.5},
                        {"-2.25e3", -2250.0},
                        {"1e400", std::numeric_limits<double>::infinity()},
                        {"-1e400", -std::numeric_limits<double>::infinity()},
                        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()}};
  // Copied into a string, because a later setlocale call may overwrite the text that the pointer
  // leads to.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  std::string comma;
  // Systems spell the German locale differently, so the first name accepted wins. If none is,
  // comma stays empty and the cases run under the numeric locale already set.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de-DE", "German_Germany.1252"}) {
    if (std::setlocale(LC_NUMERIC, name)) {
      comma = name;
      break;
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (comma.empty() ? "" : " under " + comma));
    // A parser that followed a decimal comma would stop at the point and read "1.5" as 1.
    EXPECT_EQ(c.value, ZEVAPlatform::ParseDoubleInCLocale(c.text));
  }
  const double underflow = ZEVAPlatform::ParseDoubleInCLocale("-1e-400");
  EXPECT_EQ(0.0, underflow);
  // Minus zero equals 0.0, so only the sign bit shows that the underflow of "-1e-400" kept its
  // sign.
  EXPECT_TRUE(std::signbit(underflow));
  std::setlocale(LC_ALL, before.c_str());
}

TEST(PlatformTime, UniversalTimeSplitsIntoItsCalendarParts) {
  struct Case {
    int64_t seconds;
    int year, month, day, hour, minute, second, weekday, yearDay;
  };
  // Weekdays count from Sunday as 0 and days of the year from 0, so 29 February 2000 is day 59,
  // after 31 and 28 days. Second -1 must fall back to the last second of 1969, and the year 2100
  // lies beyond what signed 32-bit seconds can hold.
  const Case cases[] = {
      {0, 1970, 1, 1, 0, 0, 0, 4, 0},
      {-1, 1969, 12, 31, 23, 59, 59, 3, 364},
      {951782400, 2000, 2, 29, 0, 0, 0, 2, 59},
      {1700000000, 2023, 11, 14, 22, 13, 20, 2, 317},
      {4102444800, 2100, 1, 1, 0, 0, 0, 5, 0},
      {-2208988800, 1900, 1, 1, 0, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    std::tm parts{};
    ASSERT_TRUE(ZEVAPlatform::SplitTime(c.seconds, true, parts));
    // std::tm counts years from 1900 and months from 0, while the table holds them as people write
    // them.
    EXPECT_EQ(c.year - 1900, parts.tm_year);
    EXPECT_EQ(c.month - 1, parts.tm_mon);
    EXPECT_EQ(c.day, parts.tm_mday);
    EXPECT_EQ(c.hour, parts.tm_hour);
    EXPECT_EQ(c.minute, parts.tm_min);
    EXPECT_EQ(c.second, parts.tm_sec);
    EXPECT_EQ(c.weekday, parts.tm_wday);
    EXPECT_EQ(c.yearDay, parts.tm_yday);
  }
  std::tm local{};
  ASSERT_TRUE(ZEVAPlatform::SplitTime(1700000000, false, local));
  // The local zone is unknown, so only the year is checked: no zone's offset moves a time in
  // mid-November into another year.
  EXPECT_EQ(2023 - 1900, local.tm_year);
}

// A thread_local object's destructor runs while the thread's other thread_local storage is still
// there: the buffers' block caches and the facet slabs rely on it.
struct Witness {
  // Stays null in a thread that does not set it, and the destructor then writes nothing.
  long* seen = nullptr;
  ~Witness();
};
thread_local long neighbour = 0;
thread_local Witness witness;
Witness::~Witness() {
  // Writes through a pointer into another thread's frame, so that variable must live until this
  // thread has ended; the join in the test sees to it.
  if (seen) *seen = neighbour;
}

TEST(PlatformThreads, ThreadLocalDestructorsSeeTheThreadsOtherThreadLocals) {
  for (int round = 0; round < 20; ++round) {
    long seen = 0;
    std::thread([&] {
      // The number changes with each round, so a value left over from an earlier thread would not
      // pass.
      neighbour = 1000 + round;
      witness.seen = &seen;
    }).join();
    // The join returns only after the thread's thread_local destructors have run, so seen can be
    // read here without further locking.
    ASSERT_EQ(1000 + round, seen) << "round " << round;
  }
}

// A host's progress line counts what the process read and wrote through any descriptor.
TEST(PlatformCounts, TheBytesAProcessReadsAndWritesAreCounted) {
  const zevatest::TempDir folder;
  const std::string path = folder.File("counted.bin");
  const std::string block(1 << 20, 'x');
  const uint64_t writtenBefore = ZEVAPlatform::BytesWrittenByProcess();
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, out);
  ASSERT_EQ(block.size(), std::fwrite(block.data(), 1, block.size(), out));
  // The file is closed before the counter is read, because stdio may hold the last bytes in its
  // buffer until then.
  ASSERT_EQ(0, std::fclose(out));
  // At least the block's size and not exactly it, since the counters cover the whole process and
  // other reads or writes may add to them.
  EXPECT_GE(ZEVAPlatform::BytesWrittenByProcess() - writtenBefore, block.size());
  const uint64_t readBefore = ZEVAPlatform::BytesReadByProcess();
  std::FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, in);
  std::string back(block.size(), '\0');
  ASSERT_EQ(block.size(), std::fread(back.data(), 1, back.size(), in));
  std::fclose(in);
  EXPECT_GE(ZEVAPlatform::BytesReadByProcess() - readBefore, block.size());
}

}  // namespace
