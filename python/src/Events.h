// The events the plug-in fires during one operation of the module, each with the place in the
// file its text names, as numbers.
#pragma once

#include "ZEVAEvent.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zevapy {

// Where an event says a problem is: a line and maybe a column in a text file, a record and a
// byte in a binary one.
struct EventPosition {
  std::optional<uint64_t> line;
  std::optional<uint64_t> column;
  std::optional<uint64_t> record;
  std::optional<uint64_t> byte;
};

struct Event {
  ZEVAEventKind kind = ZEVAEventKind::Message;
  std::string text;
  std::optional<EventPosition> position;  // none when the text names no place
};

// The place a text names: "Line 4, column 14: ...", "... at line 9; ...", "record 7, byte 434".
// The plug-in's listeners receive only the text, so the numbers are read back from it, once,
// where the event is captured.
std::optional<EventPosition> PositionOf(std::string_view text);

inline Event MakeEvent(ZEVAEventKind kind, std::string text) {
  std::optional<EventPosition> position = PositionOf(text);
  return Event{kind, std::move(text), std::move(position)};
}

// The listener the module registers once: it hands each event to the scope of the thread that
// fired it, and drops it where none is open.
void CollectEvent(ZEVAEventKind kind, const char* text, void* context);

// While it lives, the events fired on this thread go to events. Scopes nest.
class EventScope {
 public:
  explicit EventScope(std::vector<Event>& events) noexcept;
  ~EventScope();
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;

 private:
  std::vector<Event>* previous_;
};

// The events as the Python side takes them: (kind, text, position) tuples, kind 0 message,
// 1 warning, 2 error, text decoded from UTF-8 with undecodable bytes replaced, position None or
// (line, column, record, byte) with None for what the text does not say.
pybind11::list EventList(const std::vector<Event>& events);

// event_position(text): the position PositionOf finds, as EventList gives it; for events a
// caller holds as texts only.
void BindEvents(pybind11::module_& module);

}  // namespace zevapy
