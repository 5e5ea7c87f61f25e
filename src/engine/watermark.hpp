#pragma once
// The watermark: a short white text, blended by coverage into the bottom-right corner of every
// result. Text layout, glyph grids and the blend are ours; FreeType only reads the font.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/font.hpp"
#include "engine/image_codec.hpp"
#include "engine/rasterizer.hpp"
#include "platform/result.hpp"

namespace engine {

inline constexpr std::string_view WATERMARK_TEXT = "Vodevaz Free";
inline constexpr std::uint32_t WATERMARK_LEFT_INSET = 368;  // left offset = width - this
inline constexpr std::uint32_t WATERMARK_TOP_INSET = 35;    // top offset = height - this
inline constexpr float WATERMARK_SCALE = 20.0f;
inline constexpr std::string_view FONT_LOAD_FAILURE = "Failed to load system font";

struct rgba_colour {
  std::uint8_t r, g, b, a;
};
inline constexpr rgba_colour WATERMARK_COLOUR{255, 255, 255, 102};

// The font files tried in order.
std::vector<std::filesystem::path> system_font_files();

// Converts to 8-bit RGBA, then draws the text; "Failed to load system font" when no file serves.
result<image_buffer> add_watermark(image_buffer image);
result<image_buffer> add_watermark(image_buffer image, const std::vector<std::filesystem::path>& font_files);

// Left and top offsets of the text for a canvas size (subtraction that stops at 0).
std::pair<std::int32_t, std::int32_t> watermark_offsets(std::uint32_t width, std::uint32_t height);

// What the coverage walk needs besides the grid.
struct drawing_context {
  std::int32_t left_offset = 0;
  std::int32_t top_offset = 0;
  float box_left = 0;
  float box_top = 0;
  image_buffer* canvas = nullptr;  // 8-bit RGBA, written in place
  rgba_colour colour{};
};

// Lays out `text` from the offsets and draws every glyph that has an outline.
void draw_watermark_text(image_buffer& canvas, rgba_colour colour, std::int32_t left_offset, std::int32_t top_offset,
                         float horizontal_scale, float vertical_scale, const font& face, std::string_view text);

// Running sum over the whole grid, coverage min(|sum|, 1), per-channel blend truncated to bytes.
void blend_glyph_coverage(const coverage_grid& grid, const drawing_context& context);

// One pixel's blend at coverage c.
void blend_pixel(std::uint8_t* pixel, rgba_colour colour, float coverage);

}  // namespace engine
