// zevastl render: reads each model through the plug-in's facet buffer, draws it with the
// rasterizer and writes the image as PNG, atomically, through the framework's file layer.
#include "RenderCommand.h"

#include "CommandLine.h"
#include "DocumentRead.h"
#include "Inputs.h"
#include "JobPool.h"
#include "PngWriter.h"
#include "Progress.h"
#include "Rasterizer.h"
#include "ToolOutput.h"

#include "EventCapture.h"

#include "ZEVAFile.h"
#include "ZEVAReferenceCount.h"
#include "ZEVASTLFormat.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zevastl {

namespace {

constexpr uint32_t kGrey = 0xC8C8C8;

struct RenderArguments : Arguments {
  RenderSettings settings;
  bool noColor = false;
  bool force = false;
};

void Warn(JobOutput& output, const std::string& file, const std::string& what) {
  output.err += "zevastl: warning: " + TerminalName(file) + ": " + TerminalText(what) + "\n";
}

std::optional<uint32_t> ParseSide(std::string_view text) {
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  if (value < 1 || value > Rasterizer::kMaxSide) return std::nullopt;
  return value;
}

std::string TakeSize(RenderArguments& arguments, std::string_view text) {
  const size_t x = text.find('x');
  const std::optional<uint32_t> width = ParseSide(text.substr(0, x));
  const std::optional<uint32_t> height = x == std::string_view::npos ? width : ParseSide(text.substr(x + 1));
  if (!width || !height) return "takes W or WxH, whole numbers from 1 to 8192, not \"" + std::string(text) + "\"";
  arguments.settings.width = *width;
  arguments.settings.height = *height;
  return {};
}

std::string TakeView(RenderArguments& arguments, std::string_view text) {
  const std::optional<RenderView> view = ParseRenderView(text);
  if (!view) return "takes iso, front, back, left, right, top or bottom, not \"" + std::string(text) + "\"";
  arguments.settings.view = *view;
  return {};
}

std::string TakeBackground(RenderArguments& arguments, std::string_view text) {
  RenderSettings& settings = arguments.settings;
  if (text == "transparent") {
    settings.transparent = true;
    return {};
  }
  uint32_t rgb = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rgb, 16);
  if (text.size() != 6 || error != std::errc() || end != text.data() + text.size())
    return "takes RRGGBB in hex or transparent, not \"" + std::string(text) + "\"";
  settings.transparent = false;
  settings.background = rgb;
  return {};
}

constexpr Option<RenderArguments> kRenderOptions[] = {
    {.name = "--size",
     .value = "W[xH]",
     .help = "the image in pixels, 1 to 8192 a side (default 512; W alone is square)",
     .take = TakeSize},
    {.name = "--view",
     .value = "VIEW",
     .help = "iso (the default, from +x -y +z with z up), front, back, left, right, top or bottom",
     .take = TakeView},
    {.name = "--background",
     .value = "C",
     .shown = "RRGGBB|transparent",
     .help = "the colour around the model as RRGGBB in hex (default ffffff), or transparent for an RGBA image",
     .take = TakeBackground},
    {.name = "--no-color", .help = "draw every facet grey", .flag = &RenderArguments::noColor},
    {.name = "--force",
     .help = "replace an existing file that is not a PNG image (an input is never replaced)",
     .flag = &RenderArguments::force},
    kStrictOption<RenderArguments>,
    JobsOption<RenderArguments>(
        "threads for the drawing, shared out over the files of a folder (the images are the same for every N); "
        "with -t, the files drawn at once"),
    ThreadsOption<RenderArguments>("use N threads in all (0: one per core) to read and draw, shared out over the files "
                                   "drawn at once (default: -j's threads)"),
    kHelpOption<RenderArguments>,
};

constexpr Command<RenderArguments> kRender{
    .doc = {.name = "render",
            .operands = {"IN OUT.png", "DIR OUTDIR"},
            .summary = "draw IN into a PNG image",
            .description = "Draws IN into a PNG image: the model seen from VIEW without perspective, fitted into the "
                           "image with a margin of 5 %, lit from the camera's upper left, and coloured with the "
                           "facet colours of a binary file (the \"COLOR=\" colour for facets without one; grey when "
                           "the file has no colours). Facets seen from behind are darker, so an inside-out or open "
                           "model shows as such. IN may be - (standard input), OUT - (standard output). A folder DIR "
                           "is rendered file by file: every *.stl under it becomes a .png under OUTDIR at the same "
                           "relative path. OUT must end in .png. An existing file is replaced only when it is a PNG "
                           "image (or empty; --force replaces any), and never when it is an input; in a folder, "
                           "files whose images would share one name, also when the names differ only in the case "
                           "of letters, are refused before anything is drawn.",
            .exitStatus = "0 when every image was written, 1 when a file could not be read or an image not written, "
                          "2 for a wrong command line, an output that is an input, or one that would replace a "
                          "file that is not a PNG image."},
    .options = kRenderOptions,
};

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

