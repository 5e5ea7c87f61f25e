/*
 * Treats raw path bytes as UTF-8 text and applies name rules to paths. sequence_length checks one
 * UTF-8 sequence against the standard's lead-byte and continuation-byte ranges. is_valid_utf8 and
 * utf8_lossy walk a string with it. components splits a native path on '/' into an optional root,
 * the names and a leading ".". file_name, extension and the prefix tests compare those parts, not
 * raw strings, so "a//b/" and "a/b" name the same thing.
 */
#include "platform/path_text.hpp"

#include <vector>

namespace platform {
namespace detail {

// Length of the valid UTF-8 sequence at `i`, or 0 with `bad` set to the length of the maximal
// invalid subpart (at least 1), following the Unicode substitution-of-maximal-subparts rule.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  // lo and hi bound only the second byte. E0 with at least A0 and F0 with at least 90 exclude
  // overlong forms, ED with at most 9F excludes surrogates, and F4 with at most 8F stops at
  // U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
    need = 2;
  } else if (b0 == 0xED) {
    need = 2, hi = 0x9F;
  } else if (b0 == 0xF0) {
    need = 3, lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    need = 3;
  } else if (b0 == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    // C0, C1, F5 to FF and a stray continuation byte are each invalid alone, one byte long.
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // A sequence cut off by the end counts its valid prefix as one subpart. For example,
    // "\xE2\x82" at the end gives bad = 2, so it becomes a single U+FFFD.
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    unsigned char b = byte(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    // For example, E0 80 fails at k = 1 because 80 is below A0, so bad = 1. The 80 is then read as
    // its own invalid byte, which gives two U+FFFD.
    if (b < l || b > h) {
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out.push_back(path.substr(0, 1));
    i = 1;
  }
  bool first = true;
  // The test uses <= so the text after the last '/' is looked at too. For example, "a//./b/" gives
  // [a, b] and "./x" gives [".", "x"].
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    // A leading "." of a relative path is kept; every other "." and empty part is not.
    if (!part.empty() && (part != "." || (first && out.empty()))) out.push_back(part);
    if (!part.empty()) first = false;
    i = j + 1;
  }
  return out;
}

}  // namespace detail

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t bad = 0;
    std::size_t n = detail::sequence_length(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t bad = 0;
    std::size_t n = detail::sequence_length(bytes, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // The maximal invalid subpart is skipped in one step, so it yields exactly one replacement
      // character.
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::optional<std::string> file_name(const std::filesystem::path& path) {
  auto parts = detail::components(path.native());
  if (parts.empty()) return std::nullopt;
  std::string_view last = parts.back();
  // "/", "." and ".." are not names. A path that ends in "." has already lost that part, so for
  // example "/." gives nullopt.
  if (last == "/" || last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

std::string display_name(const std::filesystem::path& path) {
  auto name = file_name(path);
  if (!name || !is_valid_utf8(*name)) return "unknown";
  return *name;
}

name_parts split_file_name(std::string_view name) {
  // Without this case ".." would split at its second dot into stem "." and an empty extension.
  if (name == "..") return {std::string(name), std::nullopt};
  std::size_t dot = name.rfind('.');
  // ".bashrc" has no extension, "a.tar.gz" gives "a.tar" and "gz", and "a." gives "a" and "".
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), std::nullopt};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::optional<std::string> extension(const std::filesystem::path& path) {
  auto name = file_name(path);
  if (!name) return std::nullopt;
  return split_file_name(*name).extension;
}

bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& base) {
  return strip_components(path, base).has_value();
}

std::optional<std::filesystem::path> strip_components(const std::filesystem::path& path,
                                                      const std::filesystem::path& base) {
  auto p = detail::components(path.native());
  auto b = detail::components(base.native());
  // The match is part by part: "a/bc" fails against "a/b" because "bc" != "b". "/a" fails against
  // "a" because the root "/" is a part of its own.
  if (b.size() > p.size()) return std::nullopt;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (p[i] != b[i]) return std::nullopt;
  std::filesystem::path rest;
  // What is left is rebuilt from the remaining parts, so a path equal to base gives an empty path,
  // which still counts as a match.
  for (std::size_t i = b.size(); i < p.size(); ++i) rest /= std::string(p[i]);
  return rest;
}

}  // namespace platform
