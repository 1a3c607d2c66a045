// The STL document: saving.
#include "ZEVASTLDocument.h"

ZEVAResult ZEVASTLDocument::DoSave() { return ZEVAResultCode::Failure; }
