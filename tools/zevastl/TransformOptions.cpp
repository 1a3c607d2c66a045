// The transform options and their step on a transfer's records.
#include "TransformOptions.h"

namespace zevastl {

std::string TakeTransform(std::vector<editing::TransformStep>& steps, editing::TransformKind kind, std::string_view text) {
  std::string why;
  const std::optional<editing::TransformStep> step = editing::ParseTransformStep(kind, text, why);
  if (!step) return why;
  steps.push_back(*step);
  return {};
}

void ApplyTransforms(uint8_t* records, uint64_t count, void* context) noexcept {
  auto& edit = *static_cast<TransformEdit*>(context);
  // The records are the transfer's own copy, and nothing thrown may go back through it.
  try {
    edit.overflowed =
        editing::Apply(records, count, editing::Compose(*edit.steps, records, count, edit.threads), edit.threads)
            .overflowed;
  } catch (...) {
    edit.failed = true;
  }
}

}  // namespace zevastl
