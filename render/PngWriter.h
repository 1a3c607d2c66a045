// Encodes an 8-bit RGB or RGBA image as PNG, row band by row band, into a sink of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct z_stream_s;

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
  bool Fail(std::string error);
  bool Emit(const uint8_t* data, size_t size);
  bool EmitChunk(const char type[4], const uint8_t* data, size_t size);
  bool Deflate(const uint8_t* data, size_t size, bool finish);

  ByteSink sink_;
  std::unique_ptr<z_stream_s> stream_;
  bool deflating_ = false;
  size_t rowBytes_ = 0;
  unsigned pixelBytes_ = 0;
  uint32_t width_ = 0, height_ = 0, rowsWritten_ = 0;
  std::vector<uint8_t> filtered_;  // one row with its filter byte
  std::vector<uint8_t> compressed_;
  bool started_ = false;
  bool finished_ = false;
  bool broken_ = false;
  std::string error_;
};

}  // namespace zevastl
