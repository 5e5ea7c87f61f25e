/*
 * Finishes an upscaled image in one of two ways. It either decodes it, watermarks it and writes it
 * to a new path in a named format, or it rewrites the same file in the format its extension names.
 * Both ways decode first, so a failed decode returns before anything is written, and each step's
 * error text is prefixed with what was being done. The public forms look up the system fonts and
 * hand them to the detail forms, which take the font list as a parameter.
 */
#include "engine/conversion.hpp"

#include "engine/image_codec.hpp"
#include "engine/watermark.hpp"

namespace engine {

bool needs_format_conversion(std::string_view output_format, std::string_view input_extension) {
  // Only png, jpg and webp outputs ever convert. For jpg, both jpg and jpeg inputs already match,
  // so ("jpg", "jpeg") gives false while ("png", "jpg") gives true; any other output format gives
  // false.
  if (output_format == "png") return input_extension != "png";
  if (output_format == "jpg") return input_extension != "jpg" && input_extension != "jpeg";
  if (output_format == "webp") return input_extension != "webp";
  return false;
}

namespace detail {

result<> convert_image_format(const std::filesystem::path& source, const std::filesystem::path& destination,
                              std::string_view format, const std::vector<std::filesystem::path>& font_files) {
  auto decoded = decode_image_file(source);
  if (!decoded) return fail("Failed to open image for conversion: " + decoded.error());
  auto marked = add_watermark(std::move(*decoded), font_files);
  if (!marked) return fail(marked.error());
  // This branch accepts jpeg as a format name as well, which needs_format_conversion does not.
  if (format == "jpg" || format == "jpeg") {
    if (auto written = encode_image_file(destination, image_format::jpeg, *marked); !written)
      return fail("Failed to save as JPEG: " + written.error());
  } else if (format == "webp") {
    if (auto written = encode_image_file(destination, image_format::webp, *marked); !written)
      return fail("Failed to save as WebP: " + written.error());
  } else if (format == "png") {
    if (auto written = encode_image_file(destination, image_format::png, *marked); !written)
      return fail("Failed to save as PNG: " + written.error());
  } else {
    return fail("Unsupported target format: " + std::string(format));
  }
  return {};
}

result<> save_watermarked_in_place(const std::filesystem::path& path,
                                   const std::vector<std::filesystem::path>& font_files) {
  auto decoded = decode_image_file(path);
  if (!decoded) return fail("Failed to open image for watermark: " + decoded.error());
  auto marked = add_watermark(std::move(*decoded), font_files);
  if (!marked) return fail(marked.error());
  auto format = format_for_path(path);
  if (!format) return fail("Failed to save watermarked image: " + format.error());
  if (auto written = encode_image_file(path, *format, *marked); !written)
    return fail("Failed to save watermarked image: " + written.error());
  return {};
}

}  // namespace detail

result<> convert_image_format(const std::filesystem::path& source, const std::filesystem::path& destination,
                              std::string_view format) {
  return detail::convert_image_format(source, destination, format, system_font_files());
}

result<> save_watermarked_in_place(const std::filesystem::path& path) {
  return detail::save_watermarked_in_place(path, system_font_files());
}

}  // namespace engine
