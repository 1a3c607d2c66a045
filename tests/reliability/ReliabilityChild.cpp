// Work in a forked child process, for the reliability suites that set limits on a process.
#include "ReliabilitySupport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace reliabilitytest {

std::string RunInChild(const std::function<std::string()>& work) {
  int channel[2];
  if (::pipe(channel) != 0) return std::string("pipe failed: ") + std::strerror(errno);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return std::string("fork failed: ") + std::strerror(errno);
  if (child == 0) {
    ::close(channel[0]);
    std::string report;
    try {
      report = work();
    } catch (...) {
      report = "the child's work threw";
    }
    size_t done = 0;
    while (done < report.size()) {
      const ssize_t put = ::write(channel[1], report.data() + done, report.size() - done);
      if (put <= 0) break;
      done += static_cast<size_t>(put);
    }
    // No exit handlers: the child shares the parent's test state and must not tear it down.
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string report;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(channel[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    report.append(chunk, static_cast<size_t>(got));
  }
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return report + "[child killed by signal " + std::to_string(WTERMSIG(status)) + "]";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return report + "[child exited with " + std::to_string(WEXITSTATUS(status)) + "]";
  return report;
}

}  // namespace reliabilitytest
