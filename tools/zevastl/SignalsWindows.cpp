// The tool's console events on Windows: Ctrl+C, Ctrl+Break and the closing of its console leave
// no temporary file of a save behind, as the signals do on POSIX systems.
#include "Signals.h"

#include "ZEVAFile.h"

#include <csignal>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// The system calls it on a thread of its own: the save's thread goes on until the process ends.
BOOL WINAPI EndOnConsoleEvent(DWORD event) {
  // The exit status says which signal a POSIX system would have sent.
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT:
      signal = SIGINT;
      break;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      signal = SIGTERM;
      break;
    default:
      return FALSE;
  }
  ZEVAFile::RemovePendingTemporaryFiles();
  ::ExitProcess(static_cast<UINT>(128 + signal));
}

}  // namespace

namespace zevastl {

void InstallSignalHandlers() { ::SetConsoleCtrlHandler(&EndOnConsoleEvent, TRUE); }

}  // namespace zevastl
