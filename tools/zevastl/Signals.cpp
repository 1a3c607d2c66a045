// The tool's signal handling: a save cut short by a signal leaves no temporary file behind.
#include "Signals.h"

#include "ZEVAFile.h"

#include <csignal>
#include <unistd.h>

namespace {

// Async-signal-safe calls only.
extern "C" void EndOnSignal(int signal) {
  ZEVAFile::RemovePendingTemporaryFiles();
  ::_exit(128 + signal);
}

}  // namespace

namespace zevastl {

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = &EndOnSignal;
  sigfillset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    // A signal the tool's caller chose to ignore (nohup, a shell's background job) stays ignored.
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace zevastl
