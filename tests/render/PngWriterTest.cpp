// The PNG encoding: what is written decodes to the same pixels, and a failed write or a misuse is
// reported.
#include "PngWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>
#ifdef ZEVASTL_TEST_LIBPNG
#include <png.h>
#endif

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zevastl::PngWriter;

// Drives PngWriter with a sink lambda that collects or refuses its bytes, then judges the result
// from outside the class. For good images, a generated pixel pattern goes through Start, WriteRows
// and Finish, and the collected bytes go to Decode, which walks the chunks, inflates the image
// data and undoes the row filters. Decode returns a Decoded whose why holds the reason whenever ok
// stays false. The other tests break the sink or the order and amount of calls, and check the
// error text and that later calls are refused.
struct Decoded {
  bool ok = false;
  uint32_t width = 0, height = 0;
  bool alpha = false;
  std::vector<uint8_t> pixels;
  std::string why;
};

// Each byte is widened before its shift, because a plain uint8_t would become a signed int and a
// top byte of 0x80 or more would reach the sign bit. Bytes 0, 0, 1, 44 give 300.
uint32_t BigEndian(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Picks the neighbour closest to left + up - upLeft. The order of the comparisons matters, as ties
// go to left, then up. For 10, 20 and 15 the estimate is 15, the distances are 5, 5 and 0, and
// upLeft wins.
int Paeth(int left, int up, int upLeft) {
  const int p = left + up - upLeft, pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upLeft);
  return pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
}

// A decoder of its own, written from the format and checking every CRC, so that the encoding is
// checked on every platform against something other than itself.
Decoded Decode(const std::vector<uint8_t>& bytes) {
  Decoded out;
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) return out.why = "no signature", out;
  std::vector<uint8_t> idat;
  bool ended = false;
  for (size_t at = 8; at < bytes.size() && !ended;) {
    // A chunk takes 12 bytes besides its data: length, type and CRC, four each. The loop condition
    // keeps at below the size, so the subtraction cannot wrap.
    if (bytes.size() - at < 12) return out.why = "a cut chunk", out;
    const uint32_t length = BigEndian(&bytes[at]);
    // Compared by subtraction, since adding an untested 32-bit length to at could overflow. It
    // must come before the CRC check, which reads up to four bytes past the data.
    if (bytes.size() - at - 12 < length) return out.why = "a chunk longer than the file", out;
    const std::string type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
    const uint8_t* data = &bytes[at + 8];
    // The CRC runs over type and data but not the length, so the first result is fed into the
    // second call.
    if (crc32(crc32(0, &bytes[at + 4], 4), data, length) != BigEndian(data + length))
      return out.why = "a bad CRC in " + type, out;
    if (type == "IHDR") {
      // Takes only 8-bit RGB (2) or RGBA (6) without interlacing. The length is tested first, so
      // that data[8] to data[12] belong to this chunk.
      if (length != 13 || data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[10] || data[11] || data[12])
        return out.why = "an unexpected header", out;
      out.width = BigEndian(data);
      out.height = BigEndian(data + 4);
      out.alpha = data[9] == 6;
    } else if (type == "IDAT") {
      // The IDAT chunks together hold one zlib stream, which may be split anywhere, so they are
      // joined before inflating.
      idat.insert(idat.end(), data, data + length);
    } else if (type == "IEND") {
      ended = true;
      // Here at still marks the start of IEND, so this also refuses an IEND that carries data.
      if (at + 12 != bytes.size()) return out.why = "bytes after IEND", out;
    }
    at += 12 + length;
  }
  if (!ended) return out.why = "no IEND", out;
  const size_t channels = out.alpha ? 4 : 3, rowBytes = out.width * channels;
  // Each row is preceded by its filter byte: 300 RGB pixels take 901 bytes, and 7 such rows 6307.
  std::vector<uint8_t> raw((rowBytes + 1) * out.height);
  uLongf rawSize = static_cast<uLongf>(raw.size());
  // The buffer has exactly the expected size: a longer stream makes uncompress fail, a shorter one
  // leaves rawSize too small.
  if (uncompress(raw.data(), &rawSize, idat.data(), static_cast<uLong>(idat.size())) != Z_OK || rawSize != raw.size())
    return out.why = "the image data does not inflate to its rows", out;
  out.pixels.resize(rowBytes * out.height);
  for (size_t y = 0; y < out.height; ++y) {
    const uint8_t filter = raw[y * (rowBytes + 1)];
    const uint8_t* in = &raw[y * (rowBytes + 1) + 1];
    uint8_t* row = &out.pixels[y * rowBytes];
    const uint8_t* up = y ? row - rowBytes : nullptr;
    for (size_t i = 0; i < rowBytes; ++i) {
      // Left, up and upper left are taken from pixels already decoded, a whole pixel back rather
      // than a byte; outside the image they count as 0.
      const int a = i >= channels ? row[i - channels] : 0, b = up ? up[i] : 0,
                c = up && i >= channels ? up[i - channels] : 0;
      int predicted = 0;
      switch (filter) {
        case 0: predicted = 0; break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = Paeth(a, b, c); break;
        default: return out.why = "filter type " + std::to_string(filter), out;
      }
      // The sum is kept modulo 256, as the format defines it: 200 + 100 gives 44.
      row[i] = static_cast<uint8_t>(in[i] + predicted);
    }
  }
  out.ok = true;
  return out;
}

