#pragma once
// A small path glob: "*" matches any run of characters within one name, "?" one character, and a
// whole "**" segment any number of folders. Matching is byte-exact (case-sensitive).
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace app {

class glob_pattern {
 public:
  // Fails on an empty pattern or a "**" that is not a whole segment.
  static result<glob_pattern> compile(std::string_view pattern);

  // Paths are split on "/"; a leading "/" is ignored, so "**/*.png" matches "/a/b.png" and "b.png".
  bool matches(std::string_view path) const;
  const std::string& text() const { return m_text; }

 private:
  std::string m_text;
  std::vector<std::string> m_segments;
};

}  // namespace app
