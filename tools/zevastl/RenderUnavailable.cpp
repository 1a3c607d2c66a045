// zevastl render in a build without libpng: the command is known, its help says it is not in the
// build, and running it says why.
#include "RenderCommand.h"

#include "CommandLine.h"
#include "ExitStatus.h"

#include <cstdio>
#include <optional>

namespace zevastl {

namespace {

struct RenderArguments : Arguments {};

constexpr Option<RenderArguments> kRenderOptions[] = {kHelpOption<RenderArguments>};

constexpr Command<RenderArguments> kRender{
    .doc = {.name = "render",
            .operands = {"IN OUT.png", "DIR OUTDIR"},
            .summary = "draw IN into a PNG image (not in this build)",
            .description = "Draws IN into a PNG image, in a build of zevastl that has libpng. This build was made "
                           "without it, and draws nothing.",
            .exitStatus = "1, for this build cannot draw; 2 for a wrong command line."},
    .options = kRenderOptions,
};

}  // namespace

CommandHelp RenderHelp() { return HelpOf(kRender); }

int RunRender(PluginHost&, const std::vector<std::string>& args) {
  RenderArguments arguments;
  if (const std::optional<int> done = TakeArguments(kRender, args, arguments)) return *done;
  std::fputs("zevastl: render is not part of this build: it needs libpng, which was not found when it was built\n",
             stderr);
  return kExitFailed;
}

}  // namespace zevastl
