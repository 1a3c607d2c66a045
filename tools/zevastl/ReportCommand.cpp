// The run of info and check over their files, and their reports written from the report schema.
#include "ReportCommand.h"

#include "Inputs.h"
#include "Progress.h"
#include "ToolOutput.h"
#include "ZevastlJson.h"
#include "ZevastlWeld.h"

#include "ZEVASTLFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <sstream>

namespace zevastl {

namespace {

using analysis::Field;
using analysis::FieldSource;
using analysis::FieldType;
using analysis::HumanForm;
using analysis::Problem;
using analysis::ReportField;
using analysis::ReportSchema;
using analysis::ReportValues;

const char* ColorFormatName(int32_t format) { return format == 0 ? "rgb" : format == 1 ? "bgr" : "none"; }

// The header as text: printable ASCII kept, the rest shown as \xHH, trailing blanks and zeros
// dropped.
std::string PrintableHeader(const std::string& header) {
  size_t end = header.size();
  while (end > 0 && (header[end - 1] == ' ' || header[end - 1] == '\0')) --end;
  std::string out;
  for (size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(header[i]);
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    }
  }
  return out;
}

template <typename Value>
std::string JsonTripleAs(const std::array<double, 3>& v) {
  // Appended piece by piece: g++ 12 at -O3 warns falsely about "[" + string.
  std::string out = "[";
  out += JsonNumber(static_cast<Value>(v[0]));
  out += ", ";
  out += JsonNumber(static_cast<Value>(v[1]));
  out += ", ";
  out += JsonNumber(static_cast<Value>(v[2]));
  out += "]";
  return out;
}

// The box's values are the records' floats, widened: printed as the floats they are.
std::string JsonFloatTriple(const std::array<double, 3>& v) { return JsonTripleAs<float>(v); }
// Computed values (centre of mass, inertia) are doubles of their own.
std::string JsonTriple(const std::array<double, 3>& v) { return JsonTripleAs<double>(v); }

std::string PlainNumber(double value) {
  std::ostringstream out;
  out.precision(10);
  out << value;
  return out.str();
}

// A float widened to double, in the shortest form that reads back to the same float.
std::string PlainFloat(double value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value)).ptr;
  return std::string(buffer, end);
}

std::string PlainFloatTriple(const std::array<double, 3>& v) {
  return PlainFloat(v[0]) + " " + PlainFloat(v[1]) + " " + PlainFloat(v[2]);
}

std::string PlainTriple(const std::array<double, 3>& v) {
  return PlainNumber(v[0]) + " " + PlainNumber(v[1]) + " " + PlainNumber(v[2]);
}

std::string JsonBool(bool value) { return value ? "true" : "false"; }

std::string JsonStrings(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ", ";
    out += JsonString(texts[i]);
  }
  return out + "]";
}

// Where the example facets are in their file: the byte where a binary record starts, or the line
// where a text facet starts, when the lines can be had.
class FacetPlaces {
 public:
  FacetPlaces(DocumentRead& read, const ReportValues& values) : binary_(read.Records().binary) {
    for (size_t k = 0; k < analysis::kProblemKinds; ++k) {
      const std::span<const uint64_t> examples = values.Examples(static_cast<Problem>(k));
      facets_.insert(facets_.end(), examples.begin(), examples.end());
    }
    std::sort(facets_.begin(), facets_.end());
    facets_.erase(std::unique(facets_.begin(), facets_.end()), facets_.end());
    haveLines_ = !binary_ && read.FacetLines(facets_, lines_);
  }

  // The keys that follow "facet" in an example's JSON object.
  std::string Json(uint64_t facet) const {
    if (binary_) return ", \"byte\": " + std::to_string(Byte(facet));
    return haveLines_ ? ", \"line\": " + std::to_string(Line(facet)) : ", \"line\": null";
  }
  // What follows the facet's number for a person; nothing when the line is not known.
  std::string Human(uint64_t facet) const {
    if (binary_) return " (byte " + std::to_string(Byte(facet)) + ")";
    return haveLines_ ? " (line " + std::to_string(Line(facet)) + ")" : std::string();
  }

 private:
  static uint64_t Byte(uint64_t facet) noexcept {
    return ZEVASTLFormat::kDataOffset + facet * ZEVASTLFormat::kRecordSize;
  }
  uint64_t Line(uint64_t facet) const {
    return lines_[static_cast<size_t>(std::lower_bound(facets_.begin(), facets_.end(), facet) - facets_.begin())];
  }

