// The report schema: the fields of info and check as the tool and the Python module write them,
// and the examination's values for them, taken from real results.
#include "ZevastlReport.h"

#include "ZevastlAnalysis.h"

#include "ZEVASTLFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using zevastl::analysis::CheckReport;
using zevastl::analysis::CheckSchema;
using zevastl::analysis::ColorCounts;
using zevastl::analysis::Field;
using zevastl::analysis::FieldSource;
using zevastl::analysis::FieldType;
using zevastl::analysis::HumanForm;
using zevastl::analysis::InfoSchema;
using zevastl::analysis::Measures;
using zevastl::analysis::Problem;
using zevastl::analysis::ReportField;
using zevastl::analysis::ReportSchema;
using zevastl::analysis::ReportValues;

// Keeps the order of schema.fields, so comparing the result with a list checks which keys exist
// and also their order.
std::vector<std::string> Keys(const ReportSchema& schema) {
  std::vector<std::string> keys;
  for (const ReportField& f : schema.fields) keys.push_back(f.key);
  return keys;
}

// The field must be in the schema, since a reference cannot stand for a missing entry. It returns
// the schema's own entry and not a copy, which is what lets a test compare its address with a
// position in fields.
const ReportField& FieldOf(const ReportSchema& schema, Field field) {
  const ReportField* found = schema.Find(field);
  EXPECT_NE(found, nullptr);
  return *found;
}

// Vector equality fails on a missing key, an extra one or two that changed places, so adding or
// moving a field in a schema means changing the list here too.
TEST(ZevastlReportTest, KeysAreThoseOfTheToolsJsonInItsOrder) {
  EXPECT_EQ(Keys(InfoSchema()),
            (std::vector<std::string>{"file", "file_bytes", "form", "header", "facets", "vertices", "warnings",
                                      "complete", "solids", "color_format", "default_color", "different_colors",
                                      "colored_facets", "bbox", "area", "closed", "volume",
                                      "closes_with_tolerance", "center_of_mass", "inertia"}));
  EXPECT_EQ(Keys(CheckSchema()),
            (std::vector<std::string>{"file", "file_bytes", "form", "facets", "warnings", "complete", "empty",
                                      "degenerate_facets",
                                      "nonfinite_facets", "zero_normals", "flipped_normals", "duplicate_facets",
                                      "boundary_edges", "nonmanifold_edges", "inconsistent_edges", "parts", "closed",
                                      "volume", "closes_with_tolerance", "inside_out", "problems", "examples"}));
  EXPECT_STREQ(InfoSchema().command, "info");
  EXPECT_STREQ(CheckSchema().command, "check");
}

