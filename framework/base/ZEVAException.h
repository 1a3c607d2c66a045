// The one exception type of the framework: a buffer read that cannot be met.
#pragma once

#include "ZEVABaseExport.h"

#include <exception>
#include <string>

class ZEVA_BASE_API ZEVAException : public std::exception {
 public:
  explicit ZEVAException(std::string message);
  ~ZEVAException() override;
  const char* what() const noexcept override;

 private:
  std::string message_;
};