  bool binary_;
  std::vector<uint64_t> facets_;  // every example once, ascending
  std::vector<uint64_t> lines_;   // the line of each of facets_
  bool haveLines_ = false;
};

// One report: the fields of a schema, their values from the read (the fields whose source is the
// read) and from the examination (the others).
class Report {
 public:
  Report(const ReportSchema& schema, const std::string& file, DocumentRead& read, const ReportValues& values)
      : schema_(schema), file_(file), read_(read), records_(read.Records()), values_(values), places_(read, values) {}

  std::string Json() const {
    std::string out = "{";
    for (const ReportField& f : schema_.fields) {
      if (!Has(f) && f.omitWhenAbsent) continue;
      if (out.size() > 1) out += ", ";
      out += JsonString(f.key);
      out += ": ";
      out += Has(f) ? JsonValue(f) : "null";
    }
    return out + "}\n";
  }

  std::string Human() const {
    std::string out;
    for (const ReportField& f : schema_.fields) {
      switch (f.human) {
        case HumanForm::Heading: out += TerminalName(Text(f.field)) + "\n"; break;
        case HumanForm::Hidden:
        case HumanForm::NoteIfFlagged: break;
        case HumanForm::Line:
          if (Has(f)) {
            const HumanValue value = Value(f);
            out += schema_.LinePrefix(f) + value.line + Notes(f) + "\n" + value.more;
          } else if (f.note) {
            out += schema_.LinePrefix(f) + f.note + Notes(f) + "\n";
          }
          break;
        case HumanForm::LineUnlessZero:
          if (const uint64_t count = values_.Count(f.field); count != 0)
            out += schema_.LinePrefix(f) + std::to_string(count) + (f.kind ? Examples(*f.kind, count) : "") +
                   Notes(f) + "\n";
          break;
        case HumanForm::LineIfFlagged:
          if (Flagged(f)) out += schema_.LinePrefix(f) + f.note + "\n";
          break;
        case HumanForm::Verdict: {
          const uint64_t problems = values_.Count(f.field);
          out += "  ";
          out += problems == 0 ? std::string(f.note)
                               : std::to_string(problems) + (problems == 1 ? " problem" : " problems");
          out += "\n";
          break;
        }
      }
    }
    return out;
  }

 private:
  // A value as a person reads it: what ends the field's line, and the lines under it.
  struct HumanValue {
    std::string line;
    std::string more;
  };

  bool Has(const ReportField& f) const noexcept {
    if (f.source != FieldSource::Read) return values_.Has(f.field);
    switch (f.field) {
      case Field::Header: return records_.binary;
      case Field::FileBytes: return !IsValidUtf8(file_);
      case Field::DefaultColor: return records_.hasDefaultColor;
      default: return true;
    }
  }

  // The value of a text field of the read.
  std::string Text(Field field) const {
    switch (field) {
      case Field::File: return file_;
      case Field::Form: return records_.binary ? "binary" : "text";
      case Field::Header: return PrintableHeader(records_.header);
      case Field::ColorFormat: return ColorFormatName(records_.colorFormat);
      default: return {};
    }
  }

  // The read's only flag is whether it was complete.
  bool Flag(const ReportField& f) const noexcept {
    return f.source == FieldSource::Read ? records_.complete : values_.Flag(f.field);
  }
  bool Flagged(const ReportField& f) const noexcept { return Has(f) && Flag(f) == f.flagged; }

  // The notes of flags that end the line of f, in the schema's order.
  std::string Notes(const ReportField& f) const {
    std::string notes;
    for (const ReportField& n : schema_.fields)
      if (n.human == HumanForm::NoteIfFlagged && n.noteOn == f.field && Flagged(n)) notes += std::string(" ") + n.note;
    return notes;
  }

