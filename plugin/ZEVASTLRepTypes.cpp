// Representation-type constants.
#include "ZEVASTLRepTypes.h"

namespace ZEVASTLRepTypes {
// A const at namespace scope is private to its source file by default; the extern declarations in
// the included header give these the external linkage other files need.
const ZEVARepType BRep("BRep");
const ZEVARepType Assembly("Assembly");
const ZEVARepType Visualization("Visualization");
const ZEVARepType HyperVisu("HyperVisu");
const ZEVARepType Mesh("Mesh");
const ZEVARepType PMI("PMI");
const ZEVARepType Manufacturing("Manufacturing");
const ZEVARepType DocumentFeature("DocumentFeature");
const ZEVARepType Header("Header");
const ZEVARepType Geometry("Geometry");
const ZEVARepType ProceduralBody("ProceduralBody");
}  // namespace ZEVASTLRepTypes
