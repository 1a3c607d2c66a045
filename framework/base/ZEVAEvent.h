// Message, warning and error events, delivered to the listeners a host registers.
#pragma once

#include "ZEVABaseExport.h"

#include <cstdint>
#include <optional>

enum class ZEVAEventKind : int32_t { Message = 0, Warning = 1, Error = 2 };

// Where in a file the problem an event tells of is, as the numbers its text states: a line and,
// when the text says, a column in a text file (both counted from 1); a record and a byte offset
// from the file's start in a binary one. Each is absent where the text does not say it. The text
// stays the event's message; the position is for hosts that point at the place (an editor's
// FILE:LINE:COLUMN, a Python error's numbers) without reading the text back.
struct ZEVAEventPosition {
  std::optional<uint64_t> line = std::nullopt;
  std::optional<uint64_t> column = std::nullopt;
  std::optional<uint64_t> record = std::nullopt;
  std::optional<uint64_t> byte = std::nullopt;

  friend bool operator==(const ZEVAEventPosition&, const ZEVAEventPosition&) = default;
};

// Called on the thread that fires the event; text is valid only during the call. A listener must
// not add or remove listeners, nor fire events, from within the call.
using ZEVAEventCallback = void (*)(ZEVAEventKind kind, const char* text, void* context);
// The same, with the event's position: null for an event fired without one, otherwise valid only
// during the call.
using ZEVAPositionedEventCallback = void (*)(ZEVAEventKind kind, const char* text, const ZEVAEventPosition* position,
                                             void* context);

class ZEVA_BASE_API ZEVAEventListeners {
 public:
  // Returns an id for RemoveListener; 0 when callback is null. A listener of this form hears
  // every event, its text only.
  static uint64_t AddListener(ZEVAEventCallback callback, void* context);
  // The same for a listener that also receives the positions of the events that have one.
  static uint64_t AddPositionedListener(ZEVAPositionedEventCallback callback, void* context);
  static void RemoveListener(uint64_t id);
  // With no listener an event is dropped.
  static void Fire(ZEVAEventKind kind, const char* text);
  // An event about a place in a file; the listeners without positions get its text alone.
  static void Fire(ZEVAEventKind kind, const char* text, const ZEVAEventPosition& position);
};

class ZEVA_BASE_API ZEVAMessageEvent {
 public:
  static void Fire(const char* text);
  static void Fire(const char* text, const ZEVAEventPosition& position);
};

class ZEVA_BASE_API ZEVAWarningEvent {
 public:
  static void Fire(const char* text);
  static void Fire(const char* text, const ZEVAEventPosition& position);
};

class ZEVA_BASE_API ZEVAErrorEvent {
 public:
  static void Fire(const char* text);
  static void Fire(const char* text, const ZEVAEventPosition& position);
};
