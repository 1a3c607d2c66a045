// The kit's event capture: it sees the events of its own thread while it lives, in order, with
// their kind, text and position; nested captures take them apart or pass them on; a sink sees each
// as it fires; nothing a sink throws reaches the one who fired.
#include "EventCapture.h"

#include "PluginDocuments.h"
#include "TestSupport.h"
#include "ZEVASTLEntryPoints.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using zevahost::CapturedEvent;
using zevahost::EventCapture;

// The texts of all kinds in the order they were fired, where the capture's own Texts picks out one
// kind.
std::vector<std::string> AllTexts(const std::vector<CapturedEvent>& events) {
  std::vector<std::string> texts;
  for (const CapturedEvent& event : events) texts.push_back(event.text);
  return texts;
}

TEST(EventCapture, KeepsTheEventsOfItsThreadInOrderWithKindAndText) {
  EventCapture capture;
  ZEVAMessageEvent::Fire("first.\n");
  ZEVAWarningEvent::Fire("second.\n");
  ZEVAErrorEvent::Fire("third.\r\n");
  // Fired with a null text, the event is not dropped: it is kept with an empty text, so four
  // events are expected below.
  ZEVAEventListeners::Fire(ZEVAEventKind::Warning, nullptr);
  const std::vector<CapturedEvent>& events = capture.Events();
  ASSERT_EQ(4u, events.size());
  EXPECT_EQ(ZEVAEventKind::Message, events[0].kind);
  EXPECT_EQ(ZEVAEventKind::Warning, events[1].kind);
  EXPECT_EQ(ZEVAEventKind::Error, events[2].kind);
  EXPECT_EQ((std::vector<std::string>{"first.\n", "second.\n", "third.\r\n", ""}), AllTexts(events))
      << "the texts as fired, line ends included";
  // Line gives the text without its line end, and takes off both characters of "\r\n".
  EXPECT_EQ("third.", events[2].Line());
  EXPECT_EQ("", events[3].Line());
  EXPECT_EQ((std::vector<std::string>{"second.\n", ""}), capture.Texts(ZEVAEventKind::Warning));
  EXPECT_EQ((std::vector<std::string>{"third.\r\n"}), capture.Texts(ZEVAEventKind::Error));
}

TEST(EventCapture, KeepsThePositionAnEventWasFiredWith) {
  // Only the named fields are set, so comparing positions also checks that the others stayed
  // unset.
  const ZEVAEventPosition lineAndColumn{.line = 4, .column = 14};
  const ZEVAEventPosition recordAndByte{.record = 7, .byte = 434};
  EventCapture outer;
  // Filled by the sink below through a reference, so it is declared outside the block in which the
  // sink lives.
  std::vector<std::optional<ZEVAEventPosition>> sunk;
  {
    // Passing::ToOuter lets the same events reach the outer capture, so the sink's view and the
    // kept events can be compared for one firing.
    EventCapture sink([&](const CapturedEvent& event) { sunk.push_back(event.position); },
                      EventCapture::Passing::ToOuter);
    ZEVAWarningEvent::Fire("Line 4, column 14: \"zz\" is not a number.\n", lineAndColumn);
    ZEVAErrorEvent::Fire("Bad normal in record 7, byte 434.\n", recordAndByte);
    ZEVAErrorEvent::Fire("Line 9: a text fired without its place.\n");
  }
  const std::vector<std::optional<ZEVAEventPosition>> expected = {lineAndColumn, recordAndByte, std::nullopt};
  EXPECT_EQ(expected, sunk) << "a sink sees the position as the event fires";
  // Stops the test here if the count is wrong, before the loop indexes the events.
  ASSERT_EQ(3u, outer.Events().size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], outer.Events()[i].position) << i;
  EXPECT_EQ("Line 4, column 14: \"zz\" is not a number.\n", outer.Events()[0].text);
  const std::vector<CapturedEvent> taken = outer.Take();
  ASSERT_EQ(3u, taken.size());
  EXPECT_EQ(recordAndByte, taken[1].position) << "and so does what Take hands over";
}

