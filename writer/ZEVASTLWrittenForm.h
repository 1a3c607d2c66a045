// What the writer puts into every file it makes and no reader needs: the identifying header text,
// the fallback default colour, the solid's name and the literal pieces of a text facet.
#pragma once

#include <cstdint>
#include <string_view>

namespace ZEVASTLWrittenForm {

// Binary header: this text first, then "COLOR=" and the default colour when colours are
// translated, then blanks up to the header size. It holds no letter C or c, so a reader that
// finds no marker in it takes its attribute words as carrying no colour.
inline constexpr std::string_view kHeaderText = "QUORVAL OMNIXEL STL WRITER ";
inline constexpr uint8_t kHeaderFill = ' ';

// The default colour announced when the document has no valid one: red, green, blue, alpha.
inline constexpr uint8_t kFallbackColor[4] = {191, 191, 191, 255};

// Text form: one solid, always with this name; it is closed by the bare end keyword, with no
// name and no line feed after it.
inline constexpr std::string_view kSolidName = "QUORVAL OMNIXEL";
inline constexpr std::string_view kSolidLine = "solid QUORVAL OMNIXEL\n";

// A text facet is these pieces with the normal and the three vertices in between; the blank
// after "normal" and after "vertex" belongs to the literal, not to the numbers.
inline constexpr std::string_view kFacetNormal = "\tfacet normal ";
inline constexpr std::string_view kOuterLoopFirstVertex = "\n\t\touter loop\n\t\t\tvertex ";
inline constexpr std::string_view kNextVertex = "\n\t\t\tvertex ";
inline constexpr std::string_view kEndFacet = "\n\t\tendloop\n\tendfacet\n";

}  // namespace ZEVASTLWrittenForm
