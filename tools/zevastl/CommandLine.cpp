// The walk over a command's arguments that every command's option table drives.
#include "CommandLine.h"

#include "JobPool.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace zevastl {

namespace {

// Matches a command's arguments against its option table and converts the values that several
// commands share. ParseOptions walks the arguments, asks Find which option each one is, and passes
// index and value to the caller's callback, which may end in one of the Take functions.
// GroupConflict is for afterwards, once it is known which options were given. Problems travel as
// strings: empty means success, and other text is worded to follow the option's name.
bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// The option that arg is, exactly or with its value attached; a long name takes its value after
// "=", a short name of an option with a value straight after the name.
struct Match {
  size_t option = 0;
  std::string_view spelled;                // the name as given
  // Unset when nothing was attached, but set and empty for "--size=", which therefore does not
  // take the next argument as its value. It views the argument's text, so the argument must
  // outlive the match.
  std::optional<std::string_view> value;  // the attached value
};

std::optional<Match> Find(std::span<const OptionDoc> options, std::string_view arg) {
  // Exact names are tried over the whole table first; otherwise a short option "-t" with a value
  // would claim "-tx" even if "-tx" were an option itself.
  for (size_t i = 0; i < options.size(); ++i)
    for (const char* name : {options[i].name, options[i].alias})
      if (name && arg == name) return Match{i, name, std::nullopt};
  for (size_t i = 0; i < options.size(); ++i) {
    for (const char* name : {options[i].name, options[i].alias}) {
      if (!name) continue;
      const std::string_view spelling = name;
      const bool longName = StartsWith(spelling, "--");
      if (longName && StartsWith(arg, spelling) && arg.size() > spelling.size() && arg[spelling.size()] == '=')
        return Match{i, spelling, arg.substr(spelling.size() + 1)};
      // "-j4" yields "4", but "-j=4" yields "=4", which a number parser refuses. Short flags never
      // match here, so they cannot be bundled.
      if (!longName && options[i].value && StartsWith(arg, spelling))
        return Match{i, spelling, arg.substr(spelling.size())};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string ParseOptions(std::span<const OptionDoc> options, const std::vector<std::string>& args,
                         std::vector<std::string>& operands,
                         const std::function<std::string(size_t option, std::string_view value)>& given) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The empty test must precede arg[0]. Once options have ended, a second "--" is an operand
    // too.
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const std::optional<Match> match = Find(options, arg);
    // A flag with a value attached is no option this command knows.
    if (!match || (!options[match->option].value && match->value)) return "unknown option " + arg;
    const OptionDoc& option = options[match->option];
    const std::string spelled(match->spelled);
    std::string_view value;
    if (option.value) {
      if (match->value) {
        value = *match->value;
      } else if (i + 1 < args.size()) {
        // The next argument is consumed whatever it looks like: "-j --strict" offers "--strict" as
        // the number of jobs.
        value = args[++i];
      } else {
        return spelled + " " + (option.missing ? option.missing : "needs a value");
      }
    }
    if (const std::string problem = given(match->option, value); !problem.empty()) return spelled + " " + problem;
  }
  return {};
}

std::string GroupConflict(std::span<const OptionDoc> options, const std::vector<bool>& given) {
  // Needs an entry in given for each option. Only the first conflicting pair is reported, by main
  // names even if aliases were typed.
  for (size_t i = 0; i < options.size(); ++i)
    for (size_t j = i + 1; j < options.size(); ++j)
      if (options[i].group != 0 && options[i].group == options[j].group && given[i] && given[j])
        return std::string(options[i].name) + " and " + options[j].name + " exclude each other";
  return {};
}

std::string TakeJobs(Arguments& arguments, std::string_view value) {
  unsigned jobs = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
  // The end check refuses "4x", and the error code covers "-3", empty text and overflow. Zero is
  // refused because it stands for "not given" in jobs.
  if (error != std::errc() || end != value.data() + value.size() || jobs == 0)
    return "needs a positive whole number of jobs, not \"" + std::string(value) + "\"";
  arguments.jobs = jobs;
  return {};
}

std::string TakeThreads(Arguments& arguments, std::string_view value) {
  unsigned threads = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), threads);
  if (error != std::errc() || end != value.data() + value.size() || value.empty())
    return "needs a whole number of threads (0: one per core), not \"" + std::string(value) + "\"";
  // Being optional, threads keeps an explicit 0 apart from no option at all.
  arguments.threads = threads;
  return {};
}

unsigned ThreadsPerFile(unsigned threads, unsigned filesAtOnce) noexcept {
  const unsigned budget = threads ? threads : DefaultJobs();
  // Division rounds down: 8 threads over 3 files give 2 each, and 2 over 5 give 0, raised to 1.
  // The inner max keeps zero files from dividing by zero.
  return std::max(1u, budget / std::max(1u, filesAtOnce));
}

std::string TakeTolerance(double& tolerance, std::string_view value) {
  double distance = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), distance);
  // from_chars accepts "inf" and "nan", and a NaN would pass the test for negatives, hence
  // isfinite.
  if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(distance) || distance < 0)
    return "needs a distance of 0 or more, not \"" + std::string(value) + "\"";
  tolerance = distance;
  return {};
}

}  // namespace zevastl
