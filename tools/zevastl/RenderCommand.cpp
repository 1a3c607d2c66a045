// zevastl render: reads each model through the plug-in's facet buffer, draws it with the
// rasterizer and writes the image as PNG, atomically, through the framework's file layer.
#include "RenderCommand.h"

#include "PngWriter.h"
#include "Rasterizer.h"
#include "ZevastlBridge.h"

#include "ZEVAFile.h"
#include "ZEVAReferenceCount.h"
#include "ZEVASTLFormat.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zevastl {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr uint32_t kGrey = 0xC8C8C8;
constexpr unsigned kMostDefaultThreads = 8;

constexpr char kRenderUsage[] =
    "usage: zevastl render IN OUT.png [--size W[xH]] [--view VIEW] [--background RRGGBB|transparent]\n"
    "                      [--no-color] [--strict] [-j N]\n"
    "       zevastl render DIR OUTDIR [options]\n"
    "\n"
    "Draws IN into a PNG image: the model seen from VIEW without perspective, fitted into the\n"
    "image with a margin of 5 %, lit from the camera's upper left, and coloured with the facet\n"
    "colours of a binary file (the \"COLOR=\" colour for facets without one; grey when the file has\n"
    "no colours). Facets seen from behind are darker, so an inside-out or open model shows as\n"
    "such. OUT - writes the image to standard output. A folder DIR is rendered file by file:\n"
    "every *.stl under it becomes a .png under OUTDIR at the same relative path.\n"
    "\n"
    "  --size W[xH]       the image in pixels, 1 to 8192 a side (default 512; W alone is square)\n"
    "  --view VIEW        iso (the default, from +x -y +z with z up), front, back, left, right,\n"
    "                     top or bottom\n"
    "  --background C     the colour around the model as RRGGBB in hex (default ffffff), or\n"
    "                     transparent for an RGBA image\n"
    "  --no-color         draw every facet grey\n"
    "  --strict           check the keywords of a text file strictly\n"
    "  -j N               draw with N threads (the image is the same for every N)\n";

struct RenderOptions {
  RenderSettings settings;
  bool translate = true;
  bool strict = false;
};

void Fail(const std::string& file, const std::string& why) {
  std::fprintf(stderr, "zevastl: %s: %s\n", file.c_str(), why.c_str());
}

int UsageError(const std::string& why) {
  std::fprintf(stderr, "zevastl: %s\n\n%s", why.c_str(), kRenderUsage);
  return kExitUsage;
}

std::string InputProblem(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (S_ISREG(info.st_mode) && info.st_size == 0) return "is empty";
  return {};
}

template <class T>
struct Released {
  T* object;
  ~Released() {
    if (object) object->LowerReference();
  }
};

std::optional<uint32_t> ParseSide(std::string_view text) {
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || text[0] == '+') return std::nullopt;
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

std::optional<unsigned> ParseThreads(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 1 || value > 1024)
    return std::nullopt;
  return value;
}

uint32_t Packed(int32_t r, int32_t g, int32_t b) {
  return static_cast<uint32_t>(std::clamp(r, 0, 255)) << 16 | static_cast<uint32_t>(std::clamp(g, 0, 255)) << 8 |
         static_cast<uint32_t>(std::clamp(b, 0, 255));
}

// Writes through the framework's file, which keeps an existing target until the whole image is
// there; "-" goes straight to standard output.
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

int RenderOne(PluginHost& host, const std::string& in, const std::string& out, const RenderOptions& options) {
  if (const std::string problem = InputProblem(in); !problem.empty()) {
    Fail(in, problem);
    return kExitFailed;
  }
  Released<ZEVADocument> document{host.CreateReadDocument()};
  if (!document.object) {
    Fail(in, "the plug-in made no document");
    return kExitFailed;
  }
  document.object->SetFileHandle(ZEVAFileHandle(new ZEVAFile(in.c_str())));
  document.object->SetUserOption(ZEVAString("TranslateAttributes"), ZEVAValue(options.translate));
  document.object->ProcessUserOptions();
  document.object->DoLoadHeader();
  ZEVARepType visualization("Visualization");
  ZEVAExportRepresentation* made = nullptr;
  if (document.object->GetQuorvalExportRep(visualization, made).IsFailure() || !made) {
    Fail(in, "the plug-in could not load its Visualization representation");
    return kExitFailed;
  }
  ZEVAHandle<ZEVAExportRepresentation> representation(made);
  auto* reading = ZevastlBridgeCast<ZevastlReadingRepresentation>(made, kZevastlReadingName);
  if (!reading) {
    Fail(in, "the plug-in's Visualization representation is not the one this program was built with");
    return kExitFailed;
  }
  ZevastlFacetRecords records;
  if (reading->ReadRecords(records) != 0) {
    Fail(in, "cannot be read as an STL file");
    return kExitFailed;
  }

  try {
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

    ImageOutput output(out);
    PngWriter png([&](const uint8_t* data, size_t size) { return output.Write(data, size); });
    const RenderSettings& settings = options.settings;
    bool written = png.Start(settings.width, settings.height, settings.transparent);
    const RenderStats stats = Rasterizer::Render(mesh, settings, [&](uint32_t, uint32_t rows, const uint8_t* pixels) {
      return written = written && png.WriteRows(pixels, rows);
    });
    if (!written || !png.Finish() || !output.Commit()) {
      Fail(out, png.Error().empty() ? "cannot be written" : png.Error());
      return kExitFailed;
    }
    if (stats.skipped > 0)
      Fail(in, "skipped " + std::to_string(stats.skipped) +
                   (stats.skipped == 1 ? " facet whose coordinates are" : " facets whose coordinates are") +
                   " not all finite numbers");
    if (records.count == 0)
      Fail(in, "has no facets: the image shows only the background");
    else if (stats.drawn == 0)
      Fail(in, "no facet covers a pixel (the model is a point or a line): the image shows only the background");
    return kExitOk;
  } catch (const std::bad_alloc&) {
    Fail(in, "not enough memory to draw it at this size");
    return kExitFailed;
  }
}

