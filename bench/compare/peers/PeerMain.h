// The command line every C++ peer driver shares: read INPUT, or read a binary INPUT untimed and
// write it to OUTPUT in binary or text form, timed.
#pragma once

#include "DriverReport.h"

#include <cstdio>
#include <cstring>

namespace zevacompare {

// Read(input, m) and Write(input, output, binary, m) start and stop m around the operation alone,
// print through it and return the process's exit code.
template <class Read, class Write>
int PeerMain(int argc, char** argv, Read read, Write write) {
  if (argc >= 3 && std::strcmp(argv[1], "read") == 0) {
    Measurement m;
    return read(argv[2], m);
  }
  if (argc >= 4 && (std::strcmp(argv[1], "write-binary") == 0 || std::strcmp(argv[1], "write-text") == 0)) {
    Measurement m;
    return write(argv[2], argv[3], std::strcmp(argv[1], "write-binary") == 0, m);
  }
  std::fprintf(stderr, "usage: %s read INPUT | write-binary|write-text BINARY-INPUT OUTPUT\n", argv[0]);
  return 2;
}

}  // namespace zevacompare
