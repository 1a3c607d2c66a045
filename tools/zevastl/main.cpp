// zevastl: inspect and convert STL files through the STL plug-in, loaded as a host loads it.
#include "PluginHost.h"
#include "RenderCommand.h"
#include "ZevastlBridge.h"
#include "ZevastlJson.h"

#include "ZEVAEvent.h"
#include "ZEVAFile.h"
#include "ZEVAReferenceCount.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifndef ZEVASTL_VERSION
#define ZEVASTL_VERSION "unknown"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: zevastl <command> [options]\n"
    "\n"
    "commands:\n"
    "  info FILE...        what an STL file holds: form, facets, solids, colours, size\n"
    "  convert IN OUT      write IN again as OUT, binary unless --text\n"
    "  render IN OUT.png   draw IN into a PNG image\n"
    "\n"
    "  zevastl <command> --help   more on one command\n"
    "  zevastl --version          the version\n";

constexpr char kInfoUsage[] =
    "usage: zevastl info [--json] FILE...\n"
    "\n"
    "For each file: its form (text or binary), the header of a binary file, the facet count,\n"
    "each solid's name and facet count, the colour format, the default colour, whether facets\n"
    "have different colours, the bounding box, the surface area and, for a closed mesh, the\n"
    "enclosed volume.\n"
    "\n"
    "  --json   one JSON object per file, each on one line\n";

constexpr char kConvertUsage[] =
    "usage: zevastl convert IN OUT [--text | --binary] [--no-color] [--strict]\n"
    "\n"
    "Reads IN and writes OUT, binary unless --text (OMX_SAVE_MODE, when set, decides).\n"
    "Facet colours and the default colour of a binary file survive a binary conversion.\n"
    "\n"
    "  --text       write the text form\n"
    "  --binary     write the binary form (the default)\n"
    "  --no-color   do not translate colours\n"
    "  --strict     check the keywords of a text file strictly\n";

// The plug-in's events, one line each on standard error.
void PrintEvent(ZEVAEventKind kind, const char* text, void*) {
  std::string line = text ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  const char* name = kind == ZEVAEventKind::Error ? "error" : kind == ZEVAEventKind::Warning ? "warning" : "message";
  std::fprintf(stderr, "%s: %s\n", name, line.c_str());
}

void Fail(const std::string& file, const std::string& why) {
  std::fprintf(stderr, "zevastl: %s: %s\n", file.c_str(), why.c_str());
}

int UsageError(const std::string& why, const char* usage) {
  std::fprintf(stderr, "zevastl: %s\n\n%s", why.c_str(), usage);
  return kExitUsage;
}

// A clear reason when a file cannot be an input at all; empty when it can be tried.
std::string InputProblem(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (S_ISREG(info.st_mode) && info.st_size == 0) return "is empty";
  return {};
}

// Holds a reference and gives it up at the end of the scope.
template <class T>
struct Released {
  T* object;
  ~Released() {
    if (object) object->LowerReference();
  }
};

ZEVADocument* OpenForReading(PluginHost& host, const std::string& path, bool translateColors) {
  ZEVADocument* document = host.CreateReadDocument();
  if (!document) return nullptr;
  document->SetFileHandle(ZEVAFileHandle(new ZEVAFile(path.c_str())));
  document->SetUserOption(ZEVAString("TranslateAttributes"), ZEVAValue(translateColors));
  document->ProcessUserOptions();
  document->DoLoadHeader();
  return document;
}

const char* ColorFormatName(int32_t format) {
  return format == 0 ? "rgb" : format == 1 ? "bgr" : "none";
}

// The header as text: printable ASCII kept, the rest shown as \xHH, trailing blanks and zeros
// dropped.
std::string PrintableHeader(const std::string& header) {
  size_t end = header.size();
  while (end > 0 && (header[end - 1] == ' ' || header[end - 1] == '\0')) --end;
  std::string out;
  for (size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(header[i]);
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    }
  }
  return out;
}

std::string Triple(const std::array<double, 3>& v) {
  // Appended piece by piece: g++ 12 at -O3 warns falsely about "[" + string.
  std::string out = "[";
  out += zevastl::JsonNumber(v[0]);
  out += ", ";
  out += zevastl::JsonNumber(v[1]);
  out += ", ";
  out += zevastl::JsonNumber(v[2]);
  out += "]";
  return out;
}

