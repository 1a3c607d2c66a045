// What the tool writes for a person and on standard output: texts made safe for a terminal, the
// diagnostic lines of a file's events, and standard output written with its failures kept.
#pragma once

#include "EventCapture.h"

#include <string>
#include <string_view>

namespace zevastl {

// text with what a terminal would act on shown as escapes instead, as ls and git show file names:
// \n, \r and \t, \xHH for the other control bytes (C0, DEL) and for each byte of a sequence that
// is not valid UTF-8, \u0080 to \u009f for the C1 controls; every other character as it is. For
// messages, whose quotes and backslashes stay as they are.
std::string TerminalText(std::string_view text);

// A name (a file's) as a person reads it: as it is when TerminalText leaves it so and it holds no
// '"' nor '\', otherwise in double quotes with '"' and '\' escaped as well, so that the name can
// always be told from its escapes. On Windows, where '\' separates a path's folders and a name
// holds no control character, '\' stays as it is.
std::string TerminalName(std::string_view name);

// A name in double quotes, always, with TerminalName's escapes: for names that human output
// quotes anyway (a solid's).
std::string TerminalQuoted(std::string_view name);

// The line standard error gets for an event the read of file fired, as compilers print them:
// "FILE:LINE:COLUMN: KIND: TEXT" for a text position ("FILE:LINE: ..." without a column), and
// "FILE: KIND: TEXT" for an event without one or with a binary position (which its text names).
// The text loses the "Line L, column C: " it starts with when it states the same position. file is
// shown by TerminalName, the text by TerminalText.
std::string DiagnosticLine(std::string_view file, const zevahost::CapturedEvent& event);

// Writes text to standard output and flushes it. After the first failure nothing more is
// written, and the failure is kept for FinishStandardOutput. Called from one thread at a time.
void WriteStandardOutput(std::string_view text);

// Flushes standard output and returns status, or, when a write of WriteStandardOutput or the
// flush failed, says so on standard error ("zevastl: cannot write to standard output: REASON")
// and returns the worse of status and 1. Every command's status goes through it before the tool
// exits.
int FinishStandardOutput(int status);

}  // namespace zevastl
