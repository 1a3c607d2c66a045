// The two reports' field tables, and the examination's values for their fields.
#include "ZevastlReport.h"

#include <algorithm>

namespace zevastl::analysis {

namespace {

// Short names for the tables.
using T = FieldType;
using S = FieldSource;
using H = HumanForm;

// Each entry: what the field is, on its first line; how a person reads it, on its second.
// The bytes of a file name that is not valid UTF-8, after its text.
constexpr ReportField kFileBytes{.field = Field::FileBytes, .key = "file_bytes", .type = T::Bytes, .source = S::Read,
                                 .human = H::Hidden, .omitWhenAbsent = true};

// A mesh not closed as read that the weld would close with a small tolerance (ZevastlClosing.h):
// no line, and null, otherwise.
constexpr ReportField kClosesWithTolerance{.field = Field::ClosesWithTolerance, .key = "closes_with_tolerance",
                                           .type = FieldType::Tolerance, .source = FieldSource::Measures,
                                           .human = HumanForm::Line, .label = "closed with"};

// Row order is output order, but a note need not follow the line it ends: DifferentColors stands
// before ColoredFacets, whose line carries its note. Code that prints the table therefore has to
// find notes through noteOn, not append them to the line before. Volume has a note, so a mesh that
// is not closed still gets a volume line here.
constexpr ReportField kInfoFields[] = {
    {.field = Field::File, .key = "file", .type = T::Text, .source = S::Read,
     .human = H::Heading},
    kFileBytes,
    {.field = Field::Form, .key = "form", .type = T::Text, .source = S::Read,
     .human = H::Line, .label = "form"},
    {.field = Field::Header, .key = "header", .type = T::Text, .source = S::Read,
     .human = H::Line, .label = "header", .quoted = true, .omitWhenAbsent = true},
    {.field = Field::Facets, .key = "facets", .type = T::Count, .source = S::Measures,
     .human = H::Line, .label = "facets"},
    {.field = Field::Vertices, .key = "vertices", .type = T::Count, .source = S::Measures,
     .human = H::Line, .label = "vertices"},
    {.field = Field::Warnings, .key = "warnings", .type = T::Texts, .source = S::Read,
     .human = H::Hidden},
    {.field = Field::Complete, .key = "complete", .type = T::Flag, .source = S::Read,
     .human = H::NoteIfFlagged, .note = "(the read dropped a facet)", .flagged = false, .noteOn = Field::Facets},
    {.field = Field::Solids, .key = "solids", .type = T::Solids, .source = S::Read,
     .human = H::Line, .label = "solids"},
    {.field = Field::ColorFormat, .key = "color_format", .type = T::Text, .source = S::Read,
     .human = H::Line, .label = "color format"},
    {.field = Field::DefaultColor, .key = "default_color", .type = T::Color, .source = S::Read,
     .human = H::Line, .label = "default color", .note = "none"},
    {.field = Field::DifferentColors, .key = "different_colors", .type = T::Flag, .source = S::Colors,
     .human = H::NoteIfFlagged, .note = "(colors differ)", .noteOn = Field::ColoredFacets},
    {.field = Field::ColoredFacets, .key = "colored_facets", .type = T::Count, .source = S::Colors,
     .human = H::Line, .label = "colored facets"},
    {.field = Field::BoundingBox, .key = "bbox", .type = T::Box, .source = S::Measures,
     .human = H::Line, .label = "bounding box"},
    {.field = Field::Area, .key = "area", .type = T::Number, .source = S::Measures,
     .human = H::Line, .label = "surface area"},
    {.field = Field::Closed, .key = "closed", .type = T::Flag, .source = S::Measures,
     .human = H::Hidden},
    {.field = Field::Volume, .key = "volume", .type = T::Number, .source = S::Measures,
     .human = H::Line, .label = "volume", .note = "not a closed mesh"},
    kClosesWithTolerance,
    {.field = Field::CenterOfMass, .key = "center_of_mass", .type = T::Point, .source = S::Mass,
     .human = H::Line, .label = "center of mass"},
    {.field = Field::Inertia, .key = "inertia", .type = T::Matrix, .source = S::Mass,
     .human = H::Line, .label = "inertia"},
};

// A count of check, with a line when it is not zero; a count of problems when it has a kind.
constexpr ReportField CheckCount(Field field, const char* key, const char* label, std::optional<Problem> kind) {
  // Both problem and kind come from the one argument, so a count with examples is also a counted
  // problem. With nullopt, as for zero normals and parts, the count still gets its line when not
  // zero, but ProblemsIn gives 0 for it and the mesh can still pass.
  return {.field = field, .key = key, .type = T::Count, .source = S::Check,
          .human = H::LineUnlessZero, .label = label, .problem = kind.has_value(), .kind = kind};
}

// The problem marks here decide what ProblemsIn counts. Complete is flagged when false, unlike
// Empty and InsideOut, so an incomplete read is the state that counts. The Problems row is the
// total itself and carries no problem mark; with one, a sum over the rows would count everything
// twice.
constexpr ReportField kCheckFields[] = {
    {.field = Field::File, .key = "file", .type = T::Text, .source = S::Read,
     .human = H::Heading},
    kFileBytes,
    {.field = Field::Form, .key = "form", .type = T::Text, .source = S::Read,
     .human = H::Line, .label = "form"},
    {.field = Field::Facets, .key = "facets", .type = T::Count, .source = S::Measures,
     .human = H::Line, .label = "facets"},
    {.field = Field::Warnings, .key = "warnings", .type = T::Texts, .source = S::Read,
     .human = H::Hidden},
    {.field = Field::Complete, .key = "complete", .type = T::Flag, .source = S::Read,
     .human = H::LineIfFlagged, .label = "incomplete read", .note = "the read dropped a facet", .flagged = false,
     .problem = true},
    // Nothing to print is not a mesh fit to print.
    {.field = Field::Empty, .key = "empty", .type = T::Flag, .source = S::Check,
     .human = H::LineIfFlagged, .label = "empty", .note = "the mesh has no facets", .problem = true},
    CheckCount(Field::DegenerateFacets, "degenerate_facets", "degenerate facets", Problem::DegenerateFacet),
    CheckCount(Field::NonfiniteFacets, "nonfinite_facets", "non-finite facets", Problem::NonfiniteFacet),
    CheckCount(Field::ZeroNormals, "zero_normals", "zero normals", std::nullopt),
    CheckCount(Field::FlippedNormals, "flipped_normals", "flipped normals", Problem::FlippedNormal),
    CheckCount(Field::DuplicateFacets, "duplicate_facets", "duplicate facets", Problem::DuplicateFacet),
    CheckCount(Field::BoundaryEdges, "boundary_edges", "boundary edges", Problem::BoundaryEdge),
    CheckCount(Field::NonmanifoldEdges, "nonmanifold_edges", "non-manifold edges", Problem::NonmanifoldEdge),
    CheckCount(Field::InconsistentEdges, "inconsistent_edges", "inconsistent edges", Problem::InconsistentEdge),
    CheckCount(Field::Parts, "parts", "parts", std::nullopt),
    {.field = Field::Closed, .key = "closed", .type = T::Flag, .source = S::Measures,
     .human = H::Hidden},
    // No note: check says nothing of the volume of a mesh that is not closed.
    {.field = Field::Volume, .key = "volume", .type = T::Number, .source = S::Measures,
     .human = H::Line, .label = "volume"},
    kClosesWithTolerance,
    {.field = Field::InsideOut, .key = "inside_out", .type = T::Flag, .source = S::Check,
     .human = H::LineIfFlagged, .label = "inside out", .note = "the facets face inwards (negative volume)",
     .problem = true},
    {.field = Field::Problems, .key = "problems", .type = T::Count, .source = S::Check,
     .human = H::Verdict, .note = "ok"},
    {.field = Field::Examples, .key = "examples", .type = T::Examples, .source = S::Check,
     .human = H::Hidden},
};

// The longest labels here, such as "center of mass", take 15 characters with their colon, which
// leaves three spaces before the value.
constexpr size_t kInfoLabelWidth = 18;
// An exact fit: "inconsistent edges" and "non-manifold edges" take 19 characters with the colon,
// plus the one space required. A longer label would push its own value out of the column unless
// this grows too.
constexpr size_t kCheckLabelWidth = 20;
constexpr ReportSchema kInfoSchema{"info", kInfoFields, kInfoLabelWidth};
constexpr ReportSchema kCheckSchema{"check", kCheckFields, kCheckLabelWidth};

}  // namespace

// A linear search, because the tables do not follow the order of the Field enumerators and so
// cannot be indexed by them. The result points into the table that fields views, not to a copy.
// Null is an ordinary answer: Header, for one, is not in check's table.
const ReportField* ReportSchema::Find(Field field) const noexcept {
  for (const ReportField& f : fields)
    if (f.field == field) return &f;
  return nullptr;
}

std::string ReportSchema::LinePrefix(const ReportField& field) const {
  // The test for null is needed because a std::string cannot be built from a null pointer;
  // Heading, Hidden and NoteIfFlagged rows leave the label null. Such a row yields just the padded
  // colon.
  std::string label = std::string(field.label ? field.label : "") + ":";
  // The size plus one guarantees a space after the colon and means that resize never cuts a label.
  // In check, "parts:" grows from 6 characters to max(7, 20) = 20, and the indent then makes the
  // prefix 22 long.
  label.resize(std::max(label.size() + 1, labelWidth), ' ');
  return "  " + label;
}

const ReportSchema& InfoSchema() noexcept { return kInfoSchema; }
const ReportSchema& CheckSchema() noexcept { return kCheckSchema; }

const char* FieldTypeName(FieldType type) noexcept {
  // There is no default case, so that a compiler that warns about unhandled enumerators can point
  // here when a type is added.
  switch (type) {
    case FieldType::Text: return "text";
    case FieldType::Bytes: return "bytes";
    case FieldType::Count: return "count";
    case FieldType::Flag: return "flag";
    case FieldType::Number: return "number";
    case FieldType::Box: return "box";
    case FieldType::Texts: return "texts";
    case FieldType::Solids: return "solids";
    case FieldType::Color: return "color";
    case FieldType::Examples: return "examples";
    case FieldType::Point: return "point";
    case FieldType::Matrix: return "matrix";
    case FieldType::Tolerance: return "tolerance";
  }
  // Reached only by a value that matches none of the cases, such as an integer cast to the enum.
  return "unknown";
}

const char* FieldSourceName(FieldSource source) noexcept {
  switch (source) {
    case FieldSource::Read: return "read";
    case FieldSource::Measures: return "measures";
    case FieldSource::Colors: return "colors";
    case FieldSource::Check: return "check";
    case FieldSource::Mass: return "mass";
  }
  return "unknown";
}

// Only the address is kept, so a temporary must not be passed to an object that outlives the call.
// The other result pointers stay null, which is how Has knows that their fields have no value.
ReportValues::ReportValues(const Measures& measures) noexcept : measures_(&measures) {}

ReportValues::ReportValues(const Measures& measures, const ColorCounts& colors, const MassProperties* mass) noexcept
    : measures_(&measures), colors_(&colors), mass_(mass) {}

// The measures are those inside the report, so the report alone has to outlive this object. Colors
// and mass stay null, and their fields are absent.
ReportValues::ReportValues(const CheckReport& report, bool readComplete) noexcept
    : measures_(&report.measures), report_(&report), readComplete_(readComplete) {}

// The one place that decides whether a value exists. Count, Flag, Number and Triple ask it before
// they follow colors_, report_ or mass_, so a case that is loosened here can make them dereference
// null.
bool ReportValues::Has(Field field) const noexcept {
  switch (field) {
    case Field::Facets:
    case Field::Vertices:
    case Field::Area:
    case Field::Closed: return true;
    case Field::BoundingBox: return measures_->hasBounds;
    case Field::Volume: return measures_->closed;
    // This depends only on what SetClosingTolerance was given and not on whether the mesh is
    // closed, so the caller has to leave it unset for a mesh that is closed already.
    case Field::ClosesWithTolerance: return closing_.has_value();
    case Field::CenterOfMass:
    // The null test must come first, as mass_ is optional even for info. Mass properties passed
    // for a mesh that is not closed are still reported as absent.
    case Field::Inertia: return mass_ != nullptr && measures_->closed && mass_->defined;
    case Field::DifferentColors:
    case Field::ColoredFacets: return colors_ != nullptr;
    // Complete needs a report because readComplete_ is merely its default, true, under the other
    // constructors. For info the host must take the value from the read itself.
    case Field::Complete:
    case Field::Empty:
    case Field::DegenerateFacets:
    case Field::NonfiniteFacets:
    case Field::ZeroNormals:
    case Field::FlippedNormals:
    case Field::DuplicateFacets:
    case Field::BoundaryEdges:
    case Field::NonmanifoldEdges:
    case Field::InconsistentEdges:
    case Field::Parts:
    case Field::InsideOut:
    case Field::Problems:
    case Field::Examples: return report_ != nullptr;
    // Fields such as File, Header and Solids end here, and so does any new enumerator until it
    // gets a case above.
    default: return false;
  }
}

uint64_t ReportValues::Count(Field field) const noexcept {
  // A result of 0 can mean either a true zero or no value, so callers that must tell null from
  // zero have to ask Has first.
  if (!Has(field)) return 0;
  switch (field) {
    case Field::Facets: return measures_->facets;
    case Field::Vertices: return measures_->vertices;
    case Field::ColoredFacets: return colors_->coloredFacets;
    case Field::DegenerateFacets: return report_->degenerateFacets;
    case Field::NonfiniteFacets: return report_->nonfiniteFacets;
    case Field::ZeroNormals: return report_->zeroNormals;
    case Field::FlippedNormals: return report_->flippedNormals;
    case Field::DuplicateFacets: return report_->duplicateFacets;
    case Field::BoundaryEdges: return report_->boundaryEdges;
    case Field::NonmanifoldEdges: return report_->nonmanifoldEdges;
    case Field::InconsistentEdges: return report_->inconsistentEdges;
    case Field::Parts: return report_->parts;
    // The total is worked out by the report on each call and not stored here; the read's
    // completeness is passed in because the report's own counts do not hold it.
    case Field::Problems: return report_->Problems(readComplete_);
    default: return 0;
  }
}

bool ReportValues::Flag(Field field) const noexcept {
  // For Complete, false is also the flagged state, so an absent value looks like an incomplete
  // read unless the caller asks Has first.
  if (!Has(field)) return false;
  switch (field) {
    case Field::Closed: return measures_->closed;
    case Field::DifferentColors: return colors_->differentColors;
    case Field::Complete: return readComplete_;
    // Taken from the facet count in the measures, yet Has still requires a check report, so info's
    // values never offer this field.
    case Field::Empty: return measures_->facets == 0;
    case Field::InsideOut: return report_->insideOut;
    default: return false;
  }
}

double ReportValues::Number(Field field) const noexcept {
  if (!Has(field)) return 0.0;
  switch (field) {
    case Field::Area: return measures_->area;
    case Field::Volume: return measures_->volume;
    // The optional may be dereferenced because Has returned true for this field only if closing_
    // holds a value.
    case Field::ClosesWithTolerance: return *closing_;
    default: return 0.0;
  }
}

std::array<double, 3> ReportValues::Triple(Field field, size_t row) const noexcept {
  if (!Has(field)) return {};
  if (field == Field::CenterOfMass) return mass_->centerOfMass;
  // The row matters only for the inertia. A row of 3 or more gives zeros and not a read past the
  // matrix; the center of mass ignores the row.
  if (field == Field::Inertia && row < 3) return mass_->inertia[row];
  return {};
}

std::span<const uint64_t> ReportValues::Examples(Problem kind) const noexcept {
  // Asks for the report directly, since the argument is a Problem and not a Field. The range test
  // keeps an out-of-range kind from indexing past the array.
  if (!report_ || static_cast<size_t>(kind) >= kProblemKinds) return {};
  // The span is a view of the report's own list, so it is valid only as long as the report is
  // alive and unchanged.
  return report_->examples[static_cast<size_t>(kind)];
}

uint64_t ReportValues::ProblemsIn(const ReportField& field) const noexcept {
  // Has matters most for Complete: without a report Flag returns false, which equals its flagged
  // value, and the last line would count a problem that nobody found.
  if (!field.problem || !Has(field.field)) return 0;
  if (field.type == FieldType::Count) return Count(field.field);
  // Comparing with flagged serves both senses of a flag. An incomplete read gives false == false,
  // so 1; a mesh that is not inside out gives false == true, so 0. Every type other than Count is
  // treated as a flag here.
  return Flag(field.field) == field.flagged ? 1 : 0;
}

}  // namespace zevastl::analysis
