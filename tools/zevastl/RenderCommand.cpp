// zevastl render: reads each model through the plug-in's facet buffer, draws it with the
// rasterizer and writes the image as PNG, atomically, through the framework's file layer.
#include "RenderCommand.h"

#include "DocumentRead.h"
#include "Inputs.h"
#include "Inspect.h"
#include "PngWriter.h"
#include "Progress.h"
#include "Rasterizer.h"

#include "ZEVAFile.h"
#include "ZEVAReferenceCount.h"
#include "ZEVASTLFormat.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <unistd.h>

namespace zevastl {

namespace {

constexpr uint32_t kGrey = 0xC8C8C8;

constexpr char kRenderUsage[] =
    "usage: zevastl render IN OUT.png [--size W[xH]] [--view VIEW] [--background RRGGBB|transparent]\n"
    "                      [--no-color] [--strict] [-j N]\n"
    "       zevastl render DIR OUTDIR [options]\n"
    "\n"
    "Draws IN into a PNG image: the model seen from VIEW without perspective, fitted into the\n"
    "image with a margin of 5 %, lit from the camera's upper left, and coloured with the facet\n"
    "colours of a binary file (the \"COLOR=\" colour for facets without one; grey when the file has\n"
    "no colours). Facets seen from behind are darker, so an inside-out or open model shows as\n"
    "such. IN may be - (standard input), OUT - (standard output). A folder DIR is rendered file\n"
    "by file: every *.stl under it becomes a .png under OUTDIR at the same relative path.\n"
    "\n"
    "  --size W[xH]       the image in pixels, 1 to 8192 a side (default 512; W alone is square)\n"
    "  --view VIEW        iso (the default, from +x -y +z with z up), front, back, left, right,\n"
    "                     top or bottom\n"
    "  --background C     the colour around the model as RRGGBB in hex (default ffffff), or\n"
    "                     transparent for an RGBA image\n"
    "  --no-color         draw every facet grey\n"
    "  --strict           check the keywords of a text file strictly\n"
    "  -j N               threads for the drawing, shared out over the files of a folder (the\n"
    "                     images are the same for every N)\n"
    "\n"
    "Exit status: 0 when every image was written, 1 when a file could not be read or an image\n"
    "not written, 2 for a wrong command line.\n";

struct RenderOptions {
  RenderSettings settings;
  bool translate = true;
};

void Fail(JobOutput& output, const std::string& file, const std::string& why) {
  output.err += "zevastl: " + file + ": " + why + "\n";
  output.status = kExitFailed;
}

void Warn(JobOutput& output, const std::string& file, const std::string& what) {
  output.err += "zevastl: warning: " + file + ": " + what + "\n";
}

std::optional<uint32_t> ParseSide(std::string_view text) {
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  if (value < 1 || value > Rasterizer::kMaxSide) return std::nullopt;
  return value;
}

bool ParseSize(std::string_view text, RenderSettings& settings) {
  const size_t x = text.find('x');
  const std::optional<uint32_t> width = ParseSide(text.substr(0, x));
  const std::optional<uint32_t> height = x == std::string_view::npos ? width : ParseSide(text.substr(x + 1));
  if (!width || !height) return false;
  settings.width = *width;
  settings.height = *height;
  return true;
}

bool ParseBackground(std::string_view text, RenderSettings& settings) {
  if (text == "transparent") {
    settings.transparent = true;
    return true;
  }
  uint32_t rgb = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rgb, 16);
  if (text.size() != 6 || error != std::errc() || end != text.data() + text.size()) return false;
  settings.transparent = false;
  settings.background = rgb;
  return true;
}

// Takes the options that carry a value (--size 256 or --size=256) out of args into options and
// leaves the rest for the command line parser the commands share. Empty, or what is wrong.
std::string TakeValueOptions(std::vector<std::string>& args, RenderOptions& options) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    std::string name = arg, value;
    const size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    if (name != "--size" && name != "--view" && name != "--background") {
      rest.push_back(arg);
      continue;
    }
    if (name == arg) {
      if (i + 1 == args.size()) return name + " needs a value";
      value = args[++i];
    }
    if (name == "--size" && !ParseSize(value, options.settings))
      return "--size takes W or WxH, whole numbers from 1 to 8192, not \"" + value + "\"";
    if (name == "--view") {
      const std::optional<RenderView> view = ParseRenderView(value);
      if (!view) return "--view takes iso, front, back, left, right, top or bottom, not \"" + value + "\"";
      options.settings.view = *view;
    }
    if (name == "--background" && !ParseBackground(value, options.settings))
      return "--background takes RRGGBB in hex or transparent, not \"" + value + "\"";
  }
  args = std::move(rest);
  return {};
}

