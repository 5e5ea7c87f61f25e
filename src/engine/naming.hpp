#pragma once
// Output file names: the sanitiser, the pattern tokens, the de-duplicating counter and the test that
// a path stays inside the output folder. Only queries the file system; never writes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace engine {

// Widths beyond this are treated as this one.
inline constexpr std::uint64_t MAX_INDEX_WIDTH = 65'535;

// Any text to one usable, non-empty file-name component.
std::string sanitize_file_name(std::string_view name);

// Replacement of one "{index}" / "{index:N}" match; `digits` is the N group when present.
std::string format_index_token(std::optional<std::string_view> digits, std::uint64_t index);

std::string build_output_file_name(std::string_view pattern, std::string_view input_stem, std::uint8_t scale,
                                   std::string_view date, std::uint64_t index, std::string_view output_extension);

// The folder joined with the name, or "stem (n).ext" for the first n at which nothing exists.
std::filesystem::path make_unique_output_path(const std::filesystem::path& output_dir, const std::string& file_name);

result<> ensure_inside_output_dir(const std::filesystem::path& output_dir, const std::filesystem::path& output_path);

// The input extension as naming sees it: lower-cased, "png" when missing or not valid UTF-8.
std::string input_extension_of(const std::filesystem::path& input_path);
// The output extension: the format when it is exactly "png", "jpg" or "webp", else the input's.
std::string output_extension_for(std::string_view output_format, std::string_view input_extension);

// True when an entry of that name exists (links followed; any kind of entry).
bool path_exists(const std::filesystem::path& path);

}  // namespace engine
