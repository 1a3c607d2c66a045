// The command line of a zevastl command, declared once as a table: the same table parses the
// arguments and prints the command's usage line, its --help and its part of the man page.
#pragma once

#include "CommandDoc.h"
#include "ExitStatus.h"
#include "Usage.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zevastl {

// What every command's arguments hold: the operands, in order, and the options that several
// commands share.
struct Arguments {
  std::vector<std::string> operands;
  bool help = false;
  bool strict = false;
  unsigned jobs = 0;  // 0 when not given
  std::optional<unsigned> threads;  // -t: the threads in all, 0 one per core
};

// One option of a command whose arguments are an Args (derived from Arguments): the words of an
// OptionDoc, field for field, and what it does to the arguments. A flag sets its member; a value
// goes through take, which stores it and returns empty, or returns what is wrong with it, to follow
// the option's name in the usage error ("takes W or WxH, ...").
template <class Args>
struct Option {
  const char* name = nullptr;
  const char* alias = nullptr;
  const char* value = nullptr;
  const char* shown = nullptr;
  const char* help = nullptr;
  const char* missing = nullptr;
  int group = 0;
  bool inUsage = true;
  bool Args::*flag = nullptr;
  std::string (*take)(Args&, std::string_view value) = nullptr;

  constexpr OptionDoc Doc() const noexcept { return {name, alias, value, shown, help, missing, group, inUsage}; }
};

template <class Args>
struct Command {
  CommandDoc doc;
  std::span<const Option<Args>> options;
};

template <class Args>
CommandHelp HelpOf(const Command<Args>& command) {
  CommandHelp help{&command.doc, {}};
  for (const Option<Args>& option : command.options) help.options.push_back(option.Doc());
  return help;
}

// The options every command may take, one definition each.
std::string TakeJobs(Arguments& arguments, std::string_view value);
std::string TakeThreads(Arguments& arguments, std::string_view value);
// A distance of the model's units, finite and not negative, into tolerance.
std::string TakeTolerance(double& tolerance, std::string_view value);

template <class Args>
inline constexpr Option<Args> kHelpOption{
    .name = "-h", .alias = "--help", .help = "print this help and exit", .inUsage = false, .flag = &Arguments::help};

template <class Args>
inline constexpr Option<Args> kStrictOption{
    .name = "--strict", .help = "check the keywords of a text file strictly", .flag = &Arguments::strict};

// -j N, -jN, --jobs N, --jobs=N; help says what the jobs are for the command.
template <class Args>
constexpr Option<Args> JobsOption(const char* help) {
  return {.name = "-j",
          .alias = "--jobs",
          .value = "N",
          .help = help,
          .missing = "needs a number of jobs",
          .take = [](Args& arguments, std::string_view value) { return TakeJobs(arguments, value); }};
}

// -t N, -tN, --threads N, --threads=N: the threads the command's work may use in all, 0 one per
// core. Reading, writing and the examination of one file run on them; over several files at once
// they are shared out (ThreadsPerFile).
template <class Args>
constexpr Option<Args> ThreadsOption(const char* help) {
  return {.name = "-t",
          .alias = "--threads",
          .value = "N",
          .help = help,
          .missing = "needs a number of threads",
          .take = [](Args& arguments, std::string_view value) { return TakeThreads(arguments, value); }};
}

// The threads each file gets when filesAtOnce files are worked on at once out of a budget of
// threads (0: one per core): an equal share, at least one, so that files and the threads within
// them together stay within the budget whenever there are fewer files at once than threads.
unsigned ThreadsPerFile(unsigned threads, unsigned filesAtOnce) noexcept;

// --tolerance T for the commands whose Args have a tolerance: vertices closer than T are one.
template <class Args>
constexpr Option<Args> ToleranceOption(const char* help) {
  return {.name = "--tolerance",
          .value = "T",
          .help = help,
          .missing = "needs a distance",
          .take = [](Args& arguments, std::string_view value) { return TakeTolerance(arguments.tolerance, value); }};
}

// Walks args (the arguments after the command's name) against options: "--" ends the options,
// "-" and anything not starting with '-' are operands, a value follows its option as the next
// argument, after "=" (--size=256) or, for a short name, attached (-j4). Each option found calls
// given(index, value), value empty for a flag, which returns empty or what is wrong with the value.
// Empty when every argument was taken, or else the usage error, naming the argument.
std::string ParseOptions(std::span<const OptionDoc> options, const std::vector<std::string>& args,
                         std::vector<std::string>& operands,
                         const std::function<std::string(size_t option, std::string_view value)>& given);

// Two options of one group that were both given, as the usage error says it; empty when none were.
std::string GroupConflict(std::span<const OptionDoc> options, const std::vector<bool>& given);

// Parses args into arguments and does what every command does alike: a usage error is printed
// and its status returned, and so is the help when asked for, options of one group given together
// are an error. Nothing when the command is to go on.
template <class Args>
std::optional<int> TakeArguments(const Command<Args>& command, const std::vector<std::string>& args,
                                 Args& arguments) {
  const CommandHelp help = HelpOf(command);
  std::vector<bool> given(command.options.size());
  const std::string error =
      ParseOptions(help.options, args, arguments.operands, [&](size_t i, std::string_view value) -> std::string {
        const Option<Args>& option = command.options[i];
        given[i] = true;
        if (option.flag) {
          arguments.*option.flag = true;
          return {};
        }
        return option.take(arguments, value);
      });
  if (!error.empty()) return UsageError(error, command.doc.name);
  if (arguments.help) {
    PrintHelp(help);
    return kExitOk;
  }
  if (const std::string conflict = GroupConflict(help.options, given); !conflict.empty())
    return UsageError(conflict, command.doc.name);
  return std::nullopt;
}

}  // namespace zevastl