TEST(ZevastlReportTest, HumanLinesReadAsTheToolWritesThem) {
  struct Line {
    const ReportSchema& schema;
    Field field;
    std::string prefix;
  };
  // Within one report the prefixes share one length, so that the values line up: 20 characters for
  // info and 22 for check. In check, "non-manifold edges:" takes 19 after the two leading spaces
  // and so leaves one space before its value.
  const Line lines[] = {
      {.schema = InfoSchema(), .field = Field::Form, .prefix = "  form:             "},
      {.schema = InfoSchema(), .field = Field::ColoredFacets, .prefix = "  colored facets:   "},
      {.schema = InfoSchema(), .field = Field::BoundingBox, .prefix = "  bounding box:     "},
      {.schema = InfoSchema(), .field = Field::Area, .prefix = "  surface area:     "},
      {.schema = CheckSchema(), .field = Field::Form, .prefix = "  form:               "},
      {.schema = CheckSchema(), .field = Field::Complete, .prefix = "  incomplete read:    "},
      {.schema = CheckSchema(), .field = Field::DegenerateFacets, .prefix = "  degenerate facets:  "},
      {.schema = CheckSchema(), .field = Field::NonfiniteFacets, .prefix = "  non-finite facets:  "},
      {.schema = CheckSchema(), .field = Field::NonmanifoldEdges, .prefix = "  non-manifold edges: "},
      {.schema = CheckSchema(), .field = Field::Parts, .prefix = "  parts:              "},
      {.schema = CheckSchema(), .field = Field::InsideOut, .prefix = "  inside out:         "},
      {.schema = CheckSchema(), .field = Field::Empty, .prefix = "  empty:              "},
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(std::string(line.schema.command) + " " + line.prefix);
    EXPECT_EQ(line.schema.LinePrefix(FieldOf(line.schema, line.field)), line.prefix);
  }
  // The fixed texts of the two reports.
  EXPECT_STREQ(FieldOf(InfoSchema(), Field::Volume).note, "not a closed mesh");
  // The notes belong to the schema and not to the field: Volume has a text in info and none in
  // check, and Complete stands in parentheses in info but bare in check.
  EXPECT_EQ(FieldOf(CheckSchema(), Field::Volume).note, nullptr);
  EXPECT_STREQ(FieldOf(InfoSchema(), Field::DefaultColor).note, "none");
  EXPECT_STREQ(FieldOf(InfoSchema(), Field::Complete).note, "(the read dropped a facet)");
  EXPECT_STREQ(FieldOf(InfoSchema(), Field::DifferentColors).note, "(colors differ)");
  EXPECT_STREQ(FieldOf(CheckSchema(), Field::Complete).note, "the read dropped a facet");
  EXPECT_STREQ(FieldOf(CheckSchema(), Field::InsideOut).note, "the facets face inwards (negative volume)");
  EXPECT_STREQ(FieldOf(CheckSchema(), Field::Problems).note, "ok");
  EXPECT_STREQ(FieldOf(CheckSchema(), Field::Empty).note, "the mesh has no facets");
  // The bytes of a name that is not UTF-8 only where there are such bytes, and never for a person.
  for (const ReportSchema* schema : {&InfoSchema(), &CheckSchema()}) {
    const ReportField& bytes = FieldOf(*schema, Field::FileBytes);
    EXPECT_EQ(bytes.type, FieldType::Bytes);
    EXPECT_TRUE(bytes.omitWhenAbsent);
    EXPECT_EQ(bytes.human, HumanForm::Hidden);
    // Compares addresses, so it holds only if Find returned the very entry at index 1; an equal
    // entry elsewhere would not do.
    EXPECT_EQ(&bytes, &schema->fields[1]) << "right after the file";
  }
  EXPECT_TRUE(FieldOf(InfoSchema(), Field::Header).quoted);
  EXPECT_TRUE(FieldOf(InfoSchema(), Field::Header).omitWhenAbsent);
}

// These are the rules a new field must keep in either schema. They tie the human form, label,
// note, type and source of an entry to one another, which the types alone do not enforce.
TEST(ZevastlReportTest, EachReportIsWellFormed) {
  for (const ReportSchema* schema : {&InfoSchema(), &CheckSchema()}) {
    SCOPED_TRACE(schema->command);
    // The sets find repeats: insert(...).second is false when the value is already there. They
    // start empty for each schema, so info and check may share keys and labels.
    std::set<std::string> keys, labels;
    std::set<Field> fields;
    for (const ReportField& f : schema->fields) {
      SCOPED_TRACE(f.key);
      EXPECT_TRUE(keys.insert(f.key).second) << "key twice";
      EXPECT_TRUE(fields.insert(f.field).second) << "field twice";
      // With the fields unique, looking up an entry's own field must lead back to that same entry.
      EXPECT_EQ(schema->Find(f.field), &f);
      // These three forms write a line of their own and need a label. The other forms must have a
      // null label, because the comparison below works in both directions.
      const bool ownLine = f.human == HumanForm::Line || f.human == HumanForm::LineUnlessZero ||
                           f.human == HumanForm::LineIfFlagged;
      EXPECT_EQ(f.label != nullptr, ownLine);
      if (f.label) {
        EXPECT_TRUE(labels.insert(f.label).second) << "label twice";
        // The label plus its colon must be strictly shorter than the width, which leaves a column
        // for the space. A label of 18 letters takes 19 with the colon and so needs a width of at
        // least 20.
        EXPECT_LT(std::string(f.label).size() + 1, schema->labelWidth) << "no room for the colon and a space";
      }
      // A form that depends on a flag prints its note when the flag calls for it, so it needs both
      // a Flag type and a text.
      if (f.human == HumanForm::LineIfFlagged || f.human == HumanForm::NoteIfFlagged) {
        EXPECT_EQ(f.type, FieldType::Flag);
        EXPECT_NE(f.note, nullptr);
      }
      if (f.human == HumanForm::NoteIfFlagged) {
        // noteOn names the field whose line this note is added to. That field must be in the same
        // schema and have a label, or there would be no line to end.
        const ReportField* line = schema->Find(f.noteOn);
        // An assertion and not an expectation, because the next line reads through the pointer.
        ASSERT_NE(line, nullptr);
        EXPECT_NE(line->label, nullptr) << "a note ends a line that is not written";
      }
      if (f.omitWhenAbsent) {
        // Only values that come from the read may be left out when absent; fields from the other
        // sources must stay in the output even without a value.
        EXPECT_EQ(f.source, FieldSource::Read);
      }
    }
    EXPECT_EQ(schema->fields.front().human, HumanForm::Heading);
  }
  // Find gives null for a field the schema does not have: Problems belongs to check alone and
  // Header to info alone.
  EXPECT_EQ(InfoSchema().Find(Field::Problems), nullptr);
  EXPECT_EQ(CheckSchema().Find(Field::Header), nullptr);
}

