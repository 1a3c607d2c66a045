// Import representations.
#include "ZEVAImportRepresentation.h"

// Defines the virtual destructor out of line, in the framework library.
ZEVAImportRepresentation::~ZEVAImportRepresentation() = default;
