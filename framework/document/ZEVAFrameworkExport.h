// Export macro of the document framework library.
#pragma once

#define ZEVA_FRAMEWORK_API __attribute__((visibility("default")))
