#pragma once
// Paths as text: UTF-8 with U+FFFD for invalid bytes, and the name rules of the path type
// (final component, stem and extension) that naming, listings and jobs share.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

bool is_valid_utf8(std::string_view bytes);
// Each maximal invalid sequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The path written as text.
std::string path_text(const std::filesystem::path& path);

// Final component: trailing separators and "." components are ignored; none for an empty path,
// a root, ".", or a path ending in "..".
std::optional<std::string> file_name(const std::filesystem::path& path);

// The final component as valid UTF-8, else "unknown".
std::string display_name(const std::filesystem::path& path);

// A file name split at its last dot. A name whose only dot is its first character has no
// extension; a name ending in its last dot has an empty one.
struct name_parts {
  std::string stem;
  std::optional<std::string> extension;
};
name_parts split_file_name(std::string_view name);

// Extension of the final component (bytes, not checked for UTF-8).
std::optional<std::string> extension(const std::filesystem::path& path);

// A path text (or a path's native()) holding a NUL names no file-system entry: the system would
// see only the part before the NUL, which is another path.
inline bool has_nul(std::string_view path_text) { return path_text.find('\0') != std::string_view::npos; }

// Whole-component prefix test and removal: "a/b" starts "a/b/c" but not "a/bc".
bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& base);
// What remains of `path` below `base`; nullopt when `path` does not begin with `base`.
std::optional<std::filesystem::path> strip_components(const std::filesystem::path& path, const std::filesystem::path& base);

}  // namespace platform