  // The JSON value of a field that has one.
  std::string JsonValue(const ReportField& f) const {
    const analysis::Measures& m = values_.Measured();
    switch (f.type) {
      case FieldType::Text: return JsonString(Text(f.field));
      case FieldType::Bytes: return JsonBytes(file_);
      case FieldType::Count: return std::to_string(values_.Count(f.field));
      case FieldType::Flag: return JsonBool(Flag(f));
      case FieldType::Number:
      case FieldType::Tolerance: return JsonNumber(values_.Number(f.field));
      case FieldType::Box:
        return "{\"min\": " + JsonFloatTriple(m.minimum) + ", \"max\": " + JsonFloatTriple(m.maximum) + "}";
      case FieldType::Texts: return JsonStrings(read_.Warnings());
      case FieldType::Solids: {
        std::string out = "[";
        for (size_t i = 0; i < records_.solids.size(); ++i) {
          if (i) out += ", ";
          out += "{" + JsonTextMember("name", records_.solids[i].name) +
                 ", \"facets\": " + std::to_string(records_.solids[i].count) + "}";
        }
        return out + "]";
      }
      case FieldType::Color: {
        const std::array<int32_t, 4>& c = records_.defaultColor;
        return "[" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ", " +
               std::to_string(c[3]) + "]";
      }
      case FieldType::Examples: {
        std::string out = "[";
        for (size_t k = 0; k < analysis::kProblemKinds; ++k) {
          const Problem kind = static_cast<Problem>(k);
          for (uint64_t facet : values_.Examples(kind)) {
            if (out.size() > 1) out += ", ";
            out += "{\"kind\": " + JsonString(analysis::ProblemName(kind)) + ", \"facet\": " + std::to_string(facet) +
                   places_.Json(facet) + "}";
          }
        }
        return out + "]";
      }
      case FieldType::Point: return JsonTriple(values_.Triple(f.field));
      case FieldType::Matrix:
        return "[" + JsonTriple(values_.Triple(f.field, 0)) + ", " + JsonTriple(values_.Triple(f.field, 1)) + ", " +
               JsonTriple(values_.Triple(f.field, 2)) + "]";
    }
    return "null";
  }

  // The value of a field with a line of its own, that has one.
  HumanValue Value(const ReportField& f) const {
    const analysis::Measures& m = values_.Measured();
    switch (f.type) {
      case FieldType::Text: {
        const std::string text = Text(f.field);
        return {f.quoted ? "\"" + text + "\"" : TerminalText(text), {}};
      }
      case FieldType::Count: return {std::to_string(values_.Count(f.field)), {}};
      case FieldType::Number: return {PlainNumber(values_.Number(f.field)), {}};
      case FieldType::Tolerance: return {"--tolerance " + PlainNumber(values_.Number(f.field)), {}};
      case FieldType::Box:
        return {"min " + PlainFloatTriple(m.minimum),
                std::string(schema_.LinePrefix(f).size(), ' ') + "max " + PlainFloatTriple(m.maximum) + "\n"};
      case FieldType::Solids: {
        std::string more;
        for (const ZevastlSolid& solid : records_.solids)
          more += "    " + TerminalQuoted(solid.name) + ": " + std::to_string(solid.count) +
                  (solid.count == 1 ? " facet\n" : " facets\n");
        return {std::to_string(records_.solids.size()), more};
      }
      case FieldType::Color: {
        const std::array<int32_t, 4>& c = records_.defaultColor;
        return {std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + " " +
                    std::to_string(c[3]),
                {}};
      }
      case FieldType::Point: return {PlainTriple(values_.Triple(f.field)), {}};
      case FieldType::Matrix: {
        const std::string indent(schema_.LinePrefix(f).size(), ' ');
        return {PlainTriple(values_.Triple(f.field, 0)), indent + PlainTriple(values_.Triple(f.field, 1)) + "\n" +
                                                          indent + PlainTriple(values_.Triple(f.field, 2)) + "\n"};
      }
      case FieldType::Flag:
      case FieldType::Bytes:
      case FieldType::Texts:
      case FieldType::Examples: break;
    }
    return {};
  }

  // The examples of a kind after its count: "   facet F (byte B)", "   facets F (line L), G (line M)",
  // and ", ..." when the count has more than its examples.
  std::string Examples(Problem kind, uint64_t count) const {
    const std::span<const uint64_t> examples = values_.Examples(kind);
    std::string out;
    for (size_t i = 0; i < examples.size(); ++i) {
      out += i ? ", " : examples.size() == 1 ? "   facet " : "   facets ";
      out += std::to_string(examples[i]) + places_.Human(examples[i]);
    }
    if (count > examples.size() && !examples.empty()) out += ", ...";
    return out;
  }

