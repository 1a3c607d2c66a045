// The binary buffer; its reads and writes are inline in its header.
#include "ZEVADefaultBinaryBuffer.h"

ZEVADefaultBinaryBuffer::~ZEVADefaultBinaryBuffer() = default;
