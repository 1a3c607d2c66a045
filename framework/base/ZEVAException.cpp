// The framework's one exception type.
#include "ZEVAException.h"

#include <utility>

ZEVAException::ZEVAException(std::string message) : message_(std::move(message)) {}
ZEVAException::~ZEVAException() = default;
// The pointer is into message_, so it lasts only as long as the exception.
const char* ZEVAException::what() const noexcept { return message_.c_str(); }
