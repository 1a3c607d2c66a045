// The plug-in loaded by a relative path keeps loading its sibling libraries from the folder it
// was loaded from, whatever folder the host works in afterwards. A process of its own: the
// plug-in is loaded once, by the relative path, before anything else loads it.
#include "PluginLibrary.h"

#include "ZEVADocument.h"
#include "ZEVARepType.h"
#include "ZEVARepresentation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The current folder for one scope.
class WorkIn {
 public:
  explicit WorkIn(const fs::path& folder) : saved_(fs::current_path()) { fs::current_path(folder); }
  ~WorkIn() { fs::current_path(saved_); }
  WorkIn(const WorkIn&) = delete;
  WorkIn& operator=(const WorkIn&) = delete;

 private:
  fs::path saved_;
};

TEST(PluginFolder, ARelativelyLoadedPluginLoadsItsSiblingsFromItsOwnFolderAfterTheHostMoves) {
  const fs::path plugin(ZEVASTL_PLUGIN_PATH);
  void* library = nullptr;
  {
    // "lib/libZEVASTLBase.so", relative to the folder above the plug-in's.
    WorkIn above(plugin.parent_path().parent_path());
    const std::string relative = (plugin.parent_path().filename() / plugin.filename()).string();
    library = dlopen(relative.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library) << dlerror();
  }
  const auto loader = reinterpret_cast<uint32_t (*)()>(dlsym(library, "ZEVASTLLoader"));
  const auto createRead = reinterpret_cast<zevahost::DocumentFactory>(dlsym(library, "ZEVASTLCreateReadDocument"));
  ASSERT_NE(nullptr, loader);
  ASSERT_NE(nullptr, createRead);
  ASSERT_EQ(0u, loader());

  // A folder whose lib/ holds a library of the exporter's name that is not the plug-in's sibling.
  WorkIn elsewhere(ZEVASTL_LOOKALIKE_FOLDER);
  ASSERT_TRUE(fs::exists(fs::path("lib") / fs::path(ZEVASTL_EXPORTER_STUB_PATH).filename()));
  const zevatest::DocumentHandle<> document = zevatest::NewDocument(createRead);
  ASSERT_NE(nullptr, document.Get());
  ZEVARepType hyperVisu("HyperVisu");
  ZEVAExportRepresentation* representation = nullptr;
  ASSERT_EQ(0u, document->GetQuorvalExportRep(hyperVisu, representation).Code());
  ASSERT_NE(nullptr, representation);
  ZEVAHandle<ZEVAExportRepresentation> owner(representation);
  EXPECT_STREQ("STLHyperVisuExporter", representation->GetName()) << "the plug-in's sibling, not the look-alike";
  EXPECT_EQ(fs::canonical(plugin.parent_path()).string(), document->GetRepresentationFolder());
}

}  // namespace
