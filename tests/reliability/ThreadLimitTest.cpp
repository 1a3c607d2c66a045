// The zevastl tool under a process limit that refuses every new thread, as containers set one:
// its jobs, the examination's threads and the progress line do without them, on the calling
// thread, and the output is what it is without the limit.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The user a test that runs as root becomes, since the process limit does not bind root.
constexpr uid_t kNobody = 65534;
// The exit status of a child in which a thread still started under the limit.
constexpr int kLimitDoesNotBind = 77;
constexpr int kCannotRun = 78;

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

void* Nothing(void*) { return nullptr; }

// Runs the tool with args, its output into files of folder; limited: under RLIMIT_NPROC 1, as a
// user other than root. status -2 when a thread could still be started under the limit.
ToolRun RunTool(const zevatest::TempDir& folder, const std::vector<std::string>& args, bool limited) {
  const std::string outPath = folder.File("out.txt"), errPath = folder.File("err.txt");
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::vector<char*> argv;
  std::string program = ZEVASTL_TOOL_PROGRAM;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (limited) {
      if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
        ::_exit(126);
      const rlimit one{1, 1};
      if (::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(126);
      pthread_t thread;
      if (::pthread_create(&thread, nullptr, &Nothing, nullptr) == 0) ::_exit(kLimitDoesNotBind);
      // The leak check of a sanitizer build stops the process with a thread of its own at exit.
      const char* given = std::getenv("ASAN_OPTIONS");
      const std::string options = std::string(given ? given : "") + ":detect_leaks=0";
      ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    // Other users may be shut out of a folder on the tool's path (a clone in a private temporary
    // folder): said, so that the test can tell it from a tool that failed.
    const char* why = std::strerror(errno);
    if (::write(STDERR_FILENO, why, std::strlen(why)) < 0) ::_exit(kCannotRun);
    ::_exit(kCannotRun);
  }
  ::close(out);
  ::close(err);
  ToolRun run;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (limited && run.status == kLimitDoesNotBind) run.status = -2;
  if (limited && run.status == kCannotRun) run.status = -3;
  run.out = zevatest::ReadFileText(outPath);
  run.err = zevatest::ReadFileText(errPath);
  return run;
}

constexpr char kCube[] =
    "solid cube\n"
    " facet normal 0 0 -1\n  outer loop\n   vertex 0 0 0\n   vertex 1 1 0\n   vertex 1 0 0\n  endloop\n endfacet\n"
    " facet normal 0 0 -1\n  outer loop\n   vertex 0 0 0\n   vertex 0 1 0\n   vertex 1 1 0\n  endloop\n endfacet\n"
    "endsolid cube\n";

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

TEST(ThreadLimitTest, JobsAndTheirExaminationRunOnTheCallingThreadWhenNoThreadCanStart) {
  if (kThreadSanitizer) GTEST_SKIP() << "the thread sanitizer's runtime starts a thread of its own in the tool";
  const zevatest::TempDir folder;
  // Open to the user the limited run becomes.
  std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_read |
                                                  std::filesystem::perms::others_exec);
  std::vector<std::string> files;
  for (const char* name : {"a.stl", "b.stl", "c.stl", "d.stl"}) files.push_back(folder.Write(name, kCube));
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"info with four jobs", {"info", "--json", "-j", "4"}},
      {"check with the default jobs", {"check"}},
      {"check with four jobs", {"check", "--json", "-j", "4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), files.begin(), files.end());
    const ToolRun unlimited = RunTool(folder, args, false);
    const ToolRun limited = RunTool(folder, args, true);
    if (limited.status == -2) GTEST_SKIP() << "a thread still starts under RLIMIT_NPROC 1 on this system";
    if (limited.status == -3)
      GTEST_SKIP() << "the tool cannot be run as the unprivileged user here: " << limited.err;
    ASSERT_NE(126, limited.status) << "the child could not take the limit: " << std::strerror(errno);
    EXPECT_EQ(unlimited.status, limited.status) << limited.err;
    EXPECT_EQ(unlimited.out, limited.out);
    EXPECT_EQ(unlimited.err, limited.err);
    EXPECT_NE(std::string::npos, limited.out.find(files.back())) << limited.out;
  }
}

}  // namespace
