// Writes the man page in the man macros, escaped so that roff prints every text as it stands.
#include "ManPage.h"

#include "Usage.h"

#include <cctype>
#include <string_view>

namespace zevastl {

namespace {

// text with roff's special characters escaped. A hyphen that starts a word (an option, "-" for
// standard input, a negative number) is a minus sign, so that it can be copied into a shell;
// one inside a word ("non-manifold") stays a hyphen.
std::string Escaped(std::string_view text) {
  std::string out;
  char previous = ' ';
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && (previous == '-' || previous == ' ' || previous == '(' || previous == '[' ||
                            previous == '|' || previous == '/')) {
      out += "\\-";
    } else {
      out += c;
    }
    previous = c;
  }
  return out;
}

// One line of text as roff reads it: a line that starts with a period or an apostrophe would be a
// request.
std::string TextLine(std::string_view text) {
  const std::string line = Escaped(text);
  return (line.empty() || line[0] == '.' || line[0] == '\'' ? "\\&" : "") + line + "\n";
}

std::string Bold(std::string_view text) { return "\\fB" + Escaped(text) + "\\fR"; }

// An option's name in bold, every hyphen a minus sign.
std::string Name(std::string_view name) {
  std::string out = "\\fB";
  for (const char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out + "\\fR";
}
std::string Italic(std::string_view text) { return "\\fI" + Escaped(text) + "\\fR"; }

// Each paragraph of text (separated by "\n\n") after a .PP; roff fills the lines.
std::string Paragraphs(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const size_t end = text.find("\n\n");
    out += ".PP\n" + TextLine(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
  }
  return out;
}

// "-j N, --jobs N" with the names bold and the values in italics.
std::string OptionTag(const OptionDoc& option) {
  const std::string value = option.value ? " " + Italic(option.value) : "";
  std::string tag = Name(option.name) + value;
  if (option.alias) tag += ", " + Name(option.alias) + value;
  return tag;
}

// Every form of the command, as its usage line gives it, names bold and values in italics.
std::string Synopsis(const ToolDoc& tool, const CommandHelp& command) {
  const std::string lead = ".B " + Escaped(std::string(tool.name) + " " + command.doc->name) + "\n";
  std::string words;
  for (const std::vector<const OptionDoc*>& group : UsageGroups(command)) {
    std::string word;
    for (const OptionDoc* option : group) {
      word += word.empty() ? "[" : " | ";
      // A name and its value stay on one line.
      word += Name(option->name);
      if (const char* value = UsageValue(*option)) word += "\\ " + Italic(value);
    }
    words += word + "]\n";
  }
  std::string out = lead + words + Italic(command.doc->operands[0]) + "\n.br\n";
  if (const char* other = command.doc->operands[1]) out += lead + "[" + Italic("options") + "] " + Italic(other) + "\n.br\n";
  return out;
}

}  // namespace

std::string ManPage(const ToolDoc& tool, std::span<const CommandHelp> commands, const char* version) {
  std::string name = tool.name;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string out = ".TH " + name + " 1 \"\" \"" + Escaped(std::string(tool.name) + " " + version) +
                    "\" \"User Commands\"\n";
  // Lines filled but not stretched, and no word broken: options and paths stay whole.
  out += ".nh\n.ad l\n";
  out += ".SH NAME\n" + Escaped(tool.name) + " \\- " + TextLine(tool.summary);
  out += ".SH SYNOPSIS\n";
  for (const CommandHelp& command : commands) out += Synopsis(tool, command);
  out += ".B " + Escaped(tool.name) + "\n" + Name("--help") + "\n.br\n";
  out += ".B " + Escaped(tool.name) + "\n" + Name("--version") + "\n";
  out += ".SH DESCRIPTION\n" + Paragraphs(tool.description);
  out += ".SH COMMANDS\n";
  for (const CommandHelp& command : commands) {
    out += ".SS " + Escaped(command.doc->name) + "\n" + Synopsis(tool, command);
    out += Paragraphs(command.doc->description);
    for (const OptionDoc& option : command.options) out += ".TP\n" + OptionTag(option) + "\n" + TextLine(option.help);
    out += ".PP\n" + TextLine(std::string("Exit status: ") + command.doc->exitStatus);
  }
  out += ".SH ENVIRONMENT\n";
  for (const TermDoc& term : tool.environment) out += ".TP\n" + Bold(term.term) + "\n" + TextLine(term.text);
  out += ".SH \"EXIT STATUS\"\n";
  for (const TermDoc& term : tool.exitStatus) out += ".TP\n" + Bold(term.term) + "\n" + TextLine(term.text);
  return out;
}

}  // namespace zevastl