TEST(EventCapture, TakeAndClearEmptyItAndItGoesOn) {
  EventCapture capture;
  ZEVAWarningEvent::Fire("one\n");
  // Take hands the events over and leaves the capture empty but still listening, as the next event
  // shows.
  const std::vector<CapturedEvent> taken = capture.Take();
  EXPECT_EQ(std::vector<std::string>{"one\n"}, AllTexts(taken));
  EXPECT_TRUE(capture.Events().empty());
  ZEVAWarningEvent::Fire("two\n");
  EXPECT_EQ(std::vector<std::string>{"two\n"}, AllTexts(capture.Events()));
  capture.Clear();
  EXPECT_TRUE(capture.Events().empty());
  ZEVAErrorEvent::Fire("three\n");
  EXPECT_EQ(std::vector<std::string>{"three\n"}, AllTexts(capture.Events()));
}

TEST(EventCapture, SeesNoOtherThreadsEvents) {
  EventCapture mine;
  std::vector<std::string> theirs;
  // The thread has a capture of its own, which gets the error. The outer variable is read only
  // after join, so the two threads never touch it at the same time.
  std::thread other([&] {
    EventCapture own;
    ZEVAErrorEvent::Fire("from the other thread\n");
    theirs = own.Texts(ZEVAEventKind::Error);
  });
  other.join();
  // An event on a thread without a capture must not end up in one that lives on another thread.
  std::thread uncaptured([] { ZEVAErrorEvent::Fire("from a thread without a capture\n"); });
  uncaptured.join();
  ZEVAWarningEvent::Fire("from this thread\n");
  EXPECT_EQ(std::vector<std::string>{"from the other thread\n"}, theirs);
  EXPECT_EQ(std::vector<std::string>{"from this thread\n"}, AllTexts(mine.Events()));
}

TEST(EventCapture, NestedCapturesTakeTheirEventsOrPassThemOutwards) {
  EventCapture outer;
  {
    // Without an argument a capture stops the events it takes, so the outer one never sees this
    // text.
    EventCapture inner;
    ZEVAWarningEvent::Fire("for the inner one\n");
    EXPECT_EQ(std::vector<std::string>{"for the inner one\n"}, AllTexts(inner.Events()));
  }
  {
    // Both captures pass events on, so one event travels from the innermost through this one to
    // the outer one and is kept in all three.
    EventCapture watching(EventCapture::Passing::ToOuter);
    EventCapture innermost(EventCapture::Passing::ToOuter);
    ZEVAWarningEvent::Fire("for all three\n");
    EXPECT_EQ(std::vector<std::string>{"for all three\n"}, AllTexts(innermost.Events()));
    EXPECT_EQ(std::vector<std::string>{"for all three\n"}, AllTexts(watching.Events()));
  }
  ZEVAWarningEvent::Fire("after both ended\n");
  EXPECT_EQ((std::vector<std::string>{"for all three\n", "after both ended\n"}), AllTexts(outer.Events()))
      << "the inner one stopped its event; ended captures take nothing";
}

TEST(EventCapture, StopsAtItsEnd) {
  std::vector<CapturedEvent> kept;
  {
    EventCapture capture;
    ZEVAMessageEvent::Fire("inside\n");
    // The events are moved out before the capture ends, so that they can be checked after it is
    // gone.
    kept = capture.Take();
  }
  // No capture is there to take this event, and it must not be held back for the one created next.
  ZEVAMessageEvent::Fire("outside, with no capture on the thread\n");
  EventCapture later;
  ZEVAMessageEvent::Fire("inside a later one\n");
  EXPECT_EQ(std::vector<std::string>{"inside\n"}, AllTexts(kept));
  EXPECT_EQ(std::vector<std::string>{"inside a later one\n"}, AllTexts(later.Events()));
}

TEST(EventCapture, ASinkSeesEachEventAsItFiresAndMayThrowNothingOut) {
  EventCapture outer;
  std::vector<std::string> seen;
  {
    EventCapture sink(
        [&](const CapturedEvent& event) {
          seen.push_back(std::string(zevahost::EventKindName(event.kind)) + ": " + std::string(event.Line()));
          // Thrown after the line was added, so seen holds the error event as well.
          if (event.kind == ZEVAEventKind::Error) throw std::runtime_error("a sink that throws");
        },
        EventCapture::Passing::ToOuter);
    ZEVAWarningEvent::Fire("kept out of the sink's capture\n");
    EXPECT_EQ(std::vector<std::string>{"warning: kept out of the sink's capture"}, seen) << "at once, as it fired";
    // Firing must return normally even though the sink throws, and the next event shows that the
    // sink goes on being called.
    EXPECT_NO_THROW(ZEVAErrorEvent::Fire("thrown at\n"));
    ZEVAMessageEvent::Fire("after the throw\n");
    EXPECT_TRUE(sink.Events().empty()) << "a sink's capture keeps nothing";
  }
  EXPECT_EQ((std::vector<std::string>{"warning: kept out of the sink's capture", "error: thrown at",
                                      "message: after the throw"}),
            seen);
  EXPECT_EQ((std::vector<std::string>{"kept out of the sink's capture\n", "thrown at\n", "after the throw\n"}),
            AllTexts(outer.Events()))
      << "passed on, the one the sink threw at too";
}

