// The exit statuses of zevastl, which scripts can trust, and how the statuses of several files
// make the tool's.
#pragma once

namespace zevastl {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;    // a file could not be read or written
inline constexpr int kExitUsage = 2;     // the command line is wrong
inline constexpr int kExitProblems = 3;  // every file was read, and some have problems

// The worse of two statuses of files: 1 over 3 over 0 (and a usage error over everything).
constexpr int WorseStatus(int a, int b) noexcept {
  auto rank = [](int status) {
    switch (status) {
      case kExitOk: return 0;
      case kExitProblems: return 1;
      case kExitFailed: return 2;
      case kExitUsage: return 3;
      default: return 2;
    }
  };
  return rank(a) >= rank(b) ? a : b;
}

}  // namespace zevastl
