#pragma once
// PNG, JPEG and WebP files to and from pixel buffers. The codec is chosen by the extension alone;
// decoders answer 8-bit RGBA and refuse images whose decoded pixels would pass the memory cap.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pixel_memory.hpp"
#include "platform/result.hpp"

namespace engine {

// The most one decode may allocate for its pixels.
inline constexpr std::uint64_t DECODE_MEMORY_LIMIT = 536'870'912;
inline constexpr std::string_view MEMORY_LIMIT_TEXT = "Memory limit exceeded";
inline constexpr int JPEG_QUALITY = 75;

enum class image_format { png, jpeg, webp };

// Channel layouts a pixel buffer may hold. 16-bit samples are native-endian std::uint16_t.
enum class pixel_layout { gray8, gray_alpha8, rgb8, rgba8, gray16, gray_alpha16, rgb16, rgba16 };

std::size_t bytes_per_pixel(pixel_layout layout);

struct image_buffer {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  pixel_layout layout = pixel_layout::rgba8;
  pixel_bytes pixels;  // rows from the top, no padding
};

// Any layout to 8-bit RGBA (16-bit samples keep their high byte; missing alpha is opaque).
image_buffer to_rgba8(image_buffer image);

// "png", "jpg", "jpeg", "webp" in any ASCII letter case.
std::optional<image_format> format_from_extension(std::string_view extension);
// The format a path's extension names, or the two texts for a missing or unknown extension.
result<image_format> format_for_path(const std::filesystem::path& path);

// True when width x height pixels of `bytes_per_pixel` bytes stay within the cap.
bool fits_memory_limit(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel);

// Whole file to 8-bit RGBA.
result<image_buffer> decode_image_file(const std::filesystem::path& path);
result<image_buffer> decode_image(image_format format, const std::vector<std::uint8_t>& bytes);

// Writes 8-bit RGBA (other layouts are converted first): PNG RGBA, JPEG at quality 75 from the RGB
// channels (alpha dropped, nothing blended in), lossless WebP.
result<> encode_image_file(const std::filesystem::path& path, image_format format, const image_buffer& image);
result<std::vector<std::uint8_t>> encode_image(image_format format, const image_buffer& image);

namespace detail {
// An 8-bit RGBA image of that size for a decoder to fill; nullopt when the memory cannot be had.
std::optional<image_buffer> allocate_rgba8(std::uint32_t width, std::uint32_t height);
// One codec each; bytes in, RGBA out.
result<image_buffer> decode_png(const std::vector<std::uint8_t>& bytes);
result<image_buffer> decode_jpeg(const std::vector<std::uint8_t>& bytes);
result<image_buffer> decode_webp(const std::vector<std::uint8_t>& bytes);
result<std::vector<std::uint8_t>> encode_png(const image_buffer& rgba);
// The parallel PNG path with bands of `band_rows` rows (the last may be shorter).
result<std::vector<std::uint8_t>> encode_png_in_bands(const image_buffer& rgba, std::uint32_t band_rows);
result<std::vector<std::uint8_t>> encode_jpeg(const image_buffer& rgba);
// The same in bands of about `band_rows` rows (whole MCU rows), joined at restart markers.
result<std::vector<std::uint8_t>> encode_jpeg_in_bands(const image_buffer& rgba, std::uint32_t band_rows);
result<std::vector<std::uint8_t>> encode_webp(const image_buffer& rgba);
// Size and decoded bytes per pixel from a file's header, read in 8 KiB pieces.
struct header_info {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t decoded_bytes_per_pixel = 4;
};
result<header_info> png_header(std::FILE* file);
result<header_info> jpeg_header(std::FILE* file);
result<header_info> webp_header(std::FILE* file);
inline constexpr std::size_t HEADER_READ_SIZE = 8192;
result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);
}  // namespace detail

}  // namespace engine
