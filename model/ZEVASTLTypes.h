// The small enumerations shared by the document, the readers and the writers.
#pragma once

#include <cstdint>

// The detected form of a file being read, or the save mode of a file being written. The data
// sections treat every value other than text as binary.
enum ZEVASTLFileFormat : int32_t {
  ZEVASTLFileFormatText = 0,
  ZEVASTLFileFormatBinary = 1,
};

// The attribute-word colour convention a binary file's header announces.
enum ZEVASTLColorFormat : int32_t {
  ZEVASTLColorFormatRGB = 0,           // the header holds "COLOR="
  ZEVASTLColorFormatBGR = 1,           // the header holds a C or c but no marker
  ZEVASTLColorFormatUndetermined = 2,  // no scan, or no C or c: no facet colour is decoded
};

// How the text form writes numbers: in the shortest form that reads back to the same double, or
// to the same float. Float suits values that are floats already, as a binary file's are: they
// come out as short as they are exact.
enum ZEVASTLTextPrecision : int32_t {
  ZEVASTLTextPrecisionDouble = 0,
  ZEVASTLTextPrecisionFloat = 1,
};

enum ZEVASTLByteAlignment : int32_t {
  ZEVASTLByteAlignmentDefault = 0,
};