std::string PlainNumber(double value) {
  std::ostringstream out;
  out.precision(10);
  out << value;
  return out.str();
}

void PrintJson(const std::string& file, const ZevastlSummary& s) {
  std::string out = "{\"file\": " + zevastl::JsonString(file);
  out += ", \"form\": \"" + std::string(s.binary ? "binary" : "text") + "\"";
  if (s.binary) out += ", \"header\": " + zevastl::JsonString(PrintableHeader(s.header));
  out += ", \"facets\": " + std::to_string(s.facets);
  out += ", \"solids\": [";
  for (size_t i = 0; i < s.solids.size(); ++i) {
    if (i) out += ", ";
    out += "{\"name\": " + zevastl::JsonString(s.solids[i].name) + ", \"facets\": " + std::to_string(s.solids[i].facets) + "}";
  }
  out += "], \"color_format\": \"" + std::string(ColorFormatName(s.colorFormat)) + "\"";
  out += ", \"default_color\": ";
  if (s.hasDefaultColor) {
    out += "[" + std::to_string(s.defaultColor[0]) + ", " + std::to_string(s.defaultColor[1]) + ", " +
           std::to_string(s.defaultColor[2]) + ", " + std::to_string(s.defaultColor[3]) + "]";
  } else {
    out += "null";
  }
  out += ", \"different_colors\": " + std::string(s.differentColors ? "true" : "false");
  out += ", \"colored_facets\": " + std::to_string(s.coloredFacets);
  out += ", \"bbox\": ";
  out += s.hasBounds ? "{\"min\": " + Triple(s.minimum) + ", \"max\": " + Triple(s.maximum) + "}" : "null";
  out += ", \"area\": " + zevastl::JsonNumber(s.area);
  out += ", \"closed\": " + std::string(s.closed ? "true" : "false");
  out += ", \"volume\": " + (s.closed ? zevastl::JsonNumber(s.volume) : std::string("null"));
  out += "}\n";
  std::fputs(out.c_str(), stdout);
}

void PrintPlain(const std::string& file, const ZevastlSummary& s) {
  std::ostringstream out;
  out << file << "\n";
  out << "  form:             " << (s.binary ? "binary" : "text") << "\n";
  if (s.binary) out << "  header:           \"" << PrintableHeader(s.header) << "\"\n";
  out << "  facets:           " << s.facets << "\n";
  out << "  solids:           " << s.solids.size() << "\n";
  for (const ZevastlSolidSummary& solid : s.solids)
    out << "    \"" << solid.name << "\": " << solid.facets << (solid.facets == 1 ? " facet" : " facets") << "\n";
  out << "  color format:     " << ColorFormatName(s.colorFormat) << "\n";
  out << "  default color:    ";
  if (s.hasDefaultColor)
    out << s.defaultColor[0] << " " << s.defaultColor[1] << " " << s.defaultColor[2] << " " << s.defaultColor[3] << "\n";
  else
    out << "none\n";
  out << "  colored facets:   " << s.coloredFacets << (s.differentColors ? " (colors differ)" : "") << "\n";
  if (s.hasBounds) {
    out << "  bounding box:     min " << PlainNumber(s.minimum[0]) << " " << PlainNumber(s.minimum[1]) << " "
        << PlainNumber(s.minimum[2]) << "\n";
    out << "                    max " << PlainNumber(s.maximum[0]) << " " << PlainNumber(s.maximum[1]) << " "
        << PlainNumber(s.maximum[2]) << "\n";
  }
  out << "  surface area:     " << PlainNumber(s.area) << "\n";
  out << "  volume:           " << (s.closed ? PlainNumber(s.volume) : std::string("not a closed mesh")) << "\n";
  std::fputs(out.str().c_str(), stdout);
}

