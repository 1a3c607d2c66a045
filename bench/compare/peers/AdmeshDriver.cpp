// The comparison's driver for ADMesh: stl_open, and stl_write_binary or stl_write_ascii.
#include "PeerMain.h"

#include <admesh/stl.h>

#include <cstdint>
#include <string>

namespace {

constexpr char kLabel[] = "admesh";

}  // namespace

// Each lambda returns the process's exit code, and a read that finds no facets counts as a
// failure, so an input that opens but is empty also exits with 1.
int main(int argc, char** argv) {
  return zevacompare::PeerMain(
      argc, argv,
      [](const char* input, zevacompare::Measurement& m) {
        // The copy gives stl_open a writable, null-terminated buffer, which the const argument
        // could not.
        std::string path = input;
        stl_file stl{};
        m.Start();
        stl_open(&stl, path.data());
        // The error flag is checked before the count, so a failed open reports 0 whatever the
        // stats hold.
        const uint64_t faces = stl_get_error(&stl) ? 0 : static_cast<uint64_t>(stl.stats.number_of_facets);
        m.Stop();
        m.Print(faces);
        stl_close(&stl);
        return faces ? 0 : 1;
      },
      [](const char* input, const char* output, bool binary, zevacompare::Measurement& m) {
        std::string path = input;
        stl_file stl{};
        stl_open(&stl, path.data());
        if (stl_get_error(&stl)) return 1;
        m.Start();
        if (binary) stl_write_binary(&stl, output, kLabel);
        else stl_write_ascii(&stl, output, kLabel);
        // The write calls return nothing, so the flag is the only sign of failure.
        const bool failed = stl_get_error(&stl) != 0;
        m.Stop();
        m.Print(failed ? 0 : static_cast<uint64_t>(stl.stats.number_of_facets));
        stl_close(&stl);
        return failed ? 1 : 0;
      });
}
