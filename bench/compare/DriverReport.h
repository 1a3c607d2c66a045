// What every C++ driver of the comparison reports about its one operation: the time it took on a
// monotonic clock and the memory it added to the process at its peak.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zevacompare {

// Start just before the operation and Stop just after it, before anything is freed: freeing is
// not part of what a reader or writer costs its caller while it works.
class Measurement {
 public:
  void Start() {
    // Writing 5 to clear_refs sets the peak back to what the process holds now, so the peak after
    // the operation is the operation's own; without it, the peak since start is the baseline.
    peakReset_ = ResetPeak();
    rssBeforeKiB_ = StatusKiB("VmRSS:");
    hwmBeforeKiB_ = StatusKiB("VmHWM:");
    start_ = Now();
  }
  void Stop() {
    stop_ = Now();
    hwmAfterKiB_ = StatusKiB("VmHWM:");
  }
  double Seconds() const { return stop_ - start_; }

  // One line that the comparison reads; facets is what the operation delivered or wrote, bytes
  // what it produced where that is not a file the comparison can measure itself.
  void Print(uint64_t facets, uint64_t bytes = 0) const {
    const int64_t base = peakReset_ ? rssBeforeKiB_ : hwmBeforeKiB_;
    std::printf(
        "RESULT {\"seconds\": %.9f, \"facets\": %llu, \"bytes\": %llu, \"peak_above_base_kib\": %lld, "
        "\"peak_reset\": %s}\n",
        Seconds(), static_cast<unsigned long long>(facets), static_cast<unsigned long long>(bytes),
        static_cast<long long>(hwmAfterKiB_ - base), peakReset_ ? "true" : "false");
    std::fflush(stdout);
  }

 private:
  static double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  }
  static bool ResetPeak() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool written = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && written;
  }
  static int64_t StatusKiB(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    int64_t value = 0;
    const size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, key, length) == 0) {
        long long parsed = 0;
        if (std::sscanf(line + length, "%lld", &parsed) == 1) value = parsed;
        break;
      }
    }
    std::fclose(f);
    return value;
  }

  bool peakReset_ = false;
  int64_t rssBeforeKiB_ = 0;
  int64_t hwmBeforeKiB_ = 0;
  int64_t hwmAfterKiB_ = 0;
  double start_ = 0;
  double stop_ = 0;
};

// Reads a whole file into memory for a write's input, outside any measurement; false on failure.
inline bool LoadFile(const char* path, unsigned char*& data, uint64_t& size) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::fseek(f, 0, SEEK_END);
  const long length = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (length < 0) {
    std::fclose(f);
    return false;
  }
  size = static_cast<uint64_t>(length);
  data = new unsigned char[size + 1];
  const bool read = std::fread(data, 1, size, f) == size;
  std::fclose(f);
  return read;
}

}  // namespace zevacompare