int RunInfo(PluginHost& host, const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> files;
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kInfoUsage, stdout);
      return kExitOk;
    }
    if (arg == "--json") json = true;
    else if (arg.size() > 1 && arg[0] == '-') return UsageError("unknown option " + arg, kInfoUsage);
    else files.push_back(arg);
  }
  if (files.empty()) return UsageError("info needs at least one file", kInfoUsage);

  int status = kExitOk;
  for (const std::string& file : files) {
    if (const std::string problem = InputProblem(file); !problem.empty()) {
      Fail(file, problem);
      status = kExitFailed;
      continue;
    }
    Released<ZEVADocument> document{OpenForReading(host, file, true)};
    if (!document.object) {
      Fail(file, "the plug-in made no document");
      status = kExitFailed;
      continue;
    }
    ZEVARepType visualization("Visualization");
    ZEVAExportRepresentation* made = nullptr;
    if (document.object->GetQuorvalExportRep(visualization, made).IsFailure() || !made) {
      Fail(file, "the plug-in could not load its Visualization representation");
      status = kExitFailed;
      continue;
    }
    ZEVAHandle<ZEVAExportRepresentation> representation(made);
    ZevastlSummary summary;
    if (static_cast<ZevastlSummaryRepresentation*>(made)->Summarize(summary) != 0) {
      Fail(file, "cannot be read as an STL file");
      status = kExitFailed;
      continue;
    }
    if (json) PrintJson(file, summary);
    else PrintPlain(file, summary);
  }
  return status;
}

int RunConvert(PluginHost& host, const std::vector<std::string>& args) {
  bool text = false, translate = true, strict = false;
  std::vector<std::string> files;
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kConvertUsage, stdout);
      return kExitOk;
    }
    if (arg == "--text") text = true;
    else if (arg == "--binary") text = false;
    else if (arg == "--no-color") translate = false;
    else if (arg == "--strict") strict = true;
    else if (arg.size() > 1 && arg[0] == '-') return UsageError("unknown option " + arg, kConvertUsage);
    else files.push_back(arg);
  }
  if (files.size() != 2) return UsageError("convert needs an input and an output file", kConvertUsage);
  const std::string& in = files[0];
  const std::string& out = files[1];
  if (const std::string problem = InputProblem(in); !problem.empty()) {
    Fail(in, problem);
    return kExitFailed;
  }
  if (std::atomic<bool>* stringent = host.StringentFormatCheck()) stringent->store(strict);

  Released<ZEVADocument> source{OpenForReading(host, in, translate)};
  Released<ZEVADocument> target{host.CreateWriteDocument()};
  if (!source.object || !target.object) {
    Fail(in, "the plug-in made no document");
    return kExitFailed;
  }
  target.object->SetFileHandle(ZEVAFileHandle(new ZEVAFile(out.c_str())));
  // The save mode goes in as the user's option, so OMX_SAVE_MODE still has the last word.
  target.object->SetUserOption(ZEVAString("*.Writer.SaveMode"), ZEVAValue(int32_t{text ? 0 : 2}));
  target.object->SetUserOption(ZEVAString("TranslateAttributes"), ZEVAValue(translate));
  target.object->ProcessUserOptions();

  ZEVARepType visualization("Visualization");
  ZEVAImportRepresentation* made = nullptr;
  if (target.object->GetQuorvalImportRep(visualization, made).IsFailure() || !made) {
    Fail(out, "the plug-in could not load its Visualization representation");
    return kExitFailed;
  }
  ZEVAHandle<ZEVAImportRepresentation> representation(made);
  ZevastlTransferOptions options;
  options.translateColors = translate;
  if (static_cast<ZevastlTransferRepresentation*>(made)->TakeFrom(source.object, options) != 0) {
    Fail(in, "cannot be read as an STL file");
    return kExitFailed;
  }
  if (target.object->DoSave().IsFailure()) {
    Fail(out, "cannot be written");
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("a command is needed", kUsage);
  if (args[0] == "--version") {
    std::printf("zevastl %s\n", ZEVASTL_VERSION);
    return kExitOk;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  if (command != "info" && command != "convert" && command != "render") return UsageError("unknown command " + command, kUsage);

  ZEVAEventListeners::AddListener(&PrintEvent, nullptr);
  PluginHost host;
  std::string error;
  if (!host.Load(error)) {
    std::fprintf(stderr, "zevastl: %s\n", error.c_str());
    return kExitFailed;
  }
  if (command == "render") return zevastl::RunRender(host, args);
  return command == "info" ? RunInfo(host, args) : RunConvert(host, args);
}
