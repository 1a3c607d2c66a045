// Encodes an 8-bit RGB or RGBA image as PNG, row band by row band, into a sink of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct png_struct_def;
struct png_info_def;

namespace zevastl {

class PngWriter {
 public:
  // Receives the encoded bytes in order; returning false fails the writing.
  using ByteSink = std::function<bool(const uint8_t* data, size_t size)>;

  explicit PngWriter(ByteSink sink);
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  ~PngWriter();

  // Writes the header of a width x height image, RGBA when alpha is set, RGB otherwise. Then
  // WriteRows takes the rows from the top down, width * (3 or 4) bytes each, and Finish ends the
  // image. Each returns false once anything failed; Error then says what.
  bool Start(uint32_t width, uint32_t height, bool alpha);
  bool WriteRows(const uint8_t* rows, uint32_t count);
  bool Finish();
  const std::string& Error() const noexcept { return error_; }

 private:
  static void OnError(png_struct_def* png, const char* message);
  static void OnWarning(png_struct_def* png, const char* message);
  static void OnWrite(png_struct_def* png, unsigned char* data, size_t size);
  static void OnFlush(png_struct_def* png);
  bool Failed();

  ByteSink sink_;
  png_struct_def* png_ = nullptr;
  png_info_def* info_ = nullptr;
  size_t rowBytes_ = 0;
  bool writeFailed_ = false;
  bool broken_ = false;
  char message_[128] = {};  // libpng's message, kept without allocating while libpng unwinds
  std::string error_;
};

}  // namespace zevastl