  const ReportSchema& schema_;
  const std::string& file_;
  DocumentRead& read_;
  const ZevastlFacetRecords& records_;
  const ReportValues& values_;
  const FacetPlaces places_;
};

}  // namespace

namespace {

// The failure of file on standard error, and with --json its line in the report's place, so that
// there is one line per file in the order of the files.
void FailReport(const std::string& file, const std::string& why, const char* kind,
                const std::vector<std::string>& warnings, const ReportSettings& settings, JobOutput& output) {
  output.Fail(file, why);
  if (!settings.json) return;
  output.out += "{" + JsonTextMember("file", file) + ", \"error\": " + JsonString(why) +
                ", \"error_kind\": " + JsonString(kind) + ", \"warnings\": " + JsonStrings(warnings) + "}\n";
}

}  // namespace

bool ReadForReport(PluginHost& host, const std::string& file, const ReportSettings& settings, DocumentRead& read,
                   JobOutput& output) {
  std::string why;
  if (read.Read(host, file, true, settings.threads, why)) return true;
  FailReport(file, why, ReadFailureKind(read.Failure()), read.Warnings(), settings, output);
  return false;
}

analysis::Options ExaminationOptions(unsigned threads, DocumentRead& read) {
  analysis::Options options;
  options.threads = threads;
  if (Progress* progress = read.ProgressLine()) {
    progress->Stage("examining");
    options.permille = progress->Permille();
  }
  return options;
}

std::string ReportText(const ReportSchema& schema, bool json, const std::string& file, DocumentRead& read,
                       const ReportValues& values) {
  const Report report(schema, file, read, values);
  return json ? report.Json() : report.Human();
}

uint64_t ReportProblems(const ReportSchema& schema, const ReportValues& values) noexcept {
  uint64_t problems = 0;
  for (const ReportField& f : schema.fields) problems += values.ProblemsIn(f);
  return problems;
}

const uint8_t* ExaminedRecords(const ZevastlFacetRecords& records, double tolerance, std::vector<uint8_t>& storage) {
  if (!(tolerance > 0)) return records.data;
  storage.assign(records.data, records.data + records.count * ZEVASTLFormat::kRecordSize);
  analysis::Weld(storage.data(), records.count, tolerance);
  return storage.data();
}

int RunReports(PluginHost& host, const std::vector<std::string>& args, const Command<ReportArguments>& command,
               FileReport report) {
  ReportArguments arguments;
  if (const std::optional<int> done = TakeArguments(command, args, arguments)) return *done;
  const std::vector<std::string>& operands = arguments.operands;
  if (operands.empty()) return UsageError(std::string(command.doc.name) + " needs at least one file", command.doc.name);
  if (std::count(operands.begin(), operands.end(), "-") > 1)
    return UsageError("standard input (-) can be read only once", command.doc.name);
  host.CheckKeywordsStrictly(arguments.strict);

  const std::vector<Input> inputs = ExpandInputs(operands);
  const unsigned jobs = arguments.jobs ? arguments.jobs : DefaultJobs();
  ReportSettings settings;
  settings.json = arguments.json;
  settings.tolerance = arguments.tolerance;
  // The threads go to the files first; what is left over reads and examines each file.
  settings.threads = ThreadsPerFile(arguments.threads.value_or(0), std::min<unsigned>(jobs, unsigned(inputs.size())));
  return RunJobs(inputs.size(), jobs, [&](size_t i, JobOutput& output) {
    const Input& input = inputs[i];
    if (!input.error.empty())
      return FailReport(input.path, input.error, ReadFailureKind(ReadFailure::System), {}, settings, output);
    // The events of this file's read name the file, so that lines of several files can be told apart.
    const zevahost::EventCapture diagnostics(
        [&](const zevahost::CapturedEvent& event) { output.err += DiagnosticLine(input.path, event); });
    // A failure after the read: the read's warnings are on standard error already.
    try {
      report(host, input.path, settings, output);
    } catch (const std::bad_alloc&) {
      FailReport(input.path, "not enough memory to examine it", ReadFailureKind(ReadFailure::Memory), {}, settings,
                 output);
    } catch (const std::exception& error) {
      FailReport(input.path, std::string("cannot be examined: ") + error.what(),
                 ReadFailureKind(ReadFailure::Content), {}, settings, output);
    }
  });
}

}  // namespace zevastl