TEST(ZevastlReportTest, EachKindOfProblemHasOneCountNamedLikeItsExamples) {
  // Turning an index into a Problem relies on the kinds being numbered from 0 without gaps up to
  // kProblemKinds.
  for (size_t k = 0; k < zevastl::analysis::kProblemKinds; ++k) {
    const Problem kind = static_cast<Problem>(k);
    SCOPED_TRACE(zevastl::analysis::ProblemName(kind));
    std::vector<const ReportField*> counts;
    // The kind is optional, and an empty optional never equals a value, so fields without a kind
    // drop out here.
    for (const ReportField& f : CheckSchema().fields)
      if (f.kind == kind) counts.push_back(&f);
    // Stops the test unless there is exactly one, since the lines below read counts[0].
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_TRUE(counts[0]->problem);
    EXPECT_EQ(counts[0]->type, FieldType::Count);
    EXPECT_EQ(counts[0]->human, HumanForm::LineUnlessZero);
    // The count's key is the plural of the kind its examples name.
    EXPECT_EQ(std::string(counts[0]->key), std::string(zevastl::analysis::ProblemName(kind)) + "s");
  }
  for (const ReportField& f : InfoSchema().fields) {
    // Info only describes the mesh: none of its fields may count as a problem or carry a kind.
    EXPECT_FALSE(f.problem) << f.key;
    EXPECT_FALSE(f.kind.has_value()) << f.key;
  }
}

TEST(ZevastlReportTest, TypesAndSourcesHaveDistinctNames) {
  std::set<std::string> types, sources;
  // The loop sees only the types listed here, so a new FieldType has to be added by hand to be
  // covered. Two types that share a name make the second insert return false.
  for (auto type : {FieldType::Text, FieldType::Bytes, FieldType::Count, FieldType::Flag, FieldType::Number,
                    FieldType::Box, FieldType::Texts, FieldType::Solids, FieldType::Color, FieldType::Examples,
                    FieldType::Point, FieldType::Matrix})
    EXPECT_TRUE(types.insert(zevastl::analysis::FieldTypeName(type)).second);
  for (auto source :
       {FieldSource::Read, FieldSource::Measures, FieldSource::Colors, FieldSource::Check, FieldSource::Mass})
    EXPECT_TRUE(sources.insert(zevastl::analysis::FieldSourceName(source)).second);
  // The sum is zero only if neither set holds "unknown", so none of the listed values may go by
  // that name.
  EXPECT_EQ(types.count("unknown") + sources.count("unknown"), 0u);
}

// Meshes on the tetrahedron with corners o, x, y, z: four facets, outward and counter-clockwise.
struct P {
  float x, y, z;
};
// One facet: the stored normal n, then the corners v in winding order. The two are independent,
// which lets a fixture give a facet a normal that disagrees with its corners.
struct Tri {
  P n;
  P v[3];
};
using Mesh = std::vector<Tri>;

constexpr P kO{0, 0, 0}, kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

// The stored normals agree with the winding. For the first facet, (kY - kO) x (kX - kO) = (0,1,0)
// x (1,0,0) = (0,0,-1). The last normal, (1,1,1), has the right direction but is not scaled to
// length 1. Cases() changes facets by index, so their order matters.
Mesh Tetrahedron() {
  return {
      {{0, 0, -1}, {kO, kY, kX}},
      {{0, -1, 0}, {kO, kX, kZ}},
      {{-1, 0, 0}, {kO, kZ, kY}},
      {{1, 1, 1}, {kX, kY, kZ}},
  };
}

