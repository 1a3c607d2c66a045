// Names for the cases of parameterised suites, so that CTest, `ctest -R` and CI history name every
// test by what it checks, the same in every run and every build.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace zevatest {

// A case's description as the last part of a test's name: letters and digits as they are, every
// run of anything else (blanks, punctuation, bytes beyond ASCII) one underscore, none at either end:
// "Cube, other convention" is "Cube_other_convention". GoogleTest refuses an empty or repeated name
// when the suite registers, so two cases described alike fail the build's test discovery.
inline std::string TestName(std::string_view description) {
  std::string name;
  bool gap = false;
  for (const char c : description) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '_';
    gap = false;
    name += c;
  }
  return name;
}

// The name generator of every INSTANTIATE_TEST_SUITE_P: a case is named by its `name` field, a
// parameter without one (an enum) by what its operator<< prints. Without a generator GoogleTest
// numbers the cases and shows each by its bytes, heap addresses among them, which change on every
// run; a parameter that has neither fails to compile here rather than be named by its bytes.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    if constexpr (requires(const Case& c) { std::string_view(c.name); }) {
      return TestName(info.param.name);
    } else {
      static_assert(requires(std::ostream& out, const Case& c) { out << c; },
                    "a case needs a name field, or an operator<< that prints its name");
      return TestName(::testing::PrintToString(info.param));
    }
  }
};

}  // namespace zevatest
