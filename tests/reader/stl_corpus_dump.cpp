// Reads one STL file through a reading document, into bodies and into a facet buffer, and prints
// what both reads found as one JSON object on standard output.
//
//   stl_corpus_dump FILE
//
// Exit status 0 whenever the file could be examined (a failed read is part of the report), 2 on
// wrong usage.
#include "PluginDocuments.h"
#include "TestSupport.h"
#include "ZEVASTLDatBody.h"
#include "ZEVASTLDocument.h"
#include "ZEVASTLEntryPoints.h"
#include "ZEVASTLFormat.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

// NaN and the infinities come out as bare words, which strict JSON lacks, so whatever parses the
// report has to accept them.
std::string Number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char text[32];
  // Without a precision argument, to_chars writes the shortest digits that read back to the same
  // double, so 0.1 prints as 0.1. It adds no terminator, which is why the string is built from the
  // returned end pointer.
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Bytes from 0x80 up are copied unchanged, so UTF-8 text stays UTF-8.
std::string Quoted(const std::string& bytes) {
  std::string out = "\"";
  // The unsigned type matters: as a signed char, a byte such as 0xC3 would be negative and fall
  // into the control character branch below.
  for (const unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

const char* ColorFormatName(ZEVASTLColorFormat format) {
  switch (format) {
    case ZEVASTLColorFormatRGB: return "RGB";
    case ZEVASTLColorFormatBGR: return "BGR";
    default: return "undetermined";
  }
}

// Only the text is escaped; the kind name goes in as it is and must hold no quotes or backslashes.
std::string Events(const std::vector<zevahost::CapturedEvent>& events) {
  std::string out = "[";
  for (size_t i = 0; i < events.size(); ++i)
    out += (i ? ", " : "") + std::string("{\"kind\": \"") + zevahost::EventKindName(events[i].kind) + "\", \"text\": " +
           Quoted(events[i].text) + "}";
  return out + "]";
}

// Coordinates are printed as the doubles the facet returns, without the narrowing to float that
// Agrees applies. A null facet stands for a file with no facets.
std::string Facet(const ZEVASTLDatFacet* facet) {
  if (!facet) return "null";
  ZEVAVector n;
  ZEVAPoint3D v[3];
  facet->GetNormal(n);
  facet->GetVertices(v[0], v[1], v[2]);
  const auto triple = [](double x, double y, double z) { return "[" + Number(x) + ", " + Number(y) + ", " + Number(z) + "]"; };
  return "{\"normal\": " + triple(n.x(), n.y(), n.z()) + ", \"vertices\": [" + triple(v[0].x(), v[0].y(), v[0].z()) +
         ", " + triple(v[1].x(), v[1].y(), v[1].z()) + ", " + triple(v[2].x(), v[2].y(), v[2].z()) + "]}";
}

// The buffer's records against the bodies' facets narrowed to float, all solids in order.
bool Agrees(const std::vector<const ZEVASTLDatFacet*>& facets, const uint8_t* data, uint64_t count, bool text) {
  // This check has to come first, since the loop indexes data by the number of facets. With zero
  // on both sides data is never read, and the result is true.
  if (count != facets.size()) return false;
  for (size_t i = 0; i < facets.size(); ++i) {
    const ZEVASTLFormat::Record record = ZEVASTLFormat::LoadRecord(data + i * ZEVASTLFormat::kRecordSize);
    ZEVAVector n;
    ZEVAPoint3D v[3];
    facets[i]->GetNormal(n);
    facets[i]->GetVertices(v[0], v[1], v[2]);
    // The order must match record.values: the normal first, then the three vertices, each as x, y,
    // z.
    const double values[12] = {n[0], n[1], n[2], v[0][0], v[0][1], v[0][2], v[1][0], v[1][1], v[1][2], v[2][0], v[2][1], v[2][2]};
    for (size_t k = 0; k < 12; ++k) {
      const float narrowed = static_cast<float>(values[k]);
      // Comparing bits is stricter than ==: 0.0 and -0.0 count as different. NaN is handled apart,
      // so two NaNs agree whatever their payload bits.
      const bool same = std::isnan(narrowed) ? std::isnan(record.values[k])
                                             : std::bit_cast<uint32_t>(narrowed) == std::bit_cast<uint32_t>(record.values[k]);
      if (!same) return false;
    }
    // The attribute is checked for text files only; for binary files its value does not affect the
    // result.
    if (text && record.attribute != 0) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  ZEVASTLLoader();
  zevahost::MadeDocument<ZEVASTLDocument> made =
      zevahost::NewReadDocumentAs<ZEVASTLDocument>(&ZEVASTLCreateReadDocument, argv[1]);
  // Without a document there is nothing to report, so no JSON is printed and the status is 1.
  if (!made) return 1;
  ZEVASTLDocument* document = made.document.Get();

  // Both are declared outside the block because they are needed after the recorder is gone.
  std::vector<zevahost::CapturedEvent> bodyEvents;
  ZEVADynamicArray<ZEVASTLDatBody> bodies;
  {
    zevahost::EventCapture recorder;
    bodies = document->GetAllSolidBodies();
    bodyEvents = recorder.Events();
  }
  // Taken before GetFacetBuffer runs, because the same call is used again afterwards to describe
  // that second read.
  const bool bodiesComplete = document->IsLastReadComplete();
  const bool text = document->GetFileFormat() == ZEVASTLFileFormatText;
  // These pointers come from the bodies, so bodies has to stay alive until the last Facet and
  // Agrees calls.
  std::vector<const ZEVASTLDatFacet*> facets;
  std::string solids = "[";
  for (size_t i = 0; i < bodies.Count(); ++i) {
    solids += (i ? ", " : "") + std::string("{\"name\": ") + Quoted(bodies[i]->GetSolidBodyName().ToUtf8()) +
              ", \"facets\": " + std::to_string(bodies[i]->GetFacetCount()) + "}";
    for (size_t k = 0; k < bodies[i]->GetFacetCount(); ++k) facets.push_back(bodies[i]->GetFacet(k));
  }
  solids += "]";

  std::map<std::tuple<int, int, int, int>, size_t> colors;
  size_t coloured = 0;
  for (const ZEVASTLDatFacet* facet : facets) {
    if (!facet->HasColor()) continue;
    ZEVARGBColor color;
    facet->GetColor(color);
    // A colour seen for the first time starts at zero, so the map ends up with one entry per
    // distinct RGBA value.
    ++colors[{color.Red(), color.Green(), color.Blue(), color.Alpha()}];
    ++coloured;
  }
  std::vector<std::pair<size_t, std::tuple<int, int, int, int>>> ranked;
  for (const auto& [color, count] : colors) ranked.emplace_back(count, color);
  // Only the counts are compared, largest first: counts 2, 7, 1 become 7, 2, 1. The order among
  // equal counts is not fixed.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string common = "[";
  // At most five colours are listed, each as red, green, blue, alpha and its facet count.
  for (size_t i = 0; i < ranked.size() && i < 5; ++i) {
    const auto& [r, g, b, a] = ranked[i].second;
    common += (i ? ", " : "") + std::string("[") + std::to_string(r) + ", " + std::to_string(g) + ", " +
              std::to_string(b) + ", " + std::to_string(a) + ", " + std::to_string(ranked[i].first) + "]";
  }
  common += "]";
  ZEVARGBColor defaultColor;
  document->GetDefaultColor(defaultColor);
  const std::string defaultText =
      defaultColor.IsValid() ? "[" + std::to_string(defaultColor.Red()) + ", " + std::to_string(defaultColor.Green()) +
                                   ", " + std::to_string(defaultColor.Blue()) + ", " +
                                   std::to_string(defaultColor.Alpha()) + "]"
                             : "null";
  // Asked here while only the bodies have been read; the same question is repeated after the
  // buffer read, and both answers are reported.
  const bool differentColor = document->AtLeastOneFacetHasDifferentColor();

  std::vector<zevahost::CapturedEvent> bufferEvents;
  const uint8_t* data = nullptr;
  uint64_t size = 0, count = 0;
  ZEVAResult bufferResult;
  {
    // A second recorder keeps the events of the buffer read apart from those of the body read.
    zevahost::EventCapture recorder;
    bufferResult = document->GetFacetBuffer(data, size, count);
    bufferEvents = recorder.Events();
  }
  const bool bufferComplete = document->IsLastReadComplete();
  document->PopulateEntities();
  const bool bufferDifferent = document->AtLeastOneFacetHasDifferentColor();
  // The success test comes first, so data and count are used only when the buffer read succeeded.
  const bool agrees = bufferResult.IsSuccess() && Agrees(facets, data, count, text);

  // read_ok means that no Error event was captured during the body read; other kinds of event
  // leave it true. Completeness is reported separately.
  std::printf("{\"form\": \"%s\", \"read_ok\": %s, \"complete\": %s, \"events\": %s, \"facets\": %zu, \"solids\": %s, ",
              text ? "text" : "binary", bodyEvents.empty() || std::none_of(bodyEvents.begin(), bodyEvents.end(), [](const auto& e) {
                return e.kind == ZEVAEventKind::Error;
              }) ? "true" : "false",
              bodiesComplete ? "true" : "false", Events(bodyEvents).c_str(), facets.size(), solids.c_str());
  // front and back must not be called on an empty vector, so an empty file passes null and prints
  // null for both.
  std::printf("\"first_facet\": %s, \"last_facet\": %s, ", Facet(facets.empty() ? nullptr : facets.front()).c_str(),
              Facet(facets.empty() ? nullptr : facets.back()).c_str());
  std::printf("\"colour_format\": \"%s\", \"default_colour\": %s, \"facets_with_colour\": %zu, \"distinct_colours\": %zu, "
              "\"colours\": %s, \"different_colour\": %s, ",
              ColorFormatName(document->GetColorFormat()), defaultText.c_str(), coloured, colors.size(), common.c_str(),
              differentColor ? "true" : "false");
  // The two closing braces end the buffer object and then the whole report.
  std::printf("\"buffer\": {\"result\": %u, \"count\": %llu, \"size\": %llu, \"complete\": %s, \"events\": %s, "
              "\"agrees\": %s, \"different_colour\": %s}}\n",
              bufferResult.Code(), static_cast<unsigned long long>(count), static_cast<unsigned long long>(size),
              bufferComplete ? "true" : "false", Events(bufferEvents).c_str(), agrees ? "true" : "false",
              bufferDifferent ? "true" : "false");
  return 0;
}
