// The representation types the framework knows; made when the plug-in is loaded and destroyed
// when it is unloaded.
#pragma once

#include "ZEVARepType.h"
#include "ZEVASTLExport.h"

namespace ZEVASTLRepTypes {
ZEVASTL_API extern const ZEVARepType BRep;
ZEVASTL_API extern const ZEVARepType Assembly;
ZEVASTL_API extern const ZEVARepType Visualization;
ZEVASTL_API extern const ZEVARepType HyperVisu;
ZEVASTL_API extern const ZEVARepType Mesh;
ZEVASTL_API extern const ZEVARepType PMI;
ZEVASTL_API extern const ZEVARepType Manufacturing;
ZEVASTL_API extern const ZEVARepType DocumentFeature;
ZEVASTL_API extern const ZEVARepType Header;
ZEVASTL_API extern const ZEVARepType Geometry;
ZEVASTL_API extern const ZEVARepType ProceduralBody;
}  // namespace ZEVASTLRepTypes
