// What the commands' operands stand for: folders for the STL files under them, "-" for standard
// input or output, and the unnamed files that stand in for a pipe.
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
// folder that cannot be read, or holds no STL file, becomes an Input with an error.
std::vector<Input> ExpandInputs(const std::vector<std::string>& operands);

// A path the plug-in can open that holds what standard input holds. Standard input that is a
// regular file at its start is used as it is; anything else (a pipe, a terminal) is copied once
// into an unnamed temporary file. Empty, with error set, when that fails. The process keeps the
// descriptor open until it exits.
std::string StandardInputPath(std::string& error);

// The file the plug-in is to open for one input: the path itself, or for "-" the file that holds
// what standard input holds (see StandardInputPath). Empty, with why saying it in a few words ("No
// such file or directory", "is a folder", "is empty"), when the path cannot be an input at all.
std::string InputFile(const std::string& path, std::string& why);

// The size of a regular file, which its progress line counts against; 0 for anything else.
uint64_t FileBytes(const std::string& path);

// A new file in TMPDIR (or /tmp when it is not set), read and written, that has no name or loses
// it at once, so that nothing of it stays behind however the tool ends (a signal included).
// stem starts the name of a file that must be named for a moment. Returns the descriptor, or -1
// with errno set; folder is where the file was made, or tried.
int OpenUnnamedFile(const char* stem, std::string& folder);

}  // namespace zevastl
