// Export representations.
#include "ZEVAExportRepresentation.h"

// Defines the virtual destructor out of line, in the framework library.
ZEVAExportRepresentation::~ZEVAExportRepresentation() = default;
