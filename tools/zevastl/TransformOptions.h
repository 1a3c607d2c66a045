// The transform options of the commands that write a mesh (--scale, --translate, --rotate,
// --mirror, --center, --to-origin), for the option table of any arguments that hold a list of
// steps, and the step that applies them to a transfer's records.
#pragma once

#include "CommandLine.h"
#include "Transforms.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zevastl {

// Appends the step of kind that text names to steps; empty, or what is wrong with text.
std::string TakeTransform(std::vector<editing::TransformStep>& steps, editing::TransformKind kind, std::string_view text);

template <class Args, editing::TransformKind kind>
std::string TakeTransformOf(Args& arguments, std::string_view text) {
  return TakeTransform(arguments.transforms, kind, text);
}

// The options, in the order of the table; Args has a member std::vector<editing::TransformStep> transforms.
template <class Args>
inline constexpr Option<Args> kScaleOption{
    .name = "--scale",
    .value = "S|X,Y,Z",
    .help = "scale by S, or by X, Y and Z along the axes (about the origin; a negative factor mirrors)",
    .take = &TakeTransformOf<Args, editing::TransformKind::Scale>};
template <class Args>
inline constexpr Option<Args> kTranslateOption{.name = "--translate",
                                               .value = "X,Y,Z",
                                               .help = "move by X, Y and Z",
                                               .take = &TakeTransformOf<Args, editing::TransformKind::Translate>};
template <class Args>
inline constexpr Option<Args> kRotateOption{
    .name = "--rotate",
    .value = "AXIS:DEGREES",
    .help = "turn about the axis x, y or z through the origin, by the right-hand rule (z:90 takes x to y); "
            "exact for whole multiples of 90",
    .take = &TakeTransformOf<Args, editing::TransformKind::Rotate>};
template <class Args>
inline constexpr Option<Args> kMirrorOption{.name = "--mirror",
                                            .value = "PLANE",
                                            .shown = "xy|yz|xz",
                                            .help = "mirror in the plane xy, yz or xz through the origin",
                                            .take = &TakeTransformOf<Args, editing::TransformKind::Mirror>};
template <class Args>
inline constexpr Option<Args> kCenterOption{.name = "--center",
                                            .help = "move the middle of the bounding box to the origin",
                                            .take = &TakeTransformOf<Args, editing::TransformKind::Center>};
template <class Args>
inline constexpr Option<Args> kToOriginOption{
    .name = "--to-origin",
    .help = "move the minimum of the bounding box to the origin (the usual placing on a print bed)",
    .take = &TakeTransformOf<Args, editing::TransformKind::ToOrigin>};

// What the transfer's edit works from and tells.
struct TransformEdit {
  const std::vector<editing::TransformStep>* steps = nullptr;
  unsigned threads = 0;  // 0: one per core
  bool failed = false;  // the work could not be had (memory, threads): the records are not to be written
  uint64_t overflowed = 0;  // facets the steps took beyond the range of float: not to be written either
};

// The transfer's edit (ZevastlRecordEdit) for context, a TransformEdit*: its steps, applied to the
// records on threads.
void ApplyTransforms(uint8_t* records, uint64_t count, void* context) noexcept;

}  // namespace zevastl