bool IsStlName(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  return extension == ".stl";
}

// Every *.stl file under in, rendered to the same relative path under out with a .png name.
int RenderFolder(PluginHost& host, const std::string& in, const std::string& out, const RenderOptions& options) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code error;
  fs::recursive_directory_iterator walk(in, fs::directory_options::skip_permission_denied, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error))
    if (walk->is_regular_file(error) && IsStlName(walk->path())) files.push_back(walk->path());
  if (error) {
    Fail(in, error.message());
    return kExitFailed;
  }
  std::sort(files.begin(), files.end());
  int status = kExitOk;
  for (const fs::path& file : files) {
    fs::path target = fs::path(out) / file.lexically_relative(in);
    target.replace_extension(".png");
    fs::create_directories(target.parent_path(), error);
    if (error) {
      Fail(target.parent_path().string(), error.message());
      status = kExitFailed;
      continue;
    }
    if (RenderOne(host, file.string(), target.string(), options) != kExitOk) status = kExitFailed;
  }
  return status;
}

}  // namespace

int RunRender(PluginHost& host, const std::vector<std::string>& args) {
  RenderOptions options;
  options.settings.threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMostDefaultThreads);
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    // An option's value follows it, or is joined to it by "=" (and to -j directly).
    auto takeValue = [&](const std::string& name) {
      if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0) {
        value = arg.substr(name.size() + (arg[name.size()] == '=' ? 1 : 0));
        return true;
      }
      if (arg != name) return false;
      if (i + 1 >= args.size()) throw std::invalid_argument(name + " needs a value");
      value = args[++i];
      return true;
    };
    try {
      if (arg == "--help" || arg == "-h") {
        std::fputs(kRenderUsage, stdout);
        return kExitOk;
      }
      if (arg == "--no-color") {
        options.translate = false;
      } else if (arg == "--strict") {
        options.strict = true;
      } else if (takeValue("--size")) {
        if (!ParseSize(value, options.settings))
          return UsageError("--size takes W or WxH, whole numbers from 1 to 8192, not " + value);
      } else if (takeValue("--view")) {
        const std::optional<RenderView> view = ParseRenderView(value);
        if (!view) return UsageError("--view takes iso, front, back, left, right, top or bottom, not " + value);
        options.settings.view = *view;
      } else if (takeValue("--background")) {
        if (!ParseBackground(value, options.settings))
          return UsageError("--background takes RRGGBB in hex or transparent, not " + value);
      } else if (takeValue("-j")) {
        const std::optional<unsigned> threads = ParseThreads(value);
        if (!threads) return UsageError("-j takes a whole number from 1 to 1024, not " + value);
        options.settings.threads = *threads;
      } else if (arg.size() > 1 && arg[0] == '-') {
        return UsageError("unknown option " + arg);
      } else {
        files.push_back(arg);
      }
    } catch (const std::invalid_argument& missing) {
      return UsageError(missing.what());
    }
  }
  if (files.size() != 2) return UsageError("render needs an input and an output");
  if (std::atomic<bool>* stringent = host.StringentFormatCheck()) stringent->store(options.strict);

  std::error_code error;
  if (std::filesystem::is_directory(files[0], error)) {
    if (files[1] == "-") return UsageError("a folder is rendered into a folder, not to standard output");
    return RenderFolder(host, files[0], files[1], options);
  }
  return RenderOne(host, files[0], files[1], options);
}

}  // namespace zevastl
