// What a text read without the stringent check makes of a facet that the facet read could not
// take, or after which something stands that neither starts a facet nor ends the solid: which
// facet is there, what was wrong with it, and where the read goes on.
#pragma once

#include "ZEVASTLFormat.h"
#include "ZEVASTLTextPosition.h"

#include <cstdint>
#include <vector>

class ZEVADefaultTxtBuffer;
class ZEVASTLFacetReader;

// The facet read (ZEVASTLFacetReader) takes each keyword by its length and never looks back; this
// looks at the facet again, token by token, only when that read failed or left something behind.
// A facet whose only fault is its normal is kept with the normal (0, 0, 0); a fourth vertex, and
// words after "endloop" or "endfacet" on the keyword's line, are passed over; any other fault
// (a vertex that is not three numbers, a missing or misspelt keyword) drops the facet, and the
// read goes on at the next token that starts with "facet", "endsolid" or "solid". Keywords are
// compared ASCII case ignored, and one of the right length is taken as it is (as the facet read
// takes it). Both operations move the buffer and throw ZEVAException when the file cannot be
// read, std::bad_alloc when memory runs out.
class ZEVASTLFacetRecovery {
 public:
  enum class Verdict : uint8_t {
    kKept,     // the facet stands; the buffer is at the token after it (and after words passed over)
    kSkipped,  // the facet is dropped; the buffer is where the read goes on
    kEnded,    // the data end inside the facet, or after it with nothing the read could go on with
  };
  struct Outcome {
    Verdict verdict = Verdict::kSkipped;
    // kKept after AfterFailedRead: the facet, its normal (0, 0, 0) as the file's could not be read.
    bool zeroNormal = false;
    double values[ZEVASTLFormat::kRecordFloats] = {};
    // What was wrong, in file order; what made a kEnded facet end is its last problem.
    std::vector<ZEVASTLTextProblem> problems;
  };

  ZEVASTLFacetRecovery(ZEVADefaultTxtBuffer& text, ZEVASTLFacetReader& reader) : text_(text), reader_(reader) {}

  // The facet read of the facet whose "facet" keyword stands at facetAt failed, with the reader's
  // last problem, which is the outcome's first. kKept only for a fault of the normal, with the
  // facet in values.
  Outcome AfterFailedRead(uint64_t facetAt);
  // The facet read took the facet at facetAt, which the caller keeps; the facet is read again to
  // its third vertex and from there token by token. kKept: the caller's facet stands (values are
  // not filled); kSkipped: the caller drops it.
  Outcome AfterTakenFacet(uint64_t facetAt);

  // Skips tokens up to the next one that starts with "facet", "endsolid" or "solid", or with
  // which the data end inside one of them, or to the end of the data.
  static void FindNextFacet(ZEVADefaultTxtBuffer& text);

 private:
  // From the third vertex's numbers to the token after "endfacet".
  void ReadEnd(Outcome& outcome);
  void Skip(Outcome& outcome);
  void End(Outcome& outcome, uint64_t at);

  ZEVADefaultTxtBuffer& text_;
  ZEVASTLFacetReader& reader_;
};
