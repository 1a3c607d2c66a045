// The events the plug-in fires during one operation of the module, each with the place in the
// file its text names, as numbers.
#include "Events.h"

#include <charconv>
#include <new>
#include <system_error>

namespace py = pybind11;

namespace zevapy {

namespace {

// Events go to every listener of the process; each operation collects those fired on its own
// thread, which is the thread the plug-in fires them on.
thread_local std::vector<Event>* tEvents = nullptr;

// Words as a regular expression's \b sees them: letters, digits and the underscore, and every
// byte of a character beyond ASCII, which is taken for a letter.
constexpr bool IsWordByte(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 0x80;
}

// The decimal number at text[at], moving at past it; none when no digit stands there or the
// number does not fit 64 bits.
std::optional<uint64_t> NumberAt(std::string_view text, size_t& at) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data() + at, end, value);
  if (error != std::errc()) return std::nullopt;
  at = static_cast<size_t>(stop - text.data());
  return value;
}

// The number of the first place where word (lower case; its first letter may be upper case)
// begins a word and is followed by a blank and a number, with at just after the number.
std::optional<uint64_t> NumberAfterWord(std::string_view text, std::string_view word, size_t& at) {
  const char capital = static_cast<char>(word[0] - 'a' + 'A');
  for (size_t i = 0; i + word.size() < text.size(); ++i) {
    if ((text[i] != word[0] && text[i] != capital) || (i > 0 && IsWordByte(text[i - 1]))) continue;
    if (text.substr(i + 1, word.size() - 1) != word.substr(1) || text[i + word.size()] != ' ') continue;
    size_t after = i + word.size() + 1;
    if (const std::optional<uint64_t> number = NumberAt(text, after)) {
      at = after;
      return number;
    }
  }
  return std::nullopt;
}

// The number after lead when lead stands at text[at].
std::optional<uint64_t> NumberAfter(std::string_view text, std::string_view lead, size_t at) {
  if (text.substr(at, lead.size()) != lead) return std::nullopt;
  at += lead.size();
  return NumberAt(text, at);
}

py::object Number(const std::optional<uint64_t>& value) {
  if (!value) return py::none();
  return py::int_(*value);
}

py::object PositionTuple(const std::optional<EventPosition>& position) {
  if (!position) return py::none();
  return py::make_tuple(Number(position->line), Number(position->column), Number(position->record),
                        Number(position->byte));
}

}  // namespace

std::optional<EventPosition> PositionOf(std::string_view text) {
  EventPosition position;
  size_t at = 0;
  // A text that names a line is about a text file, whatever else it says.
  if ((position.line = NumberAfterWord(text, "line", at))) {
    position.column = NumberAfter(text, ", column ", at);
    return position;
  }
  if ((position.record = NumberAfterWord(text, "record", at))) position.byte = NumberAfter(text, ", byte ", at);
  if (!position.byte) position.byte = NumberAfterWord(text, "byte", at);
  if (position.record || position.byte) return position;
  return std::nullopt;
}

void CollectEvent(ZEVAEventKind kind, const char* text, void*) {
  if (!tEvents) return;
  try {
    tEvents->push_back(MakeEvent(kind, text ? text : ""));
  } catch (const std::bad_alloc&) {
    // A listener must not throw into the plug-in; the event is lost.
  }
}

EventScope::EventScope(std::vector<Event>& events) noexcept : previous_(tEvents) { tEvents = &events; }

EventScope::~EventScope() { tEvents = previous_; }

py::list EventList(const std::vector<Event>& events) {
  py::list out;
  for (const Event& e : events) {
    PyObject* text = PyUnicode_DecodeUTF8(e.text.data(), static_cast<Py_ssize_t>(e.text.size()), "replace");
    if (!text) throw py::error_already_set();
    out.append(py::make_tuple(static_cast<int>(e.kind), py::reinterpret_steal<py::str>(text),
                              PositionTuple(e.position)));
  }
  return out;
}

void BindEvents(py::module_& module) {
  module.def(
      "event_position", [](const std::string& text) { return PositionTuple(PositionOf(text)); }, py::arg("text"),
      "The place an event's text names, as the events of reads and writes carry it: None, or (line, column, "
      "record, byte) with None for what the text does not say.");
}

}  // namespace zevapy
