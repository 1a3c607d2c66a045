// The events the plug-in fires during one operation of the module, as the Python side takes them.
#pragma once

#include "EventCapture.h"

#include <pybind11/pybind11.h>

#include <vector>

namespace zevapy {

// The events as the Python side takes them: (kind, text, position) tuples, kind 0 message,
// 1 warning, 2 error, text decoded from UTF-8 with undecodable bytes replaced, position None or
// (line, column, record, byte) with None for what the event does not carry. The positions are the
// numbers the plug-in fired the events with, never read back from their texts.
pybind11::list EventList(const std::vector<zevahost::CapturedEvent>& events);

}  // namespace zevapy
