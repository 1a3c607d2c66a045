// The transform steps, their composition and their application to records, chunk by chunk.
#include "Transforms.h"

#include "ZEVAParallel.h"
#include "ZEVASTLFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <system_error>

namespace zevastl::editing {

namespace {

// Records per chunk of work: enough that a thread's start is paid back.
constexpr uint64_t kChunkRecords = uint64_t{1} << 15;

using Point = std::array<double, 3>;

// A number of the command line: an optional "+", then what from_chars takes; the whole text, and
// finite.
std::optional<double> Number(std::string_view text) {
  // from_chars takes a leading minus but no plus, so one plus is dropped here; a second one, as in
  // "++5", still fails.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Stopping short of the end refuses trailing text: "5mm" parses as 5 and leaves end at the "m".
  // The finite test is needed as well, because from_chars accepts "inf" and "nan" without an
  // error.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Comma-separated numbers, as many as given.
std::optional<std::vector<double>> Numbers(std::string_view text) {
  std::vector<double> out;
  for (;;) {
    const size_t comma = text.find(',');
    // Without a comma, substr(0, npos) is the whole rest, so the last number takes the same path
    // as the others. An empty piece fails in Number, which refuses "1,,2" and "1," as a whole.
    const std::optional<double> value = Number(text.substr(0, comma));
    if (!value) return std::nullopt;
    out.push_back(*value);
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

int AxisOf(std::string_view name) { return name == "x" ? 0 : name == "y" ? 1 : name == "z" ? 2 : -1; }

std::string Quoted(std::string_view text) {
  // Appended piece by piece: g++ 12 at -O3 warns falsely about "\"" + string.
  std::string out(1, '"');
  out += text;
  out += '"';
  return out;
}

// cos and sin of degrees, exact at whole multiples of 90.
void CosSin(double degrees, double& c, double& s) {
  // fmod is exact and keeps the sign, so d lies strictly between -360 and 360 and quarter fits an
  // int easily.
  const double d = std::fmod(degrees, 360.0);
  const double quarter = d / 90.0;
  if (quarter == std::floor(quarter)) {
    // The remainder of a negative number is negative in C++, hence the + 4: -90 gives quarter -1,
    // then 3, and so cos 0 and sin -1. 450 has already become 90 and gives 1.
    const int q = (static_cast<int>(quarter) % 4 + 4) % 4;
    const double cs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    c = cs[q][0];
    s = cs[q][1];
    return;
  }
  const double radians = d * (std::numbers::pi / 180.0);
  c = std::cos(radians);
  s = std::sin(radians);
}

// A vertex of a record, as floats.
inline void LoadVertex(const uint8_t* record, int v, float out[3]) noexcept {
  // The normal fills bytes 0 to 11 and each vertex the next 12, so the last coordinate (v = 2, k =
  // 2) starts at byte 44.
  for (int k = 0; k < 3; ++k)
    out[k] = std::bit_cast<float>(ZEVASTLFormat::LoadLE32(record + 12 + 12 * v + 4 * k));
}
inline void StoreFloat(uint8_t* at, float value) noexcept {
  ZEVASTLFormat::StoreLE32(at, std::bit_cast<uint32_t>(value));
}

}  // namespace

// The matrix product next * this, with an implied last row of 0 0 0 1, which is why only column 3
// starts from next's own offset. Order matters: scaling by 2 and then moving by 1 gives 2x + 1,
// while moving first gives 2x + 2.
Affine Affine::Then(const Affine& next) const noexcept {
  Affine out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      double sum = j == 3 ? next.m[i][3] : 0.0;
      for (int k = 0; k < 3; ++k) sum += next.m[i][k] * m[k][j];
      out.m[i][j] = sum;
    }
  }
  return out;
}

// Expanded along the first row; the offsets in column 3 have no part in it. Apply uses only the
// sign.
double Affine::Determinant() const noexcept {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

Point Affine::Apply(const Point& p) const noexcept {
  Point out;
  for (int i = 0; i < 3; ++i) out[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3];
  return out;
}

Affine Affine::Scale(double x, double y, double z) noexcept {
  Affine a;
  a.m[0][0] = x;
  a.m[1][1] = y;
  a.m[2][2] = z;
  return a;
}

Affine Affine::Translate(double x, double y, double z) noexcept {
  Affine a;
  a.m[0][3] = x;
  a.m[1][3] = y;
  a.m[2][3] = z;
  return a;
}

Affine Affine::Rotate(const Point& axis, double degrees) noexcept {
  // A zero axis would make the divisions below 0 / 0 and fill the matrix with NaN.
  const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const Point u = {axis[0] / length, axis[1] / length, axis[2] / length};
  double c, s;
  CosSin(degrees, c, s);
  // Rodrigues: c I + s [u]x + (1 - c) u u^T.
  const double t = 1 - c;
  Affine a;
  // For z and 90 degrees, c = 0, s = 1 and t = 1 make the rows (0, -1, 0), (1, 0, 0) and (0, 0,
  // 1), which take (1, 0, 0) to (0, 1, 0).
  a.m[0] = {c + t * u[0] * u[0], t * u[0] * u[1] - s * u[2], t * u[0] * u[2] + s * u[1], 0};
  a.m[1] = {t * u[1] * u[0] + s * u[2], c + t * u[1] * u[1], t * u[1] * u[2] - s * u[0], 0};
  a.m[2] = {t * u[2] * u[0] - s * u[1], t * u[2] * u[1] + s * u[0], c + t * u[2] * u[2], 0};
  // About a coordinate axis the axis's own row and column are exactly those of the identity,
  // which c + (1 - c) need not round to.
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(u[k]) != 1) continue;
    for (int j = 0; j < 3; ++j) a.m[k][j] = a.m[j][k] = j == k ? 1 : 0;
  }
  return a;
}

std::optional<TransformStep> ParseTransformStep(TransformKind kind, std::string_view text, std::string& why) {
  TransformStep step;
  step.kind = kind;
  switch (kind) {
    case TransformKind::Scale: {
      const std::optional<std::vector<double>> n = Numbers(text);
      // A factor of 0 would flatten the mesh; -0 compares equal to 0 and is refused too. Two
      // numbers are neither of the accepted forms.
      if (!n || (n->size() != 1 && n->size() != 3) ||
          std::any_of(n->begin(), n->end(), [](double v) { return v == 0; })) {
        why = "takes S or X,Y,Z, finite numbers other than 0, not " + Quoted(text);
        return std::nullopt;
      }
      step.values = n->size() == 1 ? Point{(*n)[0], (*n)[0], (*n)[0]} : Point{(*n)[0], (*n)[1], (*n)[2]};
      return step;
    }
    case TransformKind::Translate: {
      const std::optional<std::vector<double>> n = Numbers(text);
      if (!n || n->size() != 3) {
        why = "takes X,Y,Z, three finite numbers, not " + Quoted(text);
        return std::nullopt;
      }
      step.values = {(*n)[0], (*n)[1], (*n)[2]};
      return step;
    }
    case TransformKind::Rotate: {
      const size_t colon = text.find(':');
      // A missing colon and an unknown axis both end as -1, so that Number below runs only when
      // there is a colon to read past. "z:45" gives axis 2 and 45 degrees.
      const int axis = colon == std::string_view::npos ? -1 : AxisOf(text.substr(0, colon));
      const std::optional<double> degrees = axis < 0 ? std::nullopt : Number(text.substr(colon + 1));
      if (!degrees) {
        why = "takes AXIS:DEGREES, an axis x, y or z and a finite number, not " + Quoted(text);
        return std::nullopt;
      }
      step.axis = axis;
      step.degrees = *degrees;
      return step;
    }
    case TransformKind::Mirror: {
      // The plane is turned into the axis it is normal to, which is the one coordinate Compose
      // negates.
      const int axis = text == "yz" ? 0 : text == "xz" ? 1 : text == "xy" ? 2 : -1;
      if (axis < 0) {
        why = "takes the plane xy, yz or xz, not " + Quoted(text);
        return std::nullopt;
      }
      step.axis = axis;
      return step;
    }
    case TransformKind::Center:
    case TransformKind::ToOrigin: return step;
  }
  return std::nullopt;
}

std::optional<std::array<Point, 2>> Box(const uint8_t* records, uint64_t count, const Affine& before,
                                        unsigned threads) {
  struct ChunkBox {
    bool any = false;
    Point lo{}, hi{};
  };
  // Rounded up, so that a last partial chunk has its slot: 40000 records make 2 chunks of up to
  // 32768. Each chunk writes only its own slot, so no lock is needed.
  std::vector<ChunkBox> boxes((count + kChunkRecords - 1) / kChunkRecords);
  ZEVAParallelChunks(count, kChunkRecords, threads, [&](uint64_t chunk, uint64_t begin, uint64_t end) {
    ChunkBox box;
    for (uint64_t f = begin; f < end; ++f) {
      const uint8_t* record = records + f * ZEVASTLFormat::kRecordSize;
      float v[3][3];
      bool finite = true;
      for (int i = 0; i < 3; ++i) {
        LoadVertex(record, i, v[i]);
        for (float x : v[i]) finite = finite && std::isfinite(x);
      }
      if (!finite) continue;
      for (const auto& p : v) {
        const Point q = before.Apply({p[0], p[1], p[2]});
        for (int k = 0; k < 3; ++k) {
          // The first point sets both corners outright; compared with the initial zeros, a mesh
          // away from the origin would get a box that reaches to the origin.
          box.lo[k] = box.any ? std::min(box.lo[k], q[k]) : q[k];
          box.hi[k] = box.any ? std::max(box.hi[k], q[k]) : q[k];
        }
        // Set only after all three coordinates, since the first point's y and z must not be
        // compared with the initial zeros either.
        box.any = true;
      }
    }
    boxes[chunk] = box;
  });
  std::optional<std::array<Point, 2>> out;
  for (const ChunkBox& box : boxes) {
    // A chunk without a finite facet still holds zeros, which must not enter the result.
    if (!box.any) continue;
    if (!out) {
      out = std::array<Point, 2>{box.lo, box.hi};
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      (*out)[0][k] = std::min((*out)[0][k], box.lo[k]);
      (*out)[1][k] = std::max((*out)[1][k], box.hi[k]);
    }
  }
  return out;
}

Affine Compose(std::span<const TransformStep> steps, const uint8_t* records, uint64_t count, unsigned threads) {
  Affine current;
  for (const TransformStep& step : steps) {
    switch (step.kind) {
      case TransformKind::Scale:
        current = current.Then(Affine::Scale(step.values[0], step.values[1], step.values[2]));
        break;
      case TransformKind::Translate:
        current = current.Then(Affine::Translate(step.values[0], step.values[1], step.values[2]));
        break;
      case TransformKind::Rotate: {
        Point axis{0, 0, 0};
        axis[step.axis] = 1;
        current = current.Then(Affine::Rotate(axis, step.degrees));
        break;
      }
      case TransformKind::Mirror: {
        Point factors{1, 1, 1};
        // One factor of -1 makes the determinant change sign, from which Apply knows to reverse
        // the facets; a second mirror cancels that.
        factors[step.axis] = -1;
        current = current.Then(Affine::Scale(factors[0], factors[1], factors[2]));
        break;
      }
      case TransformKind::Center:
      case TransformKind::ToOrigin: {
        // The records are not changed while composing, so the box is taken through the steps so
        // far. Each such step costs a pass over all records.
        const std::optional<std::array<Point, 2>> box = Box(records, count, current, threads);
        if (!box) break;
        // For a box from 2 to 6 along x, Center shifts by -4, giving -2 to 2, and ToOrigin by -2,
        // giving 0 to 4.
        Point shift;
        for (int k = 0; k < 3; ++k)
          shift[k] = step.kind == TransformKind::Center ? -((*box)[0][k] + (*box)[1][k]) / 2 : -(*box)[0][k];
        current = current.Then(Affine::Translate(shift[0], shift[1], shift[2]));
        break;
      }
    }
  }
  return current;
}

Applied Apply(uint8_t* records, uint64_t count, const Affine& transform, unsigned threads) {
  Applied applied;
  applied.reversed = transform.Determinant() < 0;
  const bool reverse = applied.reversed;
  // One counter a chunk, added up after the parallel part, so the threads share none.
  std::vector<uint64_t> overflowed((count + kChunkRecords - 1) / kChunkRecords, 0);
  ZEVAParallelChunks(count, kChunkRecords, threads, [&](uint64_t chunk, uint64_t begin, uint64_t end) {
    for (uint64_t f = begin; f < end; ++f) {
      uint8_t* record = records + f * ZEVASTLFormat::kRecordSize;
      float v[3][3];
      // A facet with a coordinate that was not finite spreads it to the others: not the transform's doing.
      bool finiteBefore = true, finiteAfter = true;
      for (int i = 0; i < 3; ++i) {
        float p[3];
        LoadVertex(record, i, p);
        const Point q = transform.Apply({p[0], p[1], p[2]});
        for (int k = 0; k < 3; ++k) {
          v[i][k] = static_cast<float>(q[k]);
          finiteBefore = finiteBefore && std::isfinite(p[k]);
          finiteAfter = finiteAfter && std::isfinite(v[i][k]);
        }
      }
      // Counts the facet once, however many of its coordinates overflowed.
      if (finiteBefore && !finiteAfter) ++overflowed[chunk];
      // Swapped before the normal is computed, so that the normal follows the order that is
      // written.
      if (reverse) std::swap(v[1], v[2]);
      // The normal of the rounded vertices, which are what the file holds.
      const Point a = {double(v[1][0]) - v[0][0], double(v[1][1]) - v[0][1], double(v[1][2]) - v[0][2]};
      const Point b = {double(v[2][0]) - v[0][0], double(v[2][1]) - v[0][1], double(v[2][2]) - v[0][2]};
      Point n = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
      const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // A NaN length fails the first test and an infinite one the second, so neither leaves a NaN
      // in the normal.
      for (double& c : n) c = length > 0 && std::isfinite(length) ? c / length : 0.0;
      // Adding 0.0f turns -0 into +0, so a zero component has one bit pattern whichever way it
      // arose.
      for (int k = 0; k < 3; ++k) StoreFloat(record + 4 * k, static_cast<float>(n[k]) + 0.0f);
      // Written only once all three vertices have been read, as the work is in place. The last
      // float ends at byte 48, short of the attribute word.
      for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) StoreFloat(record + 12 + 12 * i + 4 * k, v[i][k]);
    }
  });
  for (const uint64_t n : overflowed) applied.overflowed += n;
  return applied;
}

}  // namespace zevastl::editing
