// What the commands' operands stand for: folders for the STL files under them, "-" for standard
// input or output, and the files that stand in for a pipe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zevastl {

// One input file of a command, or the reason an argument stands for none.
struct Input {
  std::string path;   // what to open: a path, or "-" for standard input
  std::string error;  // not empty: the argument gave no file (a folder without STL files, ...)
};

// The operands as files, in order: a folder stands for every file under it whose name ends in
// ".stl" (ASCII case ignored), recursively, in sorted order of their paths; links to folders are
// not followed (links to files are taken). Anything else, "-" included, stands for itself. A
// folder that cannot be read, or holds no STL file, becomes an Input with an error; so does each
// folder under it that cannot be read, in its place among the files, which are still taken.
std::vector<Input> ExpandInputs(const std::vector<std::string>& operands);

// A path the plug-in can open that holds what standard input holds. Standard input that is a
// regular file at its start is used as it is; anything else (a pipe, a terminal) is copied once
// into a temporary file that nobody else finds (ZEVAPlatform::ScratchFile). The copy stops as soon
// as what came can no longer be an STL file: a head that cannot start a text file is binary, and
// a binary file goes on past the records its count announces by no more than as much again (at
// least 1 MiB, of which the read warns). Empty, with error set, when that fails or stops. The file
// stays until the process exits.
std::string StandardInputPath(std::string& error);

// The file the plug-in is to open for one input: the path itself, or for "-" the file that holds
// what standard input holds (see StandardInputPath). A path that is neither a regular file nor a
// folder (a FIFO, as from <(...), or a device) is read as standard input is, once however often it
// is named. Empty, with why saying it in a few words (the system's reason: "No such file or
// directory", "Permission denied"; "is a folder", "is empty"), when the path cannot be an input.
std::string InputFile(const std::string& path, std::string& why);

// The size of a regular file, which its progress line counts against; 0 for anything else.
uint64_t FileBytes(const std::string& path);

}  // namespace zevastl
