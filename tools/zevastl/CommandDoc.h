// What the tool's help and its man page say of each command and option: the words of the option
// tables, whatever the arguments of each command are.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace zevastl {

// How one option is written and what it does, whatever the command's arguments are.
struct OptionDoc {
  const char* name = nullptr;     // "--size", or a short name such as "-j"
  const char* alias = nullptr;    // a second spelling ("--jobs"), or null
  const char* value = nullptr;    // the value's name ("W[xH]"); null for a flag
  const char* shown = nullptr;    // the value as the usage line spells it ("RRGGBB|transparent"); null: value
  const char* help = nullptr;     // what it does, one paragraph; the printing wraps it
  const char* missing = nullptr;  // what follows the name when the value is missing; null: "needs a value"
  int group = 0;                  // options of the same group, when not 0, exclude each other
  bool inUsage = true;            // shown in the usage line, not only in the list of options
};

// What the help and the man page say of a command besides its options.
struct CommandDoc {
  const char* name = nullptr;               // "render"
  std::array<const char*, 2> operands{};    // the operands of each form ("IN OUT.png", "DIR OUTDIR"); the
                                            // second form, when there is one, is shown with [options]
  const char* summary = nullptr;            // one line for zevastl --help
  const char* description = nullptr;        // paragraphs, separated by "\n\n"
  const char* exitStatus = nullptr;         // one paragraph
};

// A command as the tool's help and man page see it, whatever its arguments are.
struct CommandHelp {
  const CommandDoc* doc = nullptr;
  std::vector<OptionDoc> options;
};

// What the man page says of the tool beside its commands: a name and its meaning, as in
// ENVIRONMENT and EXIT STATUS.
struct TermDoc {
  const char* term;
  const char* text;
};

struct ToolDoc {
  const char* name = nullptr;         // "zevastl"
  const char* summary = nullptr;      // what it is, in a few words, for the man page's NAME
  const char* description = nullptr;  // paragraphs, separated by "\n\n"
  std::span<const TermDoc> environment;
  std::span<const TermDoc> exitStatus;
};

}  // namespace zevastl
