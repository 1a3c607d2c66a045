// PNG encoding on zlib alone: the format is a signature, chunks with a CRC and one deflate stream
// of filtered rows, which needs nothing of an image library and builds wherever zlib does,
// Windows included.
#include "PngWriter.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>

namespace zevastl {

namespace {

// The compressed stream leaves in IDAT chunks of this size, so memory stays flat whatever the image.
constexpr size_t kChunkBytes = size_t{1} << 16;

void PutBigEndian(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

}  // namespace

PngWriter::PngWriter(ByteSink sink) : sink_(std::move(sink)) {}

PngWriter::~PngWriter() {
  if (deflating_) deflateEnd(stream_.get());
}

bool PngWriter::Fail(std::string error) {
  if (!broken_) error_ = std::move(error);
  broken_ = true;
  return false;
}

bool PngWriter::Emit(const uint8_t* data, size_t size) {
  bool written = false;
  try {
    written = sink_(data, size);
  } catch (...) {
    written = false;
  }
  return written || Fail("cannot be written");
}

bool PngWriter::EmitChunk(const char type[4], const uint8_t* data, size_t size) {
  std::array<uint8_t, 8> head;
  PutBigEndian(head.data(), static_cast<uint32_t>(size));
  std::memcpy(head.data() + 4, type, 4);
  uLong crc = crc32(0L, head.data() + 4, 4);
  if (size) crc = crc32(crc, data, static_cast<uInt>(size));
  std::array<uint8_t, 4> tail;
  PutBigEndian(tail.data(), static_cast<uint32_t>(crc));
  return Emit(head.data(), head.size()) && (size == 0 || Emit(data, size)) && Emit(tail.data(), tail.size());
}

bool PngWriter::Deflate(const uint8_t* data, size_t size, bool finish) {
  z_stream_s& stream = *stream_;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  for (;;) {
    const int status = deflate(&stream, finish ? Z_FINISH : Z_NO_FLUSH);
    if (status == Z_STREAM_ERROR || (finish && status == Z_BUF_ERROR && stream.avail_out != 0))
      return Fail("PNG encoding failed: the compressor refused its input");
    if (stream.avail_out == 0 || (finish && status == Z_STREAM_END)) {
      const size_t ready = compressed_.size() - stream.avail_out;
      if (ready && !EmitChunk("IDAT", compressed_.data(), ready)) return false;
      stream.next_out = compressed_.data();
      stream.avail_out = static_cast<uInt>(compressed_.size());
      if (finish && status == Z_STREAM_END) return true;
      continue;
    }
    if (!finish && stream.avail_in == 0) return true;
  }
}

bool PngWriter::Start(uint32_t width, uint32_t height, bool alpha) {
  if (broken_) return false;
  if (started_) return Fail("PNG encoding failed: the image was started twice");
  started_ = true;
  // The format's own limits on the size of an image.
  constexpr uint32_t kMaxSide = uint32_t{std::numeric_limits<int32_t>::max()};
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
    return Fail("PNG encoding failed: an image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels cannot be encoded");
  pixelBytes_ = alpha ? 4 : 3;
  rowBytes_ = size_t{width} * pixelBytes_;
  if (rowBytes_ + 1 > std::numeric_limits<uInt>::max())
    return Fail("PNG encoding failed: a row of " + std::to_string(width) + " pixels is too long");
  width_ = width;
  height_ = height;
  try {
    stream_ = std::make_unique<z_stream_s>();
    filtered_.resize(rowBytes_ + 1);
    compressed_.resize(kChunkBytes);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
  // Z_FILTERED suits the residues the Sub filter leaves; one cheap filter instead of trying all
  // five on every row, since the flat colours of a rendering compress about as well, several times
  // faster.
  const int status = deflateInit2(stream_.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_FILTERED);
  if (status == Z_MEM_ERROR) return Fail("out of memory");
  if (status != Z_OK) return Fail("PNG encoding failed: the compressor cannot start");
  deflating_ = true;
  stream_->next_out = compressed_.data();
  stream_->avail_out = static_cast<uInt>(compressed_.size());

  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::array<uint8_t, 13> header{};
  PutBigEndian(header.data(), width);
  PutBigEndian(header.data() + 4, height);
  header[8] = 8;                   // bits per channel
  header[9] = alpha ? 6 : 2;       // RGBA or RGB
  header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, no interlace
  return Emit(kSignature, sizeof kSignature) && EmitChunk("IHDR", header.data(), header.size());
}

bool PngWriter::WriteRows(const uint8_t* rows, uint32_t count) {
  if (broken_) return false;
  if (finished_) return Fail("PNG encoding failed: the image is already finished");
  if (!started_) return Fail("PNG encoding failed: rows came before the image was started");
  if (count > height_ - rowsWritten_)
    return Fail("PNG encoding failed: more rows than the image's " + std::to_string(height_));
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* row = rows + size_t{i} * rowBytes_;
    uint8_t* out = filtered_.data();
    out[0] = 1;  // Sub: each byte less the same channel of the pixel to its left
    std::memcpy(out + 1, row, pixelBytes_);
    for (size_t b = pixelBytes_; b < rowBytes_; ++b) out[1 + b] = static_cast<uint8_t>(row[b] - row[b - pixelBytes_]);
    if (!Deflate(filtered_.data(), filtered_.size(), false)) return false;
  }
  rowsWritten_ += count;
  return true;
}

bool PngWriter::Finish() {
  if (broken_) return false;
  if (finished_) return Fail("PNG encoding failed: the image is already finished");
  if (!started_) return Fail("PNG encoding failed: the image was never started");
  if (rowsWritten_ != height_)
    return Fail("PNG encoding failed: " + std::to_string(rowsWritten_) + " of the image's " +
                std::to_string(height_) + " rows were given");
  if (!Deflate(nullptr, 0, true)) return false;
  deflateEnd(stream_.get());
  deflating_ = false;
  if (!EmitChunk("IEND", nullptr, 0)) return false;
  finished_ = true;
  return true;
}

}  // namespace zevastl
