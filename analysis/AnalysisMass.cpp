// The mass properties of a closed mesh, summed chunk by chunk.
//
// A facet (a, b, c), taken relative to a point o, makes the tetrahedron (o, a, b, c) of signed
// volume v = a . (b x c) / 6. Over such a tetrahedron with o at the origin,
//   integral of x_i dV       = v (a_i + b_i + c_i) / 4
//   integral of x_i x_j dV   = v / 20 (a_i a_j + b_i b_j + c_i c_j + s_i s_j),  s = a + b + c,
// and the sums over every facet of a closed mesh are the integrals over the solid it bounds.
#include "AnalysisMass.h"

#include "AnalysisChunks.h"
#include "AnalysisGeometry.h"
#include "ZEVAParallel.h"

#include "ZEVASTLFormat.h"

#include <cmath>
#include <vector>

namespace zevastl::analysis {

namespace {

using detail::CompensatedSum;

// The ten integrals: volume, the first moments, the second moments xx yy zz xy yz zx.
constexpr int kIntegrals = 10;

struct Integrals {
  CompensatedSum sums[kIntegrals];

  void Add(const detail::Vec& a, const detail::Vec& b, const detail::Vec& c) noexcept {
    const detail::Vec n = detail::Cross(b, c);
    const double v = (a.x * n.x + a.y * n.y + a.z * n.z) / 6.0;
    const double s[3] = {a.x + b.x + c.x, a.y + b.y + c.y, a.z + b.z + c.z};
    const double p[3][3] = {{a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}};
    auto second = [&](int i, int j) {
      return v / 20.0 * (p[0][i] * p[0][j] + p[1][i] * p[1][j] + p[2][i] * p[2][j] + s[i] * s[j]);
    };
    sums[0].Add(v);
    for (int i = 0; i < 3; ++i) sums[1 + i].Add(v * s[i] / 4.0);
    for (int i = 0; i < 3; ++i) sums[4 + i].Add(second(i, i));
    sums[7].Add(second(0, 1));
    sums[8].Add(second(1, 2));
    sums[9].Add(second(2, 0));
  }
};

}  // namespace

MassProperties MassPropertiesOf(const uint8_t* records, uint64_t count, const Measures& m, unsigned threads) {
  const double middle[3] = {(m.minimum[0] + m.maximum[0]) / 2, (m.minimum[1] + m.maximum[1]) / 2,
                            (m.minimum[2] + m.maximum[2]) / 2};
  std::vector<Integrals> partial(detail::ChunkCount(count));
  ZEVAParallelChunks(count, detail::kChunkItems, threads, [&](uint64_t chunk, uint64_t begin, uint64_t end) {
    Integrals local;
    for (uint64_t f = begin; f < end; ++f) {
      const detail::Facet facet(records + f * ZEVASTLFormat::kRecordSize);
      if (!facet.TakesPart()) continue;
      local.Add(detail::Sub(facet.v[0], middle), detail::Sub(facet.v[1], middle), detail::Sub(facet.v[2], middle));
    }
    partial[chunk] = local;
  });
  double total[kIntegrals];
  for (int k = 0; k < kIntegrals; ++k) {
    CompensatedSum sum;
    for (const Integrals& chunk : partial) sum.Add(chunk.sums[k].Value());
    total[k] = sum.Value();
  }

  MassProperties mass;
  mass.volume = total[0];
  mass.defined = mass.volume != 0 && std::isfinite(mass.volume);
  if (!mass.defined) return mass;
  // The centre relative to the middle, and the second moments moved from the middle to it.
  const double c[3] = {total[1] / mass.volume, total[2] / mass.volume, total[3] / mass.volume};
  for (int i = 0; i < 3; ++i) mass.centerOfMass[i] = middle[i] + c[i] + 0.0;  // + 0.0: never -0
  const double xx = total[4] - mass.volume * c[0] * c[0];
  const double yy = total[5] - mass.volume * c[1] * c[1];
  const double zz = total[6] - mass.volume * c[2] * c[2];
  const double xy = total[7] - mass.volume * c[0] * c[1];
  const double yz = total[8] - mass.volume * c[1] * c[2];
  const double zx = total[9] - mass.volume * c[2] * c[0];
  // The products are negated from 0 - p, not -p, so that a product of 0 reads 0, not -0.
  mass.inertia = {{{yy + zz, 0 - xy, 0 - zx}, {0 - xy, zz + xx, 0 - yz}, {0 - zx, 0 - yz, xx + yy}}};
  return mass;
}

}  // namespace zevastl::analysis