// Swapping two corners turns the winding round, and negating the normal keeps it in agreement with
// the new winding. The surface stays closed and consistent, and only its signed volume changes,
// from 1/6 to -1/6. The mesh is taken by value, so the caller's own is untouched.
Mesh Reversed(Mesh mesh) {
  for (Tri& t : mesh) {
    std::swap(t.v[1], t.v[2]);
    t.n = {-t.n.x, -t.n.y, -t.n.z};
  }
  return mesh;
}

// Packs the mesh into the consecutive records that the analysis functions read. An empty mesh
// gives an empty vector, which the callers pass on with a count of 0.
std::vector<uint8_t> Records(const Mesh& mesh) {
  std::vector<uint8_t> bytes(mesh.size() * ZEVASTLFormat::kRecordSize);
  for (size_t i = 0; i < mesh.size(); ++i) {
    ZEVASTLFormat::Record r{};
    const Tri& t = mesh[i];
    // The normal goes first and the corners follow, giving twelve floats: for k = 2 the corner
    // v[1] lands in values[6] to values[8].
    const P all[4] = {t.n, t.v[0], t.v[1], t.v[2]};
    for (int k = 0; k < 4; ++k) {
      r.values[3 * k] = all[k].x;
      r.values[3 * k + 1] = all[k].y;
      r.values[3 * k + 2] = all[k].z;
    }
    // In the RGB convention, a colour on every other facet and none (bit 15) on the rest.
    r.attribute = i % 2 == 1 ? 0x001F : 0x8000;
    ZEVASTLFormat::StoreRecord(bytes.data() + i * ZEVASTLFormat::kRecordSize, r);
  }
  return bytes;
}

struct Case {
  const char* name;
  Mesh mesh;
};

// The meshes shared by the value tests. Together they must set off every problem field of check at
// least once, or the comparison of the counted keys fails; a new problem field needs a mesh here
// that shows it.
std::vector<Case> Cases() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Mesh open = Tetrahedron();
  // Drops the slanted facet, which leaves its three edges, xy, yz and zx, with one facet each.
  open.pop_back();
  // Every kind of problem at once, and the counts that are not problems.
  Mesh damaged = Tetrahedron();
  // Facets 0 to 3 are the tetrahedron and the ones added follow from 4. The copy is made of facet
  // 0, which the later edits to facets 1 and 2 leave alone, so the two remain equal.
  damaged.push_back(damaged[0]);                               // a duplicate; its edges used three times
  damaged.push_back({{0, 0, 0}, {{5, 5, 5}, {5, 5, 5}, kX}});  // two equal vertices, a zero normal
  damaged.push_back({{0, 0, 1}, {{nan, 0, 0}, kY, kZ}});       // not finite
  damaged[1].n = {0, 1, 0};                                    // flipped
  // Only the corners change places here and the normal stays, unlike in Reversed, so this facet's
  // normal now points against its winding as well.
  std::swap(damaged[2].v[1], damaged[2].v[2]);                 // runs along its edges as its neighbours do
  // Shares no corner with the tetrahedron, which is what makes it a part of its own.
  damaged.push_back({{0, 0, 1}, {{3, 0, 0}, {4, 0, 0}, {3, 1, 0}}});  // a second part
  return {
      {"sound tetrahedron", Tetrahedron()},
      {"inside-out tetrahedron", Reversed(Tetrahedron())},
      {"open tetrahedron", open},
      {"damaged in every way", damaged},
      {"no facet", {}},
  };
}