uint32_t Packed(int32_t r, int32_t g, int32_t b) {
  return static_cast<uint32_t>(std::clamp(r, 0, 255)) << 16 | static_cast<uint32_t>(std::clamp(g, 0, 255)) << 8 |
         static_cast<uint32_t>(std::clamp(b, 0, 255));
}

// Writes through the framework's file, which keeps an existing target until the whole image is
// there. Standard output takes the bytes as they come: a PNG is written front to back, so it
// needs no file to be put together in.
class ImageOutput {
 public:
  explicit ImageOutput(const std::string& path)
      : toStdout_(path == "-"), file_(toStdout_ ? nullptr : new ZEVAFile(path.c_str())) {}
  ~ImageOutput() {
    if (file_.IsValid() && !committed_) file_->Discard();
  }
  ImageOutput(const ImageOutput&) = delete;
  ImageOutput& operator=(const ImageOutput&) = delete;

  bool Write(const uint8_t* data, size_t size) {
    if (toStdout_) {
      while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
      }
      return true;
    }
    if (file_->WriteAt(offset_, data, size).IsFailure()) return false;
    offset_ += size;
    return true;
  }

  bool Commit() {
    committed_ = true;
    return toStdout_ || file_->Close().IsSuccess();
  }

 private:
  bool toStdout_;
  ZEVAFileHandle file_;
  uint64_t offset_ = 0;
  bool committed_ = false;
};

// One facet colour each, or nothing when the file carries no facet colours to decode.
std::vector<uint32_t> FacetColors(const ZevastlFacetRecords& records, uint32_t fallback) {
  std::vector<uint32_t> colors;
  const auto format = static_cast<ZEVASTLColorFormat>(records.colorFormat);
  if (format != ZEVASTLColorFormatRGB && format != ZEVASTLColorFormatBGR) return colors;
  colors.resize(records.count);
  for (uint64_t i = 0; i < records.count; ++i) {
    const uint8_t* word = records.data + i * ZEVASTLFormat::kRecordSize + ZEVASTLFormat::kAttributeOffset;
    const ZEVARGBColor color = ZEVASTLFormat::DecodeAttribute(ZEVASTLFormat::LoadLE16(word), format);
    colors[i] = color.IsValid() ? Packed(color.Red(), color.Green(), color.Blue()) : fallback;
  }
  return colors;
}

