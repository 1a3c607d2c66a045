// Message, warning and error events, delivered to the listeners a host registers.
#pragma once

#include "ZEVABaseExport.h"

#include <cstdint>

enum class ZEVAEventKind : int32_t { Message = 0, Warning = 1, Error = 2 };

// Called on the thread that fires the event; text is valid only during the call. A listener must
// not add or remove listeners, nor fire events, from within the call.
using ZEVAEventCallback = void (*)(ZEVAEventKind kind, const char* text, void* context);

class ZEVA_BASE_API ZEVAEventListeners {
 public:
  // Returns an id for RemoveListener; 0 when callback is null.
  static uint64_t AddListener(ZEVAEventCallback callback, void* context);
  static void RemoveListener(uint64_t id);
  // With no listener an event is dropped.
  static void Fire(ZEVAEventKind kind, const char* text);
};

class ZEVA_BASE_API ZEVAMessageEvent {
 public:
  static void Fire(const char* text);
};

class ZEVA_BASE_API ZEVAWarningEvent {
 public:
  static void Fire(const char* text);
};

class ZEVA_BASE_API ZEVAErrorEvent {
 public:
  static void Fire(const char* text);
};
