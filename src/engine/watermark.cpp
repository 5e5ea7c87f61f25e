/*
 * Draws the watermark text onto a copy of an image converted to 8-bit RGBA. add_watermark takes
 * the first font file that can be read and parsed, works out the text's corner offsets from the
 * image size, and calls draw_watermark_text. That function walks the UTF-8 text one code point at
 * a time, places glyphs using advance widths and kerning scaled from font units to pixels, and
 * hands each outline to draw_watermark_glyph. draw_watermark_glyph rasterises the outline into a
 * coverage_grid sized to the glyph's pixel box, and blend_glyph_coverage turns the grid's running
 * sum into coverage and blends the colour into the canvas.
 */
#include "engine/watermark.hpp"

#include <unicode/utf8.h>

#include <cmath>
#include <limits>
#include <new>
#include <optional>

namespace engine {
namespace detail {
namespace {

// A glyph grid larger than this comes only from a broken font; such a glyph is not drawn.
constexpr std::uint64_t MAX_GLYPH_CELLS = std::uint64_t{1} << 24;

// One glyph ready to draw: pen and baseline position, the outline, and the font-unit-to-pixel
// scales h (across) and v (down).
struct placed_glyph {
  std::uint16_t glyph = 0;
  float x = 0;  // pen, relative to the left offset
  float y = 0;  // baseline, relative to the top offset
  // Points into an outline held by the caller's loop, valid for this one draw.
  const glyph_outline* outline = nullptr;
  float h = 0;
  float v = 0;
};

struct pixel_box {
  float left, top, right, bottom;
};

// Pixel-aligned box around the outline in the text's coordinates. Only the fractional part of the
// position goes through floor and ceil, and the integer part is added back afterwards. Font y
// grows upward, so the top uses y_max and the bottom y_min. Example: x = 10.3 and x_min·h = 0 give
// left = floor(0.3) + 10 = 10.
pixel_box glyph_box(const placed_glyph& g) {
  const float xt = std::trunc(g.x), xf = g.x - xt;
  const float yt = std::trunc(g.y), yf = g.y - yt;
  const glyph_outline& o = *g.outline;
  return {std::floor(o.x_min * g.h + xf) + xt, std::floor(yf - o.y_max * g.v) + yt, std::ceil(o.x_max * g.h + xf) + xt,
          std::ceil(yf - o.y_min * g.v) + yt};
}

// Box extent as a cell count. NaN, zero or negative give 0, anything at or beyond the 32-bit range
// gives the largest 32-bit value, and other values are truncated.
std::uint32_t saturating_cells(float extent) {
  if (!(extent > 0.0f)) return 0;
  if (extent >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(extent);
}

void draw_watermark_glyph(const placed_glyph& g, drawing_context context) {
  const pixel_box box = glyph_box(g);
  const std::uint32_t w = saturating_cells(box.right - box.left);
  const std::uint32_t h = saturating_cells(box.bottom - box.top);
  // A zero-cell box leads to an empty grid that blends nothing, and a box past MAX_GLYPH_CELLS
  // skips the glyph.
  if (std::uint64_t{w} * h > MAX_GLYPH_CELLS) return;
  // ox and oy are the pen and baseline inside the grid. map scales font units and flips y so that
  // grid y grows downward.
  const float ox = g.x - box.left;
  const float oy = g.y - box.top;
  auto map = [&](outline_point p) { return grid_point{p.x * g.h + ox, oy - p.y * g.v}; };
  // Held in an optional so a failed allocation skips this glyph instead of throwing.
  std::optional<coverage_grid> grid;
  try {
    grid.emplace(w, h);
  } catch (const std::bad_alloc&) {
    return;
  }
  // A move only sets current; every other segment draws from current to its end point.
  grid_point current{};
  for (const outline_segment& s : g.outline->segments) {
    const grid_point to = map(s.to);
    switch (s.type) {
      case outline_segment::kind::move: break;
      case outline_segment::kind::line: grid->line(current, to); break;
      case outline_segment::kind::quadratic: grid->quadratic(current, map(s.control1), to); break;
      case outline_segment::kind::cubic: grid->cubic(current, map(s.control1), map(s.control2), to); break;
    }
    current = to;
  }
  // The box's top-left tells the blend where grid cell 0 sits relative to the offsets.
  context.box_left = box.left;
  context.box_top = box.top;
  blend_glyph_coverage(*grid, context);
}

// Decodes one code point at byte offset i and moves i past it. An ill-formed sequence gives U+FFFD
// and still advances, so the caller's loop always moves forward.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  UChar32 c = 0;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto offset = static_cast<std::int32_t>(i);
  U8_NEXT(s, offset, length, c);
  i = static_cast<std::size_t>(offset);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

}  // namespace
}  // namespace detail

// Tried in this order by add_watermark.
std::vector<std::filesystem::path> system_font_files() {
  return {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
          "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"};
}

std::pair<std::int32_t, std::int32_t> watermark_offsets(std::uint32_t width, std::uint32_t height) {
  // Example: a 1000 × 500 image gives left 632 and top 465, and a 300-wide image gives left 0.
  const std::uint32_t left = width > WATERMARK_LEFT_INSET ? width - WATERMARK_LEFT_INSET : 0;
  const std::uint32_t top = height > WATERMARK_TOP_INSET ? height - WATERMARK_TOP_INSET : 0;
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)};
}

