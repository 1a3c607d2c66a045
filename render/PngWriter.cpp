// PNG encoding through libpng. libpng reports errors by longjmp, so each call into it sets its
// jump point in a function that holds no object with a destructor, and the callbacks never throw.
#include "PngWriter.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace zevastl {

PngWriter::PngWriter(ByteSink sink) : sink_(std::move(sink)) {
  png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &PngWriter::OnError, &PngWriter::OnWarning);
  if (png_) info_ = png_create_info_struct(png_);
  if (!png_ || !info_) {
    broken_ = true;
    error_ = "out of memory";
  }
}

PngWriter::~PngWriter() {
  if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
}

void PngWriter::OnError(png_struct_def* png, const char* message) {
  auto* self = static_cast<PngWriter*>(png_get_error_ptr(png));
  std::strncpy(self->message_, message ? message : "", sizeof self->message_ - 1);
  png_longjmp(png, 1);
}

void PngWriter::OnWarning(png_struct_def*, const char*) {}

void PngWriter::OnWrite(png_struct_def* png, unsigned char* data, size_t size) {
  auto* self = static_cast<PngWriter*>(png_get_io_ptr(png));
  if (self->writeFailed_) return;
  try {
    if (!self->sink_(data, size)) self->writeFailed_ = true;
  } catch (...) {
    self->writeFailed_ = true;
  }
}

void PngWriter::OnFlush(png_struct_def*) {}

// Turns what went wrong into the error text; true when something did.
bool PngWriter::Failed() {
  if (!broken_ && !writeFailed_) return false;
  if (error_.empty()) error_ = writeFailed_ ? "cannot be written" : std::string("PNG encoding failed: ") + message_;
  broken_ = true;
  return true;
}

bool PngWriter::Start(uint32_t width, uint32_t height, bool alpha) {
  if (broken_) return false;
  rowBytes_ = size_t{width} * (alpha ? 4 : 3);
  if (setjmp(png_jmpbuf(png_))) {
    broken_ = true;
    return !Failed();
  }
  png_set_write_fn(png_, this, &PngWriter::OnWrite, &PngWriter::OnFlush);
  png_set_IHDR(png_, info_, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // One cheap filter instead of trying all five on every row: the flat colours of a rendering
  // compress about as well, several times faster.
  png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png_, info_);
  return !Failed();
}

bool PngWriter::WriteRows(const uint8_t* rows, uint32_t count) {
  if (broken_) return false;
  if (setjmp(png_jmpbuf(png_))) {
    broken_ = true;
    return !Failed();
  }
  for (uint32_t i = 0; i < count && !writeFailed_; ++i) png_write_row(png_, rows + i * rowBytes_);
  return !Failed();
}

bool PngWriter::Finish() {
  if (broken_) return false;
  if (setjmp(png_jmpbuf(png_))) {
    broken_ = true;
    return !Failed();
  }
  png_write_end(png_, nullptr);
  return !Failed();
}

}  // namespace zevastl
