// The PNG encoding: what is written decodes to the same pixels, and a failed write is reported.
#include "PngWriter.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

namespace {

using zevastl::PngWriter;

struct Decoded {
  bool ok = false;
  uint32_t width = 0, height = 0, format = 0;
  std::vector<uint8_t> pixels;
};

Decoded Decode(const std::vector<uint8_t>& bytes, bool alpha) {
  Decoded out;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
  out.width = image.width;
  out.height = image.height;
  out.format = image.format;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  out.ok = png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
  return out;
}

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
    for (uint32_t row = 0; row < c.height; row += c.rowsPerCall)
      ASSERT_TRUE(png.WriteRows(pixels.data() + size_t{row} * c.width * channels,
                                std::min(c.rowsPerCall, c.height - row)));
    ASSERT_TRUE(png.Finish());
    EXPECT_TRUE(png.Error().empty());
    const Decoded decoded = Decode(bytes, c.alpha);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    EXPECT_EQ(decoded.format, c.alpha ? uint32_t{PNG_FORMAT_RGBA} : uint32_t{PNG_FORMAT_RGB});
    EXPECT_EQ(decoded.pixels, pixels);
  }
}

TEST(PngWriterTest, FailedWriteIsReportedAndStopsTheImage) {
  for (size_t failAfter : {size_t{0}, size_t{1}, size_t{3}}) {
    SCOPED_TRACE(failAfter);
    size_t calls = 0;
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

TEST(PngWriterTest, LibraryErrorBecomesAnErrorText) {
  // A width of 0 is refused by libpng itself; that reaches us as a failure, not a jump or a throw.
  std::vector<uint8_t> bytes;
  PngWriter png([&](const uint8_t* data, size_t size) {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  });
  EXPECT_FALSE(png.Start(0, 5, false));
  EXPECT_NE(png.Error().find("PNG encoding failed"), std::string::npos);
  EXPECT_FALSE(png.Finish());
}

}  // namespace
