// Helpers of the reliability suites: documents as a host drives them, work in a child process,
// and facets that tell apart where they came from.
#pragma once

#include "PluginDocuments.h"
#include "TestSupport.h"
#include "ZEVASTLDocument.h"
#include "ZEVASTLTypes.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace reliabilitytest {

inline constexpr uint32_t kFailure = 0x1000001;
inline constexpr char kUnableToWrite[] = "Unable to write file.\n";
inline constexpr char kDataSectionError[] = "Unable to read data section.\n";
inline constexpr char kTextWarning[] = "File save mode is Text. Attributes will not get translated.";

using zevatest::STLDocument;
using zevatest::NewReadDocument;
using zevatest::NewWriteDocument;

// Registers the plug-in's options (once is enough, again is harmless) and sets the two that the
// pipelines read.
void SetOptions(bool translate, bool stringent = false);

// Normal x y z, then vertices 1, 2, 3; values exact in float, so both forms keep them.
using Values = std::array<double, 12>;
Values FacetValues(uint32_t seed, uint32_t index);
// count facets of FacetValues(seed, i), each with a colour that survives quantising unless
// colored is false; the document owns them.
void AddFacets(ZEVASTLDocument& document, uint32_t seed, uint32_t count, bool colored);
// The records of the same facets (attribute words 0), as the document takes a buffer: new[].
uint8_t* MakeRecords(uint32_t seed, uint32_t count);

// A facet as a reading delivered it.
struct FacetValue {
  Values values;
  bool hasColor;
  uint16_t red, green, blue;
};
std::vector<FacetValue> Facets(const ZEVADynamicArray<ZEVASTLDatBody>& bodies);

// size bytes of numbered lines, the old content of a target that a save must not lose.
std::string OldContent(size_t size);
// The name of the backup that a save written in place keeps beside target name while it copies.
std::string BackupBeside(const std::string& name);

// The names in a folder, sorted.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);

// Runs work in a forked child, so that limits it sets (file size, address space) stay there, and
// returns what work returned, or a description of how the child ended when it did not finish.
std::string RunInChild(const std::function<std::string()>& work);

// "result=<hex>" and one line per event ("error: ...", "warning: ...", "message: ..."), the form
// in which the suites compare what a child did.
std::string Describe(uint32_t result, const std::vector<zevahost::CapturedEvent>& events);
std::string DescribeEvents(const std::vector<zevahost::CapturedEvent>& events);

}  // namespace reliabilitytest
