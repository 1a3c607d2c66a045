// The help texts, laid out from the option tables and wrapped to a terminal's width.
#include "Usage.h"

#include "ExitStatus.h"
#include "ToolOutput.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace zevastl {

namespace {

constexpr size_t kWidth = 96;
constexpr size_t kLeastGap = 3;  // between an option's label and what it does

// Fills words into lines of at most width columns, a blank between two words on a line; the first
// line starts after first columns already used, the others with indent spaces.
std::string WrapWords(const std::vector<std::string>& words, size_t first, size_t indent, size_t width = kWidth) {
  std::string out;
  size_t column = first;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0 && column + 1 + words[i].size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (i > 0) {
      out += ' ';
      ++column;
    }
    out += words[i];
    column += words[i].size();
  }
  return out;
}

// The same for the words of text, which are separated by blanks.
std::string Wrap(std::string_view text, size_t first, size_t indent) {
  std::vector<std::string> words;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return WrapWords(words, first, indent);
}

// Each paragraph of text (separated by "\n\n") wrapped, a blank line after each.
std::string Paragraphs(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const size_t end = text.find("\n\n");
    out += Wrap(text.substr(0, end), 0, 0) + "\n\n";
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
  }
  return out;
}

// "usage: zevastl CMD [OPTION]... OPERANDS", wrapped under the first word after the command; an
// option and its value, or a group, is never cut in two.
std::string UsageLines(const CommandHelp& command) {
  const std::string usage = "usage: ";
  const std::string lead = std::string("zevastl ") + command.doc->name + " ";
  std::vector<std::string> words;
  for (const std::vector<const OptionDoc*>& group : UsageGroups(command)) {
    std::string word;
    for (const OptionDoc* option : group) {
      word += word.empty() ? "[" : " | ";
      word += option->name;
      if (const char* value = UsageValue(*option)) word += std::string(" ") + value;
    }
    words.push_back(word + "]");
  }
  words.emplace_back(command.doc->operands[0]);
  const size_t column = usage.size() + lead.size();
  std::string out = usage + lead + WrapWords(words, column, column) + "\n";
  if (const char* other = command.doc->operands[1])
    out += std::string(usage.size(), ' ') + lead + "[options] " + other + "\n";
  return out;
}

}  // namespace

std::string OptionLabel(const OptionDoc& option) {
  const std::string value = option.value ? std::string(" ") + option.value : "";
  std::string label = option.name + value;
  if (option.alias) label += std::string(", ") + option.alias + value;
  return label;
}

std::vector<std::vector<const OptionDoc*>> UsageGroups(const CommandHelp& command) {
  std::vector<std::vector<const OptionDoc*>> groups;
  const std::vector<OptionDoc>& options = command.options;
  for (auto option = options.begin(); option != options.end(); ++option) {
    if (!option->inUsage) continue;
    if (option->group == 0) {
      groups.push_back({&*option});
      continue;
    }
    // A group is shown once, where its first option stands.
    if (std::any_of(options.begin(), option, [&](const OptionDoc& earlier) { return earlier.group == option->group; }))
      continue;
    groups.emplace_back();
    for (auto other = option; other != options.end(); ++other)
      if (other->group == option->group) groups.back().push_back(&*other);
  }
  return groups;
}

const char* UsageValue(const OptionDoc& option) noexcept { return option.shown ? option.shown : option.value; }

std::string CommandHelpText(const CommandHelp& command) {
  std::string out = UsageLines(command) + "\n" + Paragraphs(command.doc->description);
  size_t labelWidth = 0;
  for (const OptionDoc& option : command.options) labelWidth = std::max(labelWidth, OptionLabel(option).size());
  const size_t column = 2 + labelWidth + kLeastGap;
  for (const OptionDoc& option : command.options) {
    std::string line = "  " + OptionLabel(option);
    line.resize(column, ' ');
    out += line + Wrap(option.help, column, column) + "\n";
  }
  return out + "\n" + Wrap(std::string("Exit status: ") + command.doc->exitStatus, 0, 0) + "\n";
}

std::string ToolHelpText(const ToolDoc& tool, std::span<const CommandHelp> commands) {
  std::string out = std::string("usage: ") + tool.name + " <command> [options]\n\ncommands:\n";
  std::vector<std::string> heads;
  size_t headWidth = 0;
  for (const CommandHelp& command : commands) {
    heads.push_back(std::string(command.doc->name) + " " + command.doc->operands[0]);
    headWidth = std::max(headWidth, heads.back().size());
  }
  const size_t column = 2 + headWidth + kLeastGap;
  for (size_t i = 0; i < commands.size(); ++i) {
    std::string line = "  " + heads[i];
    line.resize(column, ' ');
    out += line + Wrap(commands[i].doc->summary, column, column) + "\n";
  }
  out += "\n" + Paragraphs(tool.description);
  out += std::string("  ") + tool.name + " <command> --help   more on one command\n";
  out += std::string("  ") + tool.name + " --version          the version\n";
  return out;
}

void PrintHelp(const CommandHelp& command) { WriteStandardOutput(CommandHelpText(command)); }

int UsageError(const std::string& why, const char* command) {
  std::fprintf(stderr, "zevastl: %s\n", TerminalText(why).c_str());
  if (command)
    std::fprintf(stderr, "see zevastl %s --help\n", command);
  else
    std::fputs("see zevastl --help\n", stderr);
  return kExitUsage;
}

}  // namespace zevastl
