// zevastl render in a build without libpng: the command is known, and says why it cannot run.
#include "RenderCommand.h"

#include "Inputs.h"

#include <cstdio>

namespace zevastl {

int RunRender(PluginHost&, const std::vector<std::string>&) {
  std::fputs("zevastl: render is not part of this build: it needs libpng, which was not found when it was built\n",
             stderr);
  return kExitFailed;
}

}  // namespace zevastl
