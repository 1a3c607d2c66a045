// The views, the fitting of the camera to the model's box, and the lighting.
#include "RenderCamera.h"

#include <algorithm>
#include <utility>

namespace zevastl {

std::optional<RenderView> ParseRenderView(std::string_view name) {
  static constexpr std::pair<std::string_view, RenderView> kViews[] = {
      {"iso", RenderView::Iso},     {"front", RenderView::Front}, {"back", RenderView::Back},
      {"left", RenderView::Left},   {"right", RenderView::Right}, {"top", RenderView::Top},
      {"bottom", RenderView::Bottom},
  };
  for (const auto& [text, view] : kViews)
    if (text == name) return view;
  return std::nullopt;
}

namespace render {

namespace {

constexpr double kMargin = 0.05;
constexpr double kAmbient = 0.35;
constexpr double kDiffuse = 0.65;
constexpr double kBackFactor = 0.6;

}  // namespace

void Bounds::Add(const Vector& v) noexcept {
  minimum = {std::min(minimum.x, v.x), std::min(minimum.y, v.y), std::min(minimum.z, v.z)};
  maximum = {std::max(maximum.x, v.x), std::max(maximum.y, v.y), std::max(maximum.z, v.z)};
}

void Bounds::Merge(const Bounds& other) noexcept {
  if (other.finite) {
    Add(other.minimum);
    Add(other.maximum);
  }
  finite += other.finite;
  skipped += other.skipped;
}

Bounds MeasureFacets(const RenderMesh& mesh, uint64_t begin, uint64_t end) noexcept {
  Bounds bounds;
  for (uint64_t i = begin; i < end; ++i) {
    const uint8_t* record = RecordOf(mesh, i);
    const Vector v[3] = {LoadVertex(record, 0), LoadVertex(record, 1), LoadVertex(record, 2)};
    if (!IsFinite(v[0]) || !IsFinite(v[1]) || !IsFinite(v[2])) {
      ++bounds.skipped;
      continue;
    }
    ++bounds.finite;
    for (const Vector& p : v) bounds.Add(p);
  }
  return bounds;
}

Camera::Camera(RenderView view, uint32_t samplesX, uint32_t samplesY) noexcept
    : samplesX_(samplesX), samplesY_(samplesY) {
  Vector toward{}, up{0, 0, 1};
  switch (view) {
    case RenderView::Iso: toward = {1, -1, 1}; break;
    case RenderView::Front: toward = {0, -1, 0}; break;
    case RenderView::Back: toward = {0, 1, 0}; break;
    case RenderView::Left: toward = {-1, 0, 0}; break;
    case RenderView::Right: toward = {1, 0, 0}; break;
    case RenderView::Top: toward = {0, 0, 1}, up = {0, 1, 0}; break;
    case RenderView::Bottom: toward = {0, 0, -1}, up = {0, 1, 0}; break;
  }
  toward_ = Normalized(toward);
  const double along = Dot(up, toward_);
  up_ = Normalized({up.x - along * toward_.x, up.y - along * toward_.y, up.z - along * toward_.z});
  right_ = Cross(up_, toward_);
  // The light sits above and a little to the left of the camera, so that the sides of a box
  // seen from any view differ in brightness.
  const Vector& r = right_;
  const Vector& u = up_;
  const Vector& t = toward_;
  light_ = Normalized({t.x + 0.5 * u.x - 0.25 * r.x, t.y + 0.5 * u.y - 0.25 * r.y, t.z + 0.5 * u.z - 0.25 * r.z});
}

void Camera::Fit(const Bounds& bounds) noexcept {
  if (bounds.finite == 0) return;
  center_ = {(bounds.minimum.x + bounds.maximum.x) / 2, (bounds.minimum.y + bounds.maximum.y) / 2,
             (bounds.minimum.z + bounds.maximum.z) / 2};
  const Vector half = Minus(bounds.maximum, center_);
  // The outline of a box centred on the origin is symmetric: its half-width is the largest
  // projection of a corner, which is the sum of the half-sides' projections in absolute value.
  auto outline = [&](const Vector& axis) {
    return std::fabs(half.x * axis.x) + std::fabs(half.y * axis.y) + std::fabs(half.z * axis.z);
  };
  const double halfX = outline(right_);
  const double halfY = outline(up_);
  // Depth runs from -1 to 1 over the box whatever the scale of the image: a needle seen end on
  // must not carry its length times a huge scale into float depths.
  const double halfDepth = outline(toward_);
  depthScale_ = halfDepth > 0 && std::isfinite(halfDepth) ? 1.0 / halfDepth : 1.0;
  const double usable = 1.0 - 2.0 * kMargin;
  const double scaleX = halfX > 0 ? usable * samplesX_ / (2 * halfX) : std::numeric_limits<double>::infinity();
  const double scaleY = halfY > 0 ? usable * samplesY_ / (2 * halfY) : std::numeric_limits<double>::infinity();
  scale_ = std::min(scaleX, scaleY);
  if (!std::isfinite(scale_) || scale_ <= 0) scale_ = 1.0;  // a point: nothing has an area anyway
}

uint32_t Camera::Shade(uint32_t rgb, const Vector (&v)[3], bool front) const noexcept {
  const Vector normal = Cross(Minus(v[1], v[0]), Minus(v[2], v[0]));
  const double length = std::sqrt(Dot(normal, normal));
  const double facing = length > 0 && std::isfinite(length) ? std::fabs(Dot(normal, light_)) / length : 0.0;
  const double intensity = (kAmbient + kDiffuse * facing) * (front ? 1.0 : kBackFactor);
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double channel = std::clamp(((rgb >> shift) & 0xFF) * intensity, 0.0, 255.0);
    out |= static_cast<uint32_t>(channel + 0.5) << shift;
  }
  return out;
}

}  // namespace render

}  // namespace zevastl
