// Capturing the plug-in's events per thread.
#include "EventCapture.h"

#include <utility>

namespace zevahost {

namespace {

// The innermost capture of this thread; each capture knows the one around it.
thread_local EventCapture* tInnermost = nullptr;

}  // namespace

std::string_view CapturedEvent::Line() const noexcept {
  std::string_view line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

const char* EventKindName(ZEVAEventKind kind) noexcept {
  switch (kind) {
    case ZEVAEventKind::Error: return "error";
    case ZEVAEventKind::Warning: return "warning";
    case ZEVAEventKind::Message: break;
  }
  return "message";
}

EventCapture::EventCapture(Passing passing) : EventCapture(Sink(), passing) {}

EventCapture::EventCapture(Sink sink, Passing passing)
    : sink_(std::move(sink)), passing_(passing), outer_(tInnermost) {
  // Once for the process: a listener that finds the capture of the thread it is called on.
  static const uint64_t listener = ZEVAEventListeners::AddPositionedListener(&EventCapture::OnEvent, nullptr);
  (void)listener;
  tInnermost = this;
}

EventCapture::~EventCapture() { tInnermost = outer_; }

std::vector<std::string> EventCapture::Texts(ZEVAEventKind kind) const {
  std::vector<std::string> texts;
  for (const CapturedEvent& event : events_)
    if (event.kind == kind) texts.push_back(event.text);
  return texts;
}

std::vector<CapturedEvent> EventCapture::Take() noexcept { return std::exchange(events_, {}); }

void EventCapture::OnEvent(ZEVAEventKind kind, const char* text, const ZEVAEventPosition* position, void*) noexcept {
  for (EventCapture* capture = tInnermost; capture && capture->Deliver(kind, text, position);
       capture = capture->outer_) {
  }
}

bool EventCapture::Deliver(ZEVAEventKind kind, const char* text, const ZEVAEventPosition* position) noexcept {
  try {
    CapturedEvent event{kind, text ? text : ""};
    if (position) event.position = *position;
    if (sink_) sink_(event);
    else events_.push_back(std::move(event));
  } catch (...) {
    // A listener must not throw into the plug-in: the event is lost to this capture.
  }
  return passing_ == Passing::ToOuter;
}

}  // namespace zevahost
