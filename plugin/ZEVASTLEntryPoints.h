// The plain entry points through which the host loads the plug-in and gets documents.
#pragma once

#include "ZEVASTLExport.h"

#include <cstdint>

class ZEVADocument;

extern "C" {
// Registers the plug-in's process-wide options; 0, or 0x1000001 with an error event when they
// could not be registered. Like every entry point, it never lets anything thrown out.
ZEVASTL_API uint32_t ZEVASTLLoader();
// Does nothing; 0.
ZEVASTL_API uint32_t ZEVASTLUnloader();
// Store a new reading (writing) document, which the host owns with one reference, and return 0;
// or store null and return 0x1000002 when none could be made (with an error event when making it
// failed).
ZEVASTL_API uint32_t ZEVASTLCreateReadDocument(ZEVADocument** document);
ZEVASTL_API uint32_t ZEVASTLCreateWriteDocument(ZEVADocument** document);
// Identifies the plug-in to the host as one of its maker's own modules; 1.
ZEVASTL_API int32_t ZEVASTLIdentifyInternalModule();
}
