// For the Windows sources of the framework: paths are UTF-8 inside, UTF-16 at the system's calls.
#pragma once

#include <string>
#include <string_view>

namespace ZEVAPlatform {

// UTF-8 to UTF-16 and back; text that is not valid UTF-8 (UTF-16) converts to an empty string,
// never to a path that names another file.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The UTF-16 form of path for the system's file calls, with '/' turned into '\': absolute ones
// in their long form (\\?\C:\..., \\?\UNC\server\...), which lifts the limit of 260 characters;
// relative ones as they are, since the long form does not resolve them. Empty when path is not
// valid UTF-8.
std::wstring SystemPath(const std::string& path);

// The system's text for an error code of GetLastError, without its line end.
std::string ErrorText(unsigned long code);
// The errno value that stands for an error code of GetLastError (EIO for one without a match),
// so that callers see one kind of error code on every system.
int ErrnoOf(unsigned long code) noexcept;

}  // namespace ZEVAPlatform