#ifdef ZEVASTL_TEST_LIBPNG
// Where the system has libpng, the common decoder of the world reads the same pixels too.
std::vector<uint8_t> DecodeWithLibpng(const std::vector<uint8_t>& bytes, bool alpha) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // A failure returns an empty vector, which can't equal the pixels of a case, as none of them is
  // empty.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  return pixels;
}
#endif

// Values wrap at 256 and start 0, 7, 14, 21, 28, 36; the i / 5 term keeps the pattern from being a
// plain ramp.
std::vector<uint8_t> Pattern(uint32_t width, uint32_t height, unsigned channels) {
  std::vector<uint8_t> pixels(size_t{width} * height * channels);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 5);
  return pixels;
}

TEST(PngWriterTest, WhatIsWrittenDecodesToTheSamePixels) {
  struct Case {
    uint32_t width, height;
    bool alpha;
    uint32_t rowsPerCall;
  };
  const Case cases[] = {
      {.width = 1, .height = 1, .alpha = false, .rowsPerCall = 1},
      {.width = 1, .height = 1, .alpha = true, .rowsPerCall = 1},
      {.width = 300, .height = 7, .alpha = false, .rowsPerCall = 3},
      {.width = 17, .height = 40, .alpha = true, .rowsPerCall = 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.alpha ? " RGBA" : " RGB"));
    const unsigned channels = c.alpha ? 4 : 3;
    const std::vector<uint8_t> pixels = Pattern(c.width, c.height, channels);
    std::vector<uint8_t> bytes;
    PngWriter png([&](const uint8_t* data, size_t size) {
      bytes.insert(bytes.end(), data, data + size);
      return true;
    });
    ASSERT_TRUE(png.Start(c.width, c.height, c.alpha));
    // The last call gets only what is left: 7 rows by 3 go in as 3, 3 and 1.
    for (uint32_t row = 0; row < c.height; row += c.rowsPerCall)
      ASSERT_TRUE(png.WriteRows(pixels.data() + size_t{row} * c.width * channels,
                                std::min(c.rowsPerCall, c.height - row)));
    ASSERT_TRUE(png.Finish());
    EXPECT_TRUE(png.Error().empty());
    const Decoded decoded = Decode(bytes);
    ASSERT_TRUE(decoded.ok) << decoded.why;
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    EXPECT_EQ(decoded.alpha, c.alpha);
    EXPECT_EQ(decoded.pixels, pixels);
#ifdef ZEVASTL_TEST_LIBPNG
    EXPECT_EQ(DecodeWithLibpng(bytes, c.alpha), pixels);
#endif
  }
}

TEST(PngWriterTest, FailedWriteIsReportedAndStopsTheImage) {
  for (size_t failAfter : {size_t{0}, size_t{1}, size_t{3}}) {
    SCOPED_TRACE(failAfter);
    size_t calls = 0;
    // Lets failAfter calls through and refuses the rest, so the value 3 needs an image that takes
    // at least four writes.
    PngWriter png([&](const uint8_t*, size_t) { return calls++ < failAfter; });
    const std::vector<uint8_t> pixels = Pattern(64, 64, 3);
    bool ok = png.Start(64, 64, false);
    ok = ok && png.WriteRows(pixels.data(), 64);
    ok = ok && png.Finish();
    EXPECT_FALSE(ok);
    EXPECT_EQ(png.Error(), "cannot be written");
    EXPECT_FALSE(png.WriteRows(pixels.data(), 1));
  }
}

TEST(PngWriterTest, MisuseBecomesAnErrorTextAndNothingIsWrittenAfterIt) {
  struct Case {
    const char* name;
    uint32_t width, height, rowsGiven;
    bool finishTwice;
  };
  const Case cases[] = {
      {.name = "no width", .width = 0, .height = 5, .rowsGiven = 0, .finishTwice = false},
      {.name = "no height", .width = 5, .height = 0, .rowsGiven = 0, .finishTwice = false},
      {.name = "too wide", .width = 0x80000000u, .height = 1, .rowsGiven = 0, .finishTwice = false},
      {.name = "rows missing", .width = 4, .height = 4, .rowsGiven = 3, .finishTwice = false},
      {.name = "rows beyond the height", .width = 4, .height = 4, .rowsGiven = 5, .finishTwice = false},
      {.name = "finished twice", .width = 4, .height = 4, .rowsGiven = 4, .finishTwice = true},
  };
  // Five rows, one more than the images have, so that the case giving too many rows still reads
  // inside the buffer.
  const std::vector<uint8_t> pixels = Pattern(4, 5, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes;
    PngWriter png([&](const uint8_t* data, size_t size) {
      bytes.insert(bytes.end(), data, data + size);
      return true;
    });
    bool ok = png.Start(c.width, c.height, false);
    if (ok && c.rowsGiven) ok = png.WriteRows(pixels.data(), c.rowsGiven);
    ok = ok && png.Finish();
    if (c.finishTwice) {
      // The first Finish must succeed, otherwise the failure expected below would not come from
      // the second.
      EXPECT_TRUE(ok);
      ok = png.Finish();
    }
    EXPECT_FALSE(ok);
    EXPECT_NE(png.Error().find("PNG encoding failed"), std::string::npos) << png.Error();
    // Some bytes may rightly have gone out before the misuse, so the size is compared with this
    // one and not with zero.
    const size_t written = bytes.size();
    EXPECT_FALSE(png.WriteRows(pixels.data(), 1));
    EXPECT_FALSE(png.Finish());
    EXPECT_EQ(bytes.size(), written);
  }
}

}  // namespace
