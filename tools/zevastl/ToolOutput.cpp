// Terminal-safe texts, diagnostic lines and the checked writing of standard output.
#include "ToolOutput.h"

#include "ExitStatus.h"
#include "ZevastlJson.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace zevastl {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, const char* lead, unsigned value) {
  out += lead;
  out += kHex[(value >> 4) & 0xF];
  out += kHex[value & 0xF];
}

// What quoting escapes besides the escapes of TerminalText.
enum class Quoting { None, Name, Text };

#ifdef _WIN32
// The separator of a Windows path, which holds no control character, is left as it is.
constexpr bool kBackslashInNames = false;
#else
constexpr bool kBackslashInNames = true;
#endif

// The escapes of TerminalText, and '"' and '\' escaped too when quoting (a path's '\' not on
// Windows). Returns whether anything was escaped.
bool AppendEscaped(std::string& out, std::string_view text, Quoting quoting) {
  bool escaped = false;
  for (size_t at = 0; at < text.size();) {
    const Utf8Step step = DecodeUtf8(text, at);
    const char32_t code = step.code;
    const size_t before = out.size();
    if (!step.valid) {
      for (size_t i = 0; i < step.length; ++i) AppendHex(out, "\\x", static_cast<unsigned char>(text[at + i]));
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code == '\t') {
      out += "\\t";
    } else if (code < 0x20 || code == 0x7F) {
      AppendHex(out, "\\x", code);
    } else if (code >= 0x80 && code <= 0x9F) {
      AppendHex(out, "\\u00", code);
    } else if ((quoting != Quoting::None && code == '"') ||
               (code == '\\' && (quoting == Quoting::Text || (quoting == Quoting::Name && kBackslashInNames)))) {
      out += '\\';
      out += static_cast<char>(code);
    } else {
      out.append(text.substr(at, step.length));
    }
    escaped = escaped || out.size() - before != step.length;
    at += step.length;
  }
  return escaped;
}

bool NeedsQuotes(std::string_view name) {
  std::string ignored;
  return AppendEscaped(ignored, name, Quoting::Name);
}

// "Line L, column C: " or "Line L: " as the plug-in starts the text of an event at that place.
std::string PositionPrefix(const ZEVAEventPosition& at) {
  std::string prefix = "Line " + std::to_string(*at.line);
  if (at.column) prefix += ", column " + std::to_string(*at.column);
  return prefix + ": ";
}

std::mutex gOutputMutex;
int gOutputError = 0;  // the errno of the first failed write or flush of standard output

}  // namespace

std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text, Quoting::None);
  return out;
}

std::string TerminalName(std::string_view name) {
  if (!NeedsQuotes(name)) return std::string(name);
  std::string out = "\"";
  out.reserve(name.size() + 2);
  AppendEscaped(out, name, Quoting::Name);
  out += '"';
  return out;
}

std::string TerminalQuoted(std::string_view name) {
  std::string out = "\"";
  out.reserve(name.size() + 2);
  AppendEscaped(out, name, Quoting::Text);
  out += '"';
  return out;
}

std::string DiagnosticLine(std::string_view file, const zevahost::CapturedEvent& event) {
  std::string line = TerminalName(file);
  std::string_view text = event.Line();
  if (event.position && event.position->line) {
    const ZEVAEventPosition& at = *event.position;
    line += ':' + std::to_string(*at.line);
    if (at.column) line += ':' + std::to_string(*at.column);
    const std::string prefix = PositionPrefix(at);
    if (text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
  }
  line += ": ";
  line += zevahost::EventKindName(event.kind);
  line += ": ";
  line += TerminalText(text);
  line += '\n';
  return line;
}

void WriteStandardOutput(std::string_view text) {
  const std::lock_guard lock(gOutputMutex);
  if (gOutputError != 0) return;
  errno = 0;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    gOutputError = errno ? errno : EIO;
    return;
  }
  // Flushed at once, so that standard output and standard error keep their order for a person
  // watching both, and a full disk is found at the file whose lines it lost.
  if (std::fflush(stdout) != 0) gOutputError = errno ? errno : EIO;
}

int FinishStandardOutput(int status) {
  int error;
  {
    const std::lock_guard lock(gOutputMutex);
    errno = 0;
    // Only the writes of WriteStandardOutput count: a copy of a converted mesh to standard output
    // checks and reports its own.
    if (gOutputError == 0 && std::fflush(stdout) != 0) gOutputError = errno ? errno : EIO;
    error = gOutputError;
  }
  if (error == 0) return status;
  std::fprintf(stderr, "zevastl: cannot write to standard output: %s\n", std::strerror(error));
  return WorseStatus(status, kExitFailed);
}

}  // namespace zevastl
