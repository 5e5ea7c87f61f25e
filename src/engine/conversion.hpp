#pragma once
// The two ways a result is finished: converted from the upscaler's temporary file into the requested
// format, or read back, watermarked and saved in place. Both watermark exactly once.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace engine {

// True when the output format is exactly "png", "jpg" or "webp" and the input is another format.
bool needs_format_conversion(std::string_view output_format, std::string_view input_extension);

// Decodes `source` (codec by its extension), watermarks, writes `destination` in `format`.
result<> convert_image_format(const std::filesystem::path& source, const std::filesystem::path& destination,
                              std::string_view format);

// Decodes the file, watermarks and rewrites it in the format its extension names.
result<> save_watermarked_in_place(const std::filesystem::path& path);

namespace detail {
// The same with the font files given.
result<> convert_image_format(const std::filesystem::path& source, const std::filesystem::path& destination,
                              std::string_view format, const std::vector<std::filesystem::path>& font_files);
result<> save_watermarked_in_place(const std::filesystem::path& path,
                                   const std::vector<std::filesystem::path>& font_files);
}  // namespace detail

}  // namespace engine