TEST(ZevastlReportTest, TheProblemFieldsAreExactlyWhatTheCheckCounts) {
  // Filled across all the meshes and both read states, and compared only after the loops, as no
  // single mesh has to show every problem.
  std::set<std::string> counted, notCounted;
  for (const Case& c : Cases()) {
    const std::vector<uint8_t> records = Records(c.mesh);
    const CheckReport report = zevastl::analysis::Check(records.data(), c.mesh.size());
    // The total takes the completeness of the read as an argument, so the same report is tried
    // with both answers.
    for (bool complete : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (complete ? "" : ", read incomplete"));
      const ReportValues values(report, complete);
      uint64_t sum = 0;
      for (const ReportField& f : CheckSchema().fields) {
        const uint64_t problems = values.ProblemsIn(f);
        sum += problems;
        if (!f.problem) {
          EXPECT_EQ(problems, 0u) << f.key;
        }
        if (f.problem && problems > 0) counted.insert(f.key);
        // Problems is the total itself and Facets the size of the mesh, so neither is a finding,
        // and both are left out of this set.
        if (!f.problem && f.type == FieldType::Count && f.field != Field::Problems && f.field != Field::Facets &&
            values.Count(f.field) > 0)
          notCounted.insert(f.key);
      }
      // Adding up the fields one by one must give the report's own total. A problem that is
      // missing from the schema, or counted in two fields, breaks this.
      EXPECT_EQ(sum, report.Problems(complete));
      EXPECT_EQ(values.Count(Field::Problems), report.Problems(complete));
    }
  }
  // Every problem field was seen counting, and the counts that are not problems were seen not to.
  std::set<std::string> problemFields;
  for (const ReportField& f : CheckSchema().fields)
    if (f.problem) problemFields.insert(f.key);
  EXPECT_EQ(counted, problemFields);
  // Zero normals and parts are reported without being held against the mesh: a count above zero in
  // either adds nothing to the total.
  EXPECT_EQ(notCounted, (std::set<std::string>{"zero_normals", "parts"}));
}

TEST(ZevastlReportTest, CheckValuesAreTheReportsOwn) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> records = Records(c.mesh);
    const CheckReport r = zevastl::analysis::Check(records.data(), c.mesh.size());
    const ReportValues values(r, true);
    // Pairs each field with the report member it must come from, so two fields with their sources
    // exchanged would show up wherever the counts differ.
    const std::pair<Field, uint64_t> counts[] = {
        {Field::Facets, c.mesh.size()},
        {Field::DegenerateFacets, r.degenerateFacets},
        {Field::NonfiniteFacets, r.nonfiniteFacets},
        {Field::ZeroNormals, r.zeroNormals},
        {Field::FlippedNormals, r.flippedNormals},
        {Field::DuplicateFacets, r.duplicateFacets},
        {Field::BoundaryEdges, r.boundaryEdges},
        {Field::NonmanifoldEdges, r.nonmanifoldEdges},
        {Field::InconsistentEdges, r.inconsistentEdges},
        {Field::Parts, r.parts},
    };
    for (const auto& [field, expected] : counts) {
      SCOPED_TRACE(FieldOf(CheckSchema(), field).key);
      EXPECT_TRUE(values.Has(field));
      EXPECT_EQ(values.Count(field), expected);
    }
    for (const ReportField& f : CheckSchema().fields) {
      if (f.kind) {
        // Reaches the same number by the other way in, through the kind, which ties the kind in
        // the schema to the right member of the report.
        EXPECT_EQ(values.Count(f.field), r.Count(*f.kind)) << f.key;
      }
    }
    EXPECT_EQ(values.Flag(Field::Closed), r.measures.closed);
    EXPECT_EQ(values.Flag(Field::InsideOut), r.insideOut);
    EXPECT_TRUE(values.Has(Field::Empty));
    EXPECT_EQ(values.Flag(Field::Empty), c.mesh.empty());
    EXPECT_EQ(values.Has(Field::Volume), r.measures.closed);
    // For an open mesh the volume has no value, and Number gives 0.0 instead of whatever was
    // measured. A caller has to ask Has to tell that from a volume of zero.
    EXPECT_EQ(values.Number(Field::Volume), r.measures.closed ? r.measures.volume : 0.0);
    for (size_t k = 0; k < zevastl::analysis::kProblemKinds; ++k) {
      const auto examples = values.Examples(static_cast<Problem>(k));
      EXPECT_EQ(std::vector<uint64_t>(examples.begin(), examples.end()), r.examples[k]);
    }
    // The host's fields are the host's.
    for (const ReportField& f : CheckSchema().fields) {
      // Complete is the exception among the fields of the read, because it was handed to the
      // constructor above.
      if (f.source == FieldSource::Read && f.field != Field::Complete) {
        EXPECT_FALSE(values.Has(f.field)) << f.key;
      }
    }
  }
}