TEST(EventCapture, KindNames) {
  // The names are C strings, so they are compared by content and not by address.
  EXPECT_STREQ("error", zevahost::EventKindName(ZEVAEventKind::Error));
  EXPECT_STREQ("warning", zevahost::EventKindName(ZEVAEventKind::Warning));
  EXPECT_STREQ("message", zevahost::EventKindName(ZEVAEventKind::Message));
}

// The plug-in fires an operation's events on the thread that called it, so a capture there holds
// exactly what that operation said, while the same operation on another thread says it there.
TEST(EventCapture, HoldsWhatThePluginSaidOnItsThread) {
  // The plug-in has to be loaded before a document is made; the loader returns 0 on success.
  ASSERT_EQ(0u, ZEVASTLLoader());
  zevatest::TempDir dir;
  // Forty bytes are fewer than the 84 a binary header takes, so the read fails before it reaches
  // any facet.
  const std::string shortFile = dir.Write("short.stl", std::string(40, '\x01'));
  // Does the read under a capture of its own and returns what was said. It can run on any thread,
  // and since its capture passes nothing on, the one called here stays empty even for the read on
  // this thread.
  const auto read = [&] {
    EventCapture capture;
    const zevatest::STLDocument document = zevatest::NewReadDocument(shortFile);
    const uint8_t* data = nullptr;
    uint64_t size = 0, count = 0;
    // An EXPECT, since ASSERT cannot be used in a lambda that returns a value.
    EXPECT_EQ(ZEVAResultCode::Failure, document->GetFacetBuffer(data, size, count).Code());
    return capture.Take();
  };
  EventCapture here;
  std::vector<CapturedEvent> there;
  std::thread other([&] { there = read(); });
  other.join();
  EXPECT_TRUE(here.Events().empty()) << "the other thread's read said nothing here";
  const std::vector<CapturedEvent> own = read();
  // Guards the calls of front below, which need at least one event.
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(ZEVAEventKind::Error, own.front().kind);
  EXPECT_EQ("The file is 40 bytes long, shorter than the 84 bytes of a binary header.\n", own.front().text);
  EXPECT_EQ(AllTexts(own), AllTexts(there)) << "the same read says the same on each thread";
  EXPECT_TRUE(here.Events().empty()) << "the read's own capture took its events";
  EXPECT_FALSE(own.front().position) << "a file too short for a header names no place in it";
}

// What the plug-in says of a place in a text file reaches the capture with the numbers.
TEST(EventCapture, HoldsThePlacesThePluginNamed) {
  ASSERT_EQ(0u, ZEVASTLLoader());
  zevatest::TempDir dir;
  const std::string broken =
      dir.Write("broken.stl", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 zz\nvertex 1 0 0\n");
  EventCapture capture;
  const zevatest::STLDocument document = zevatest::NewReadDocument(broken);
  const uint8_t* data = nullptr;
  uint64_t size = 0, count = 0;
  // The read succeeds although the facet is broken: the plug-in reports it and keeps the facets
  // before it, of which there are none here.
  ASSERT_EQ(ZEVAResultCode::Success, document->GetFacetBuffer(data, size, count).Code());
  const std::vector<CapturedEvent>& events = capture.Events();
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ("Line 4, column 12: \"zz\" is not a number.\n", events[0].text);
  EXPECT_EQ((ZEVAEventPosition{.line = 4, .column = 12}), events[0].position);
  EXPECT_EQ("Incomplete facet in text data at line 2; facets before it are kept.\n", events[1].text);
  // Just the line is set, so a column that was filled in by mistake would make the two positions
  // differ.
  EXPECT_EQ((ZEVAEventPosition{.line = 2}), events[1].position);
}

}  // namespace
