// Export macro of the STL plug-in: its classes and entry points are visible, the rest is hidden.
#pragma once

#define ZEVASTL_API __attribute__((visibility("default")))