void RenderOne(PluginHost& host, const std::string& in, const std::string& out, const RenderOptions& options,
               JobOutput& output) {
  std::error_code error;
  if (out != "-" && std::filesystem::is_directory(out, error)) return Fail(output, out, "is a directory");
  DocumentRead read;
  std::string why;
  if (!read.Read(host, in, options.translate, why)) return Fail(output, in, why);
  const ZevastlFacetRecords& records = read.Records();

  RenderMesh mesh;
  mesh.records = records.data;
  mesh.count = records.count;
  mesh.baseColor = kGrey;
  std::vector<uint32_t> colors;
  if (options.translate) {
    if (records.hasDefaultColor)
      mesh.baseColor = Packed(records.defaultColor[0], records.defaultColor[1], records.defaultColor[2]);
    colors = FacetColors(records, mesh.baseColor);
    if (!colors.empty()) mesh.colors = colors.data();
  }

  Progress* progress = read.ProgressLine();
  if (progress) progress->Stage("drawing");
  std::atomic<uint32_t>* permille = progress ? progress->Permille() : nullptr;

  ImageOutput image(out);
  PngWriter png([&](const uint8_t* data, size_t size) { return image.Write(data, size); });
  const RenderSettings& settings = options.settings;
  bool written = png.Start(settings.width, settings.height, settings.transparent);
  const RenderStats stats =
      Rasterizer::Render(mesh, settings, [&](uint32_t firstRow, uint32_t rows, const uint8_t* pixels) {
        if (permille) permille->store(static_cast<uint32_t>(uint64_t{firstRow + rows} * 1000 / settings.height));
        return written = written && png.WriteRows(pixels, rows);
      });
  if (!written || !png.Finish() || !image.Commit())
    return Fail(output, out, png.Error().empty() ? "cannot be written" : png.Error());
  if (stats.skipped > 0)
    Warn(output, in,
         "skipped " + std::to_string(stats.skipped) +
             (stats.skipped == 1 ? " facet whose coordinates are" : " facets whose coordinates are") +
             " not all finite numbers");
  if (records.count == 0)
    Warn(output, in, "has no facets: the image shows only the background");
  else if (stats.drawn == 0)
    Warn(output, in,
         "no facet covers a pixel at this size and view (a point or a line never does): "
         "the image shows only the background");
}

}  // namespace

int RunRender(PluginHost& host, const std::vector<std::string>& args) {
  RenderOptions options;
  std::vector<std::string> rest = args;
  if (const std::string wrong = TakeValueOptions(rest, options); !wrong.empty())
    return UsageError(wrong, kRenderUsage);
  const CommandLine line = ParseCommandLine(rest, {"--no-color", "--strict"}, true);
  if (!line.error.empty()) return UsageError(line.error, kRenderUsage);
  if (line.help) {
    std::fputs(kRenderUsage, stdout);
    return kExitOk;
  }
  if (line.operands.size() != 2) return UsageError("render needs an input and an output", kRenderUsage);
  options.translate = !line.Has("--no-color");
  if (std::atomic<bool>* stringent = host.StringentFormatCheck()) stringent->store(line.Has("--strict"));

  // A folder is drawn into a folder, each file's image at its relative path with a .png name.
  namespace fs = std::filesystem;
  const std::string& in = line.operands[0];
  const std::string& out = line.operands[1];
  std::error_code error;
  const bool folder = in != "-" && fs::is_directory(fs::path(in), error);
  if (folder && out == "-") return UsageError("a folder is drawn into a folder, not to standard output", kRenderUsage);
  if (folder && fs::exists(fs::path(out), error) && !fs::is_directory(fs::path(out), error)) {
    std::fprintf(stderr, "zevastl: %s: is not a folder, so %s cannot be drawn into it\n", out.c_str(), in.c_str());
    return kExitFailed;
  }
  const std::vector<Input> inputs = folder ? ExpandInputs({in}) : std::vector<Input>{{in, {}}};

  // -j is the number of threads in all: files are drawn side by side, and each file gets an
  // equal share of the threads for its tiles.
  const unsigned threads = line.jobs ? line.jobs : DefaultJobs();
  const unsigned jobs = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(inputs.size())));
  options.settings.threads = std::max(1u, threads / jobs);
  return RunJobs(inputs.size(), jobs, [&](size_t i, JobOutput& output) {
    const Input& input = inputs[i];
    if (!input.error.empty()) return Fail(output, input.path, input.error);
    std::string target = out;
    if (folder) {
      fs::path image = fs::path(out) / fs::path(input.path).lexically_relative(fs::path(in));
      image.replace_extension(".png");
      std::error_code made;
      fs::create_directories(image.parent_path(), made);
      if (made) return Fail(output, image.parent_path().string(), "cannot make the folder: " + made.message());
      target = image.string();
    }
    try {
      RenderOne(host, input.path, target, options, output);
    } catch (const std::bad_alloc&) {
      Fail(output, input.path, "not enough memory to draw it at this size");
    }
  });
}

}  // namespace zevastl
