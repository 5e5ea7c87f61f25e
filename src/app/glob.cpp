/*
 * Matches slash-separated paths against compiled glob patterns, one path segment against one
 * pattern segment. compile splits the pattern with the same splitter that matches later applies to
 * the path, so a leading "/" is dropped on both sides alike; it rejects a "**" inside a longer
 * segment and folds runs of "**" into one. matches splits the path and walks both segment lists
 * recursively: a "**" tries every number of skipped path segments, and any other segment goes
 * through the single-segment wildcard matcher.
 */
#include "app/glob.hpp"

namespace app {
namespace detail {

// Empty segments are kept: "a//b" gives "a", "", "b", a trailing "/" gives a final "", and an
// empty path gives one empty segment. Example: "/a/b.png" gives "a", "b.png".
std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      segments.push_back(path.substr(start));
      return segments;
    }
    segments.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

// Classic wildcard match within one segment, with backtracking over the last "*".
bool match_segment(std::string_view pattern, std::string_view name) {
  // `star` remembers the last "*" seen, and `star_n` the name position that star is currently
  // taken to end at.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a "*", retry with that star swallowing one more name character.
      // Example: "*.png" against "a.png" first tries '.' against 'a', then restarts at n = 1 and
      // matches.
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool match_segments(const std::vector<std::string>& pattern, std::size_t pi, const std::vector<std::string_view>& path,
                    std::size_t si) {
  // Both lists must run out together; a pattern segment left over without a "**" to absorb it
  // fails at 136.
  if (pi == pattern.size()) return si == path.size();
  if (pattern[pi] == "**") {
    // `skip` runs up to path.size() inclusive, so "**" can also stand for zero folders.
    for (std::size_t skip = si; skip <= path.size(); ++skip) {
      if (match_segments(pattern, pi + 1, path, skip)) return true;
    }
    return false;
  }
  if (si == path.size()) return false;
  return match_segment(pattern[pi], path[si]) && match_segments(pattern, pi + 1, path, si + 1);
}

}  // namespace detail

result<glob_pattern> glob_pattern::compile(std::string_view pattern) {
  if (pattern.empty()) return fail("empty glob pattern");
  glob_pattern compiled;
  compiled.m_text = std::string(pattern);
  for (std::string_view segment : detail::split_segments(pattern)) {
    // "a**" or "**b" is refused, while "**" on its own is the folder wildcard.
    if (segment != "**" && segment.find("**") != std::string_view::npos) {
      return fail("invalid glob pattern " + compiled.m_text + ": \"**\" must be a whole path segment");
    }
    // Consecutive "**" segments mean the same as one.
    if (segment == "**" && !compiled.m_segments.empty() && compiled.m_segments.back() == "**") continue;
    compiled.m_segments.emplace_back(segment);
  }
  return compiled;
}

bool glob_pattern::matches(std::string_view path) const {
  return detail::match_segments(m_segments, 0, detail::split_segments(path), 0);
}

}  // namespace app