void RenderOne(PluginHost& host, const std::string& in, const std::string& out, const RenderArguments& arguments,
               JobOutput& output) {
  std::error_code error;
  if (out != "-" && std::filesystem::is_directory(out, error)) return output.Fail(out, "is a directory");
  // The events of this file's read name the file, as info's and check's do.
  const zevahost::EventCapture diagnostics(
      [&](const zevahost::CapturedEvent& event) { output.err += DiagnosticLine(in, event); });
  DocumentRead read;
  std::string why;
  if (!read.Read(host, in, !arguments.noColor, arguments.settings.threads, why)) return output.Fail(in, why);
  const ZevastlFacetRecords& records = read.Records();

  RenderMesh mesh;
  mesh.records = records.data;
  mesh.count = records.count;
  mesh.baseColor = kGrey;
  std::vector<uint32_t> colors;
  if (!arguments.noColor) {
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
  const RenderSettings& settings = arguments.settings;
  bool written = png.Start(settings.width, settings.height, settings.transparent);
  const RenderStats stats =
      Rasterizer::Render(mesh, settings, [&](uint32_t firstRow, uint32_t rows, const uint8_t* pixels) {
        if (permille) permille->store(static_cast<uint32_t>(uint64_t{firstRow + rows} * 1000 / settings.height));
        return written = written && png.WriteRows(pixels, rows);
      });
  if (!written || !png.Finish() || !image.Commit())
    return output.Fail(out, png.Error().empty() ? "cannot be written" : png.Error());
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

// What a target of an image is: an input, a file it must not replace, or fine to write.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
  bool operator<(const FileId& other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
};

// Nothing where the system gives no inode numbers (they are all 0 there): paths are compared as
// the library compares them instead.
std::optional<FileId> IdOf(const std::string& path) {
  struct stat status {};
  if (path == "-" ? ::fstat(STDIN_FILENO, &status) != 0 : ::stat(path.c_str(), &status) != 0) return std::nullopt;
  if (status.st_ino == 0) return std::nullopt;
  return FileId{status.st_dev, status.st_ino};
}

bool EndsInPng(std::string_view name) {
  constexpr std::string_view kPng = ".png";
  if (name.size() < kPng.size()) return false;
  const std::string_view end = name.substr(name.size() - kPng.size());
  return std::equal(end.begin(), end.end(), kPng.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Why drawing into target would lose what is there, as the usage error says it; empty when it
// would not. The same file as an input is never written: the image would take the model's place.
// A regular file is replaced only when it is empty or starts as a PNG image does, unless force;
// anything else (no file yet, a device, a pipe) is written as it is.
std::string TargetProblem(const std::string& target, const std::set<FileId>& inputs, bool force) {
  struct stat status {};
  if (::stat(target.c_str(), &status) != 0) return {};
  if (status.st_ino != 0 && inputs.count(FileId{status.st_dev, status.st_ino}))
    return target + ": is an input of this command; drawing into it would destroy the model";
  if (force || !S_ISREG(status.st_mode) || status.st_size == 0) return {};
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char head[sizeof kSignature] = {};
  size_t got = 0;
  if (std::FILE* file = std::fopen(target.c_str(), "rb")) {
    got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
  }
  if (got == sizeof head && std::memcmp(head, kSignature, sizeof head) == 0) return {};
  return target + ": exists and is not a PNG image; --force replaces it";
}

// ASCII letters in one case: names that differ only so are one name on the folders of Windows,
// macOS and others, and images drawn into them would overwrite one another.
std::string Folded(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

CommandHelp RenderHelp() { return HelpOf(kRender); }

int RunRender(PluginHost& host, const std::vector<std::string>& args) {
  RenderArguments arguments;
  if (const std::optional<int> done = TakeArguments(kRender, args, arguments)) return *done;
  if (arguments.operands.size() != 2) return UsageError("render needs an input and an output", kRender.doc.name);
  host.CheckKeywordsStrictly(arguments.strict);

  // A folder is drawn into a folder, each file's image at its relative path with a .png name.
  namespace fs = std::filesystem;
  const std::string& in = arguments.operands[0];
  const std::string& out = arguments.operands[1];
  std::error_code error;
  const bool folder = in != "-" && fs::is_directory(fs::path(in), error);
  if (folder && out == "-")
    return UsageError("a folder is drawn into a folder, not to standard output", kRender.doc.name);
  if (folder && fs::exists(fs::path(out), error) && !fs::is_directory(fs::path(out), error)) {
    std::fprintf(stderr, "zevastl: %s: is not a folder, so %s cannot be drawn into it\n", TerminalName(out).c_str(),
                 TerminalName(in).c_str());
    return kExitFailed;
  }
  const std::vector<Input> inputs = folder ? ExpandInputs({in}) : std::vector<Input>{{in, {}}};

  // Every target is looked at before anything is drawn, so that a refusal leaves all as it was.
  std::vector<std::string> targets(inputs.size(), out);
  std::set<FileId> inputIds;
  for (const Input& input : inputs)
    if (input.error.empty())
      if (const std::optional<FileId> id = IdOf(input.path)) inputIds.insert(*id);
  if (!folder) {
    if (out != "-") {
      std::error_code compared;
      if (in != "-" && fs::equivalent(fs::path(in), fs::path(out), compared))
        return UsageError(out + ": is an input of this command; drawing into it would destroy the model",
                          kRender.doc.name);
      if (const std::string problem = TargetProblem(out, inputIds, true); !problem.empty())
        return UsageError(problem, kRender.doc.name);
      if (!EndsInPng(out))
        return UsageError(out + ": an image is written to a name that ends in .png, or to - (standard output)",
                          kRender.doc.name);
      if (const std::string problem = TargetProblem(out, inputIds, arguments.force); !problem.empty())
        return UsageError(problem, kRender.doc.name);
    }
  } else {
    // Which input each image is of, by its path with links resolved and letters in one case.
    std::map<std::string, size_t> drawnInto;
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (!inputs[i].error.empty()) continue;
      fs::path image = fs::path(out) / fs::path(inputs[i].path).lexically_relative(fs::path(in));
      image.replace_extension(".png");
      targets[i] = image.string();
      std::error_code resolved;
      fs::path key = fs::weakly_canonical(image, resolved);
      if (resolved) key = image;
      const auto [at, taken] = drawnInto.emplace(Folded(key.string()), i);
      if (!taken) {
        const std::string& other = targets[at->second];
        const std::string into = other == targets[i] ? other
                                 : Folded(other) == Folded(targets[i])
                                     ? other + " and " + targets[i] + ", names that many systems take for one"
                                     : other + " and " + targets[i] + ", one folder through a link";
        return UsageError(inputs[at->second].path + " and " + inputs[i].path + " would both be drawn into " + into,
                          kRender.doc.name);
      }
      if (const std::string problem = TargetProblem(targets[i], inputIds, arguments.force); !problem.empty())
        return UsageError(problem, kRender.doc.name);
    }
  }

  // The threads in all are -t's, or without it -j's: files are read and drawn side by side (-j of
  // them when -t says the threads), and each file gets an equal share of the threads for its read
  // and its tiles.
  const unsigned threads = arguments.threads ? (*arguments.threads ? *arguments.threads : DefaultJobs())
                           : arguments.jobs  ? arguments.jobs
                                             : DefaultJobs();
  const unsigned filesAtOnce = arguments.threads && arguments.jobs ? arguments.jobs : threads;
  const unsigned jobs = std::max(1u, std::min<unsigned>(filesAtOnce, static_cast<unsigned>(inputs.size())));
  arguments.settings.threads = ThreadsPerFile(threads, jobs);
  return RunJobs(inputs.size(), jobs, [&](size_t i, JobOutput& output) {
    const Input& input = inputs[i];
    if (!input.error.empty()) return output.Fail(input.path, input.error);
    const std::string& target = targets[i];
    if (folder) {
      const fs::path folderOfImage = fs::path(target).parent_path();
      std::error_code made;
      fs::create_directories(folderOfImage, made);
      if (made) return output.Fail(folderOfImage.string(), "cannot make the folder: " + made.message());
    }
    try {
      RenderOne(host, input.path, target, arguments, output);
    } catch (const std::bad_alloc&) {
      output.Fail(input.path, "not enough memory to draw it at this size");
    }
  });
}

}  // namespace zevastl
