// The fields of the two reports on a mesh, info (what a file holds) and check (whether its mesh is
// fit to print): their order, their JSON keys, how each reads to a person, and which of them count
// problems. The tool's human and JSON output and the Python module iterate these tables instead of
// naming the fields themselves, so that all of them say the same things in the same order.
#pragma once

#include "AnalysisMass.h"
#include "ZevastlAnalysis.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zevastl::analysis {

// Every field of either report.
enum class Field : uint8_t {
  File,
  FileBytes,
  Form,
  Header,
  Facets,
  Vertices,
  Warnings,
  Complete,
  Empty,
  Solids,
  ColorFormat,
  DefaultColor,
  DifferentColors,
  ColoredFacets,
  BoundingBox,
  Area,
  Closed,
  Volume,
  ClosesWithTolerance,
  CenterOfMass,
  Inertia,
  DegenerateFacets,
  NonfiniteFacets,
  ZeroNormals,
  FlippedNormals,
  DuplicateFacets,
  BoundaryEdges,
  NonmanifoldEdges,
  InconsistentEdges,
  Parts,
  InsideOut,
  Problems,
  Examples,
};

// What a field's value is, and so how JSON writes it and how a person reads it.
enum class FieldType : uint8_t {
  // a string; JSON writes it as valid UTF-8 (U+FFFD for each sequence of bytes that is not), a
  // person reads it with control characters escaped
  Text,
  Bytes,   // the bytes of a Text field that is not valid UTF-8: JSON writes their base64
  Count,   // an unsigned integer
  Flag,    // true or false
  Number,  // a double; JSON writes null when it is not finite, a person reads 10 significant digits
  // {"min": [x, y, z], "max": [x, y, z]}; a person reads "min x y z", then "max x y z" on a line of
  // its own under it. The values are floats of the records, so both write each in the shortest form
  // that reads back to the same float.
  Box,
  Texts,  // a list of strings
  // a list of {"name": text, "facets": count}, with "name_bytes" after "name" as for a Bytes
  // field when the name is not valid UTF-8; a person reads their number, then a line
  // '    "NAME": N facets' ("1 facet") for each, NAME with '"', '\' and control characters escaped
  Solids,
  Color,  // [r, g, b, a]; a person reads "r g b a"
  // a list of {"kind": ProblemName, "facet": index, then "byte" (binary) or "line" (text, null
  // when not found)}; a person reads them after the count of their kind: "   facet F (byte B)" or
  // "   facets F (line L), G (line L)", and ", ..." when the count has more than its examples
  Examples,
  Point,   // [x, y, z]; a person reads "x y z"
  // [[xx, xy, xz], [yx, yy, yz], [zx, zy, zz]]; a person reads the first row, then each other row
  // on a line of its own under it
  Matrix,
  // a double, the tolerance of ZevastlClosing.h; JSON writes it as a Number, a person reads
  // "--tolerance T" with T as a Number
  Tolerance,
};

// Who has a field's value.
enum class FieldSource : uint8_t {
  Read,      // the host, from the read that gave the records
  Measures,  // Measures: Examine's for info, the measures of Check's report for check
  Colors,    // CountColors
  Check,     // Check
  Mass,      // MassPropertiesOf, for a closed mesh
};

// How a field reads in human output. A line is the field's LinePrefix, then the value.
enum class HumanForm : uint8_t {
  Heading,         // the report's first line: the value alone, not indented
  Hidden,          // in JSON only
  Line,            // a line of its own; without a value, one that says the note, or none when it has no note
  LineUnlessZero,  // a count: a line only when it is not zero, followed by the examples of its kind
  LineIfFlagged,   // a flag: a line that says the note when the flag is flagged, none otherwise
  NoteIfFlagged,   // a flag: when flagged, a space and the note end the line of the field noteOn
  Verdict,         // the count of problems: a line that says the note when zero, else "N problem(s)"
};

struct ReportField {
  Field field;
  const char* key;  // in JSON
  FieldType type;
  FieldSource source;
  HumanForm human;
  const char* label = nullptr;  // in human output, before the colon; null when the field has no line of its own
  const char* note = nullptr;   // the fixed human text that the human form speaks of
  bool quoted = false;          // human output writes the text in double quotes
  bool flagged = true;          // the value of a flag that its note tells of
  Field noteOn = Field::File;   // the field whose line a NoteIfFlagged note ends
  // JSON leaves the key out when there is no value (the header of a text file), rather than
  // writing null.
  bool omitWhenAbsent = false;
  // Counted in the report's problems: a count by its value, a flag by one when flagged.
  bool problem = false;
  // A count of one kind of problem, whose examples go with it.
  std::optional<Problem> kind = std::nullopt;
};

struct ReportSchema {
  const char* command;  // "info", "check"
  std::span<const ReportField> fields;  // in report order
  // Human lines are indented by two spaces, and their label, colon and padding take this many
  // characters (at least one space after the colon).
  size_t labelWidth;

  // The field of this report, or null when the report has no such field.
  const ReportField* Find(Field field) const noexcept;
  // What a human line of the field starts with: the indent, the label and colon, the padding.
  std::string LinePrefix(const ReportField& field) const;
};

const ReportSchema& InfoSchema() noexcept;
const ReportSchema& CheckSchema() noexcept;

// The words for a type and a source ("text", "count", ...; "read", "measures", ...), for hosts
// that hand the schema on (the Python module).
const char* FieldTypeName(FieldType type) noexcept;
const char* FieldSourceName(FieldSource source) noexcept;

// The values the examination gives the fields whose source is not Read, over results the caller
// keeps alive.
class ReportValues {
 public:
  explicit ReportValues(const Measures& measures) noexcept;  // the fields of Measures only
  // info's; mass, when not null, the mass properties of a closed mesh.
  ReportValues(const Measures& measures, const ColorCounts& colors, const MassProperties* mass = nullptr) noexcept;
  // check's; readComplete says whether the read that gave the records was complete, which the
  // report's problems count.
  ReportValues(const CheckReport& report, bool readComplete) noexcept;

  // Whether there is a value for the field: not for a field of the read (except a check's
  // Complete) or of results not given, nor for the box of a mesh without finite vertices, the
  // volume of one that is not closed, or the centre and inertia of one without a defined mass.
  bool Has(Field field) const noexcept;
  // The value of a field of its type, when Has(field); otherwise 0, false or 0.0.
  uint64_t Count(Field field) const noexcept;
  bool Flag(Field field) const noexcept;
  double Number(Field field) const noexcept;
  // The tolerance that would close the mesh (ClosingTolerance), for the field ClosesWithTolerance;
  // nothing by default.
  void SetClosingTolerance(std::optional<double> tolerance) noexcept { closing_ = tolerance; }
  // The measures, whose minimum and maximum are the box.
  const Measures& Measured() const noexcept { return *measures_; }
  // The centre of mass (Point) or a row of the inertia (Matrix, row 0 to 2), when Has(field).
  std::array<double, 3> Triple(Field field, size_t row = 0) const noexcept;
  // The examples of a kind, ascending; none without a check report.
  std::span<const uint64_t> Examples(Problem kind) const noexcept;
  // The problems a field of the check counts: a count's value, or one for a flag that is flagged.
  uint64_t ProblemsIn(const ReportField& field) const noexcept;

 private:
  const Measures* measures_;
  const ColorCounts* colors_ = nullptr;
  const CheckReport* report_ = nullptr;
  const MassProperties* mass_ = nullptr;
  bool readComplete_ = true;
  std::optional<double> closing_;
};

}  // namespace zevastl::analysis