// Each of the four channels, alpha included, becomes colour·c + pixel·(1 − c), clamped and
// truncated. Example: channel 100 under colour 255 at c = 0.5 gives 127.5 + 50 = 177.5, stored as
// 177.
void blend_pixel(std::uint8_t* pixel, rgba_colour colour, float coverage) {
  const std::uint8_t channels[4] = {colour.r, colour.g, colour.b, colour.a};
  const float keep = 1.0f - coverage;
  for (int k = 0; k < 4; ++k) {
    const float painted = static_cast<float>(channels[k]) * coverage;
    const float kept = static_cast<float>(pixel[k]) * keep;
    const float value = painted + kept;
    if (value >= 255.0f) pixel[k] = 255;
    else if (value <= 0.0f) pixel[k] = 0;
    else pixel[k] = static_cast<std::uint8_t>(value);  // truncation, never rounding
  }
}

void blend_glyph_coverage(const coverage_grid& grid, const drawing_context& context) {
  const std::size_t cells = grid.size();
  if (cells == 0 || context.canvas == nullptr) return;
  image_buffer& canvas = *context.canvas;
  const auto canvas_width = static_cast<std::int64_t>(static_cast<std::int32_t>(canvas.width));
  const auto canvas_height = static_cast<std::int64_t>(static_cast<std::int32_t>(canvas.height));
  // The box corners come from floor and ceil, so rounding only turns them into integers.
  const std::int64_t box_left = std::lround(context.box_left);
  const std::int64_t box_top = std::lround(context.box_top);
  const std::uint32_t w = grid.width();
  const float* values = grid.cells();
  float sum = 0.0f;
  for (std::size_t i = 0; i < cells; ++i) {
    // The sum runs over every cell, also those outside the canvas, and is never reset per row.
    sum += values[i];
    // Cell i sits at column i % w and row i / w of the grid, shifted by the text offsets and the
    // box corner.
    const std::int64_t x = static_cast<std::int64_t>(i % w) + context.left_offset + box_left;
    const std::int64_t y = static_cast<std::int64_t>(i / w) + context.top_offset + box_top;
    // Off-canvas cells are skipped only after their value has joined the sum.
    if (x < 0 || x >= canvas_width || y < 0 || y >= canvas_height) continue;
    // The sign of the sum depends on the outline's direction, so its magnitude is used, capped at
    // full coverage.
    const float coverage = std::min(std::fabs(sum), 1.0f);
    blend_pixel(canvas.pixels.data() + 4 * (static_cast<std::size_t>(y) * canvas.width + static_cast<std::size_t>(x)),
                context.colour, coverage);
  }
}

void draw_watermark_text(image_buffer& canvas, rgba_colour colour, std::int32_t left_offset, std::int32_t top_offset,
                         float horizontal_scale, float vertical_scale, const font& face, std::string_view text) {
  const float asc = static_cast<float>(face.ascender());
  const float desc = static_cast<float>(face.descender());
  // Pixels per font unit, with the scale spanning the ascender-to-descender height. Example: scale
  // 20 with ascender 800 and descender −200 gives 0.02, putting the baseline 16 pixels below the
  // top offset.
  const float h = horizontal_scale / (asc - desc);
  const float v = vertical_scale / (asc - desc);
  // A font whose ascender does not lie above its descender gives no usable scale.
  if (!std::isfinite(h) || !std::isfinite(v) || !(h > 0.0f) || !(v > 0.0f)) return;
  const float ascent = asc * v;
  drawing_context context;
  context.left_offset = left_offset;
  context.top_offset = top_offset;
  context.canvas = &canvas;
  context.colour = colour;
  float pen = 0.0f;
  std::optional<std::uint16_t> previous;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t character = detail::next_code_point(text, i);
    const std::uint16_t glyph = face.glyph_index(character);
    const std::optional<glyph_outline> outline = face.outline(glyph);
    // Kerning applies only between two drawn glyphs, since previous is set only after a glyph with
    // an outline.
    if (outline && previous) pen = pen + static_cast<float>(face.kerning(*previous, glyph)) * h;
    const float position = pen;
    // The advance is added for every glyph, so a character without an outline still moves the pen.
    pen = pen + static_cast<float>(face.advance_width(glyph)) * h;
    if (!outline) continue;
    detail::placed_glyph placed{glyph, position, ascent, &*outline, h, v};
    detail::draw_watermark_glyph(placed, context);
    previous = glyph;
  }
}

result<image_buffer> add_watermark(image_buffer image, const std::vector<std::filesystem::path>& font_files) {
  image_buffer canvas;
  try {
    canvas = to_rgba8(std::move(image));
  } catch (const std::bad_alloc&) {
    // A conversion that cannot allocate answers the memory-limit text.
    return fail(std::string(MEMORY_LIMIT_TEXT));
  }
  std::optional<font> face;
  // A file that cannot be read or parsed is skipped, and the first one that parses is used.
  for (const auto& file : font_files) {
    auto bytes = detail::read_whole_file(file);
    if (!bytes) continue;
    auto parsed = font::parse(std::move(*bytes));
    if (!parsed) continue;
    face.emplace(std::move(*parsed));
    break;
  }
  if (!face) return fail(std::string(FONT_LOAD_FAILURE));
  const auto [left, top] = watermark_offsets(canvas.width, canvas.height);
  draw_watermark_text(canvas, WATERMARK_COLOUR, left, top, WATERMARK_SCALE, WATERMARK_SCALE, *face, WATERMARK_TEXT);
  return canvas;
}

// Uses the built-in font list.
result<image_buffer> add_watermark(image_buffer image) { return add_watermark(std::move(image), system_font_files()); }

}  // namespace engine