TEST(ZevastlReportTest, InfoValuesAreTheExaminationsOwn) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> records = Records(c.mesh);
    const Measures m = zevastl::analysis::Examine(records.data(), c.mesh.size());
    const ColorCounts colors = zevastl::analysis::CountColors(records.data(), c.mesh.size(), ZEVASTLColorFormatRGB);
    const zevastl::analysis::MassProperties mass =
        zevastl::analysis::MassPropertiesOf(records.data(), c.mesh.size(), m, 1);
    // The mass properties go in only for a closed mesh; a null pointer leaves those fields without
    // a value.
    const ReportValues values(m, colors, m.closed ? &mass : nullptr);
    EXPECT_EQ(values.Count(Field::Facets), c.mesh.size());
    EXPECT_EQ(values.Count(Field::Vertices), m.vertices);
    EXPECT_EQ(values.Count(Field::ColoredFacets), colors.coloredFacets);
    EXPECT_EQ(values.Flag(Field::DifferentColors), colors.differentColors);
    EXPECT_EQ(values.Has(Field::BoundingBox), m.hasBounds);
    EXPECT_EQ(values.Measured().minimum, m.minimum);
    EXPECT_EQ(values.Measured().maximum, m.maximum);
    // Compared exactly, because the value is meant to be handed on unchanged and not worked out
    // again.
    EXPECT_EQ(values.Number(Field::Area), m.area);
    EXPECT_EQ(values.Flag(Field::Closed), m.closed);
    EXPECT_EQ(values.Has(Field::Volume), m.closed);
    if (m.closed) {
      EXPECT_EQ(values.Number(Field::Volume), m.volume);
    }
    // A closed mesh is not enough, as the mass can still be undefined; the center and the inertia
    // appear only when both conditions hold.
    const bool massDefined = m.closed && mass.defined;
    EXPECT_EQ(values.Has(Field::CenterOfMass), massDefined);
    EXPECT_EQ(values.Has(Field::Inertia), massDefined);
    if (massDefined) {
      EXPECT_EQ(values.Triple(Field::CenterOfMass), mass.centerOfMass);
      for (size_t row = 0; row < 3; ++row) EXPECT_EQ(values.Triple(Field::Inertia, row), mass.inertia[row]);
    }
    // Every field of info that is not the host's has a value, but for an absent box, volume or mass.
    for (const ReportField& f : InfoSchema().fields) {
      SCOPED_TRACE(f.key);
      // The closing tolerance is the host's to ask for and set.
      const bool absent = (f.field == Field::BoundingBox && !m.hasBounds) || (f.field == Field::Volume && !m.closed) ||
                          (f.source == FieldSource::Mass && !massDefined) || f.field == Field::ClosesWithTolerance;
      // Checks both directions: a field has a value exactly when it does not come from the read
      // and is not one of the absences above.
      EXPECT_EQ(values.Has(f.field), f.source != FieldSource::Read && !absent);
    }
    // Without colours, the colour fields have no value; check's fields have none either.
    const ReportValues measuresOnly(m);
    EXPECT_FALSE(measuresOnly.Has(Field::ColoredFacets));
    EXPECT_FALSE(measuresOnly.Has(Field::CenterOfMass));
    EXPECT_FALSE(measuresOnly.Has(Field::Problems));
    // Asking for examples without a check report gives an empty range and not an error.
    EXPECT_TRUE(measuresOnly.Examples(Problem::BoundaryEdge).empty());
  }
}

TEST(ZevastlReportTest, InfoValuesOfAColouredClosedMesh) {
  // Every other facet of the fixtures is coloured, so the colour values are not all zeros.
  const Mesh mesh = Tetrahedron();
  const std::vector<uint8_t> records = Records(mesh);
  const ColorCounts colors = zevastl::analysis::CountColors(records.data(), mesh.size(), ZEVASTLColorFormatRGB);
  const Measures m = zevastl::analysis::Examine(records.data(), mesh.size());
  const ReportValues values(m, colors);
  // Records() colours the facets with odd index, so of the four, 1 and 3 count.
  EXPECT_EQ(values.Count(Field::ColoredFacets), 2u);
  // Both coloured facets hold the same colour, so it is the mix with uncoloured ones that makes
  // the colours differ.
  EXPECT_TRUE(values.Flag(Field::DifferentColors));
  EXPECT_TRUE(values.Flag(Field::Closed));
  // The unit corner tetrahedron has volume 1/6, which a double cannot hold exactly, hence the
  // small tolerance.
  EXPECT_NEAR(values.Number(Field::Volume), 1.0 / 6, 1e-15);
}

}  // namespace
