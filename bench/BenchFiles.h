// The files the benchmark suites read: made on first use in a temporary folder that goes at exit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zevabench {

enum class FileKind { Binary, BinaryColours, TextScientific };

// The path of a file of count facets of that kind; an empty string when it could not be made.
// Made once per kind and count and kept until the program ends, so that reads meet the page
// cache, as they do in the comparison.
const std::string& BenchFile(FileKind kind, uint64_t count);

// A path in the temporary folder for a file that a benchmark writes.
std::string OutputPath(std::string_view name);

uint64_t FileSize(const std::string& path);

}  // namespace zevabench
