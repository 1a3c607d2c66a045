// What the fuzz targets share: the plug-in loaded once, the options an input chooses, the input as
// a file for the document to read, and the facets of a read as plain values to compare.
#pragma once

#include "NewDocument.h"
#include "ZEVAOption.h"
#include "ZEVARGBColor.h"
#include "ZEVASTLDatBody.h"
#include "ZEVASTLDatFacet.h"
#include "ZEVASTLDocument.h"
#include "ZEVASTLEntryPoints.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLOptionDoc.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zevafuzz {

// Inputs beyond this are skipped: the memory tests cover big files, the fuzzer covers structure.
inline constexpr size_t kMaxInput = size_t{1} << 20;

// The first byte of an input chooses the options, the rest is the file. Bit 0 turns the stringent
// keyword check on, bit 1 turns colour translation on.
struct Options {
  bool stringent;
  bool translate;
};

// Reports what broke and aborts, which libFuzzer records as a finding with this input.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "zevastl fuzz check failed: %s\n", what);
  std::abort();
}

inline void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}

// A folder of this process on tmpfs where it can be had (a read costs no disk), removed at exit.
class Workspace {
 public:
  static Workspace& Get() {
    static Workspace workspace;
    return workspace;
  }

  std::string Path(const char* name) const { return folder_ + "/" + name; }

  // Replaces the file name with the bytes, so that every run reads only its own input.
  std::string Write(const char* name, const uint8_t* data, size_t size) const {
    const std::string path = Path(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0, "cannot create the input file");
    size_t done = 0;
    while (done < size) {
      const ssize_t put = ::write(fd, data + done, size - done);
      Check(put > 0, "cannot write the input file");
      done += static_cast<size_t>(put);
    }
    ::close(fd);
    return path;
  }

  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

 private:
  Workspace() {
    ZEVASTLLoader();
    struct stat info;
    const char* base = (::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)) ? "/dev/shm" : nullptr;
    if (!base) base = std::getenv("TMPDIR");
    if (!base) base = "/tmp";
    std::string pattern = std::string(base) + "/zevastl-fuzz-XXXXXX";
    Check(::mkdtemp(pattern.data()) != nullptr, "cannot make the work folder");
    folder_ = pattern;
  }

  ~Workspace() {
    for (const char* name : {"input.stl", "output.stl"}) ::unlink(Path(name).c_str());
    ::rmdir(folder_.c_str());
  }

  std::string folder_;
};

inline Options ApplyOptions(uint8_t first) {
  const Options options{(first & 1) != 0, (first & 2) != 0};
  ZEVASTLOptionDoc::_stringentFormatCheck.store(options.stringent);
  ZEVASTLOptionDoc::_pTranslateAttributes.load()->SetValue(ZEVAValue(options.translate));
  return options;
}

using Document = zevahost::DocumentHandle<ZEVASTLDocument>;

// A document the kit made, or a finding: the plug-in must always make one.
inline Document Made(zevahost::MadeDocument<ZEVASTLDocument> made, const char* what) {
  Check(static_cast<bool>(made), what);
  return std::move(made.document);
}

inline Document OpenRead(const std::string& path) {
  return Made(zevahost::NewReadDocumentAs<ZEVASTLDocument>(&ZEVASTLCreateReadDocument, path), "no reading document");
}

// Every output is read back and thrown away at once: a flush to the disk per run would only slow
// the fuzzer down.
inline Document OpenWrite(const std::string& path, ZEVASTLFileFormat form) {
  return Made(zevahost::NewWriteDocumentAs<ZEVASTLDocument>(&ZEVASTLCreateWriteDocument, path,
                                                            {.form = form, .durable = false}),
              "no writing document");
}

// One facet as values: normal x y z, then vertices 1, 2, 3; the colour when it has one.
struct Facet {
  double values[12];
  ZEVARGBColor color;
};

inline Facet ToFacet(const ZEVASTLDatFacet& facet) {
  ZEVAVector normal;
  ZEVAPoint3D v[3];
  facet.GetNormal(normal);
  facet.GetVertices(v[0], v[1], v[2]);
  Facet out;
  for (size_t i = 0; i < 3; ++i) {
    out.values[i] = normal[i];
    for (size_t k = 0; k < 3; ++k) out.values[3 + 3 * k + i] = v[k][i];
  }
  facet.GetColor(out.color);
  Check(facet.HasColor() == out.color.IsValid(), "a facet's colour and HasColor disagree");
  return out;
}

// The facets of all bodies in order, as the writer would get them.
inline std::vector<Facet> Flatten(const ZEVADynamicArray<ZEVASTLDatBody>& bodies) {
  std::vector<Facet> facets;
  for (const ZEVASTLDatBody* body : bodies) {
    Check(body != nullptr, "a null body in the list");
    for (size_t i = 0; i < body->GetFacetCount(); ++i) {
      const ZEVASTLDatFacet* facet = body->GetFacet(i);
      Check(facet != nullptr, "a null facet in a body");
      facets.push_back(ToFacet(*facet));
    }
  }
  return facets;
}

// NaN payloads do not survive every conversion (a signalling NaN is quieted on widening), so two
// NaNs are the same value; everything else compares bit for bit.
inline bool SameFloat(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Text carries a NaN's sign ("-nan") but not its payload.
inline bool SameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

}  // namespace zevafuzz
