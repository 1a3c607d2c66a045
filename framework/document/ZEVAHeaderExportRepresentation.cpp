// Header export representations.
#include "ZEVAHeaderExportRepresentation.h"

ZEVAHeaderExportRepresentation::~ZEVAHeaderExportRepresentation() = default;
