#pragma once
// The font reader for the watermark, over FreeType: face 0 of a font file's bytes, the glyph of a
// character, advances, hhea ascender and descender, 'kern' pairs and outlines, all in font units.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/result.hpp"

namespace engine {

struct outline_point {
  float x = 0;
  float y = 0;
};

// One drawing command of a closed contour; `to` ends it, `control` hold the Bézier control points.
struct outline_segment {
  enum class kind { move, line, quadratic, cubic };
  kind type = kind::line;
  outline_point control1;
  outline_point control2;
  outline_point to;
};

struct glyph_outline {
  std::vector<outline_segment> segments;
  float x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

class font {
 public:
  // Parses face 0; fails when FreeType accepts no font in the bytes. The bytes are kept alive by the font.
  static result<font> parse(std::vector<std::uint8_t> bytes);

  font(font&&) noexcept;
  font& operator=(font&&) noexcept;
  ~font();

  // From the Unicode character maps in the font's own order; 0 when none maps it.
  std::uint16_t glyph_index(char32_t character) const;
  std::int32_t advance_width(std::uint16_t glyph) const;
  std::int32_t ascender() const;
  std::int32_t descender() const;
  std::int32_t kerning(std::uint16_t left, std::uint16_t right) const;
  // None for a glyph without contours or with an empty box.
  std::optional<glyph_outline> outline(std::uint16_t glyph) const;

 private:
  struct state;
  explicit font(std::unique_ptr<state> state);
  std::unique_ptr<state> m_state;
};

}  // namespace engine
