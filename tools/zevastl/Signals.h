// How the tool ends when a signal stops it, and why a file-size limit does not stop it.
#pragma once

namespace zevastl {

// SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary file of a save in progress and end the
// tool with 128 + the signal's number. SIGXFSZ is ignored, so that a write beyond a file-size
// limit fails (EFBIG) and is reported like any failed write, with the old file kept.
void InstallSignalHandlers();

}  // namespace zevastl
