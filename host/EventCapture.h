// The plug-in's events as one thread of a host sees them: each operation fires its events on the
// thread that called it, so a capture on that thread holds what that operation said.
#pragma once

#include "ZEVAEvent.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zevahost {

// One event as it was fired.
struct CapturedEvent {
  ZEVAEventKind kind = ZEVAEventKind::Message;
  std::string text;  // as fired, its line end included
  // The place in the file the text states, for an event fired with one.
  std::optional<ZEVAEventPosition> position = std::nullopt;

  // The text without the line ends it finishes with, as a one-line report shows it. Valid while
  // the event is.
  std::string_view Line() const noexcept;
};

// "error", "warning" or "message": the word a host's report puts before an event's text.
const char* EventKindName(ZEVAEventKind kind) noexcept;

// Captures the events fired on the thread that made it, from its construction to its end; events
// of other threads never reach it. A capture is made, used and destroyed on one thread, and
// captures on a thread end in the reverse order of their making (as scopes do). Captures nest:
// an event goes to the innermost capture of its thread, and on to the one around it only when the
// innermost passes it on, so that a host can take an operation's events apart from those of the
// job around it, or watch them while the job still gets them. With no capture on the thread an
// event goes to no capture (the framework's other listeners still get it).
//
// The kit registers one listener with the framework, the first time a capture is made, for the
// rest of the process. Nothing thrown inside leaves the listener into the plug-in: an event that
// cannot be kept for want of memory, or whose sink throws, is lost to this capture.
class EventCapture {
 public:
  // What an event does once this capture has it.
  enum class Passing {
    Stop,     // the captures around this one do not get it
    ToOuter,  // the capture around this one gets it too, and so on outwards
  };
  // Called on the capturing thread as each event fires; the event is valid only during the call.
  // It must not fire events nor make or end captures.
  using Sink = std::function<void(const CapturedEvent&)>;

  // Keeps every event, in order, for Events.
  explicit EventCapture(Passing passing = Passing::Stop);
  // Hands every event to sink instead of keeping it; Events stays empty.
  explicit EventCapture(Sink sink, Passing passing = Passing::Stop);
  ~EventCapture();
  EventCapture(const EventCapture&) = delete;
  EventCapture& operator=(const EventCapture&) = delete;

  // The events kept so far, in the order they were fired. Read on the capturing thread only.
  const std::vector<CapturedEvent>& Events() const noexcept { return events_; }
  // The texts of the events of one kind, in order.
  std::vector<std::string> Texts(ZEVAEventKind kind) const;
  // Hands over the events kept so far; the capture goes on with none.
  std::vector<CapturedEvent> Take() noexcept;
  void Clear() noexcept { events_.clear(); }

 private:
  static void OnEvent(ZEVAEventKind kind, const char* text, const ZEVAEventPosition* position, void* context) noexcept;
  // False when this capture stops the event.
  bool Deliver(ZEVAEventKind kind, const char* text, const ZEVAEventPosition* position) noexcept;

  Sink sink_;
  Passing passing_;
  EventCapture* outer_;
  std::vector<CapturedEvent> events_;
};

}  // namespace zevahost
