/*
 * Wraps a FreeType face parsed from bytes held in memory and answers glyph lookups and metrics in
 * unscaled font units. font::state owns the byte buffer, the library and the face together, and
 * FreeType reads from that buffer for as long as the face lives. Glyph lookup tries each collected
 * Unicode charmap in turn. outline() loads a glyph without hinting or scaling and decomposes it
 * through four callbacks into a vector of segments.
 */
#include "engine/font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

namespace engine {

struct font::state {
  std::vector<std::uint8_t> bytes;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // Filled once in parse, in the face's own charmap order.
  std::vector<FT_CharMap> unicode_maps;

  ~state() {
    // The face is freed before the library because the face belongs to that library.
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

namespace detail {
namespace {

// The Unicode maps: platform 0; platform 3 encoding 1; platform 3 encoding 10 in format 12 or 13.
bool is_unicode_map(FT_CharMap map) {
  // Platform 0 is accepted whatever its encoding.
  if (map->platform_id == 0) return true;
  if (map->platform_id == 3 && map->encoding_id == 1) return true;
  if (map->platform_id == 3 && map->encoding_id == 10) {
    const FT_Long format = FT_Get_CMap_Format(map);
    // Under platform 3 encoding 10, only cmap formats 12 and 13 are accepted.
    return format == 12 || format == 13;
  }
  return false;
}

outline_point to_point(const FT_Vector* v) { return {static_cast<float>(v->x), static_cast<float>(v->y)}; }

// Callbacks run inside FreeType: an allocation failure is reported as an error code, never thrown.
int append(void* user, const outline_segment& segment) {
  // user is the segment vector passed to FT_Outline_Decompose; a non-zero return makes the
  // decomposition fail, and outline() then gives nullopt.
  try {
    static_cast<std::vector<outline_segment>*>(user)->push_back(segment);
    return 0;
  } catch (...) {
    return 1;
  }
}
// Control points that a segment kind does not use stay at zero: a line carries only its end point,
// and a quadratic only its first control point.
int on_move(const FT_Vector* to, void* user) { return append(user, {outline_segment::kind::move, {}, {}, to_point(to)}); }
int on_line(const FT_Vector* to, void* user) { return append(user, {outline_segment::kind::line, {}, {}, to_point(to)}); }
int on_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
  return append(user, {outline_segment::kind::quadratic, to_point(control), {}, to_point(to)});
}
int on_cubic(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
  return append(user, {outline_segment::kind::cubic, to_point(control1), to_point(control2), to_point(to)});
}

}  // namespace
}  // namespace detail

font::font(std::unique_ptr<state> s) : m_state(std::move(s)) {}
font::font(font&&) noexcept = default;
font& font::operator=(font&&) noexcept = default;
font::~font() = default;

result<font> font::parse(std::vector<std::uint8_t> bytes) {
  auto s = std::make_unique<state>();
  s->bytes = std::move(bytes);
  // On failure the handle is reset to null so that the destructor does not try to free it.
  if (FT_Init_FreeType(&s->library) != 0) {
    s->library = nullptr;
    return fail("font library could not start");
  }
  // An empty buffer is refused before FreeType is given it.
  if (s->bytes.empty()) return fail("not a font");
  // Face index 0 is requested, so only the first face in the data is used.
  if (FT_New_Memory_Face(s->library, s->bytes.data(), static_cast<FT_Long>(s->bytes.size()), 0, &s->face) != 0) {
    s->face = nullptr;
    return fail("not a font");
  }
  for (FT_Int i = 0; i < s->face->num_charmaps; ++i)
    if (detail::is_unicode_map(s->face->charmaps[i])) s->unicode_maps.push_back(s->face->charmaps[i]);
  return font(std::move(s));
}

std::uint16_t font::glyph_index(char32_t character) const {
  for (FT_CharMap map : m_state->unicode_maps) {
    // Each pass changes the face's active charmap, even though the method is const. A map that
    // cannot be selected is skipped, the first non-zero index that fits in 16 bits wins, and 0
    // means no map has the character.
    if (FT_Set_Charmap(m_state->face, map) != 0) continue;
    const FT_UInt glyph = FT_Get_Char_Index(m_state->face, character);
    if (glyph != 0 && glyph <= 0xffff) return static_cast<std::uint16_t>(glyph);
  }
  return 0;
}

std::int32_t font::advance_width(std::uint16_t glyph) const {
  FT_Fixed advance = 0;
  // FT_LOAD_NO_SCALE keeps the advance in font units; any FreeType error gives 0.
  if (FT_Get_Advance(m_state->face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
  return static_cast<std::int32_t>(advance);
}

std::int32_t font::ascender() const {
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(m_state->face, FT_SFNT_HHEA));
  // The hhea table's value is preferred, with the face's own value used when that table is absent.
  return hhea != nullptr ? hhea->Ascender : m_state->face->ascender;
}

std::int32_t font::descender() const {
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(m_state->face, FT_SFNT_HHEA));
  return hhea != nullptr ? hhea->Descender : m_state->face->descender;
}

std::int32_t font::kerning(std::uint16_t left, std::uint16_t right) const {
  FT_Vector delta{0, 0};
  // Only the unscaled horizontal part of the kerning is returned; an error gives 0.
  if (FT_Get_Kerning(m_state->face, left, right, FT_KERNING_UNSCALED, &delta) != 0) return 0;
  return static_cast<std::int32_t>(delta.x);
}

std::optional<glyph_outline> font::outline(std::uint16_t glyph) const {
  FT_Face face = m_state->face;
  // Loaded without scaling, hinting, bitmaps or transform, so the coordinates are raw font units.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM) !=
      0)
    return std::nullopt;
  // A glyph that is not an outline, or that has no contours, gives nullopt.
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_contours <= 0) return std::nullopt;
  FT_BBox box;
  FT_Outline_Get_CBox(&face->glyph->outline, &box);
  // A box of zero width or zero height also gives nullopt.
  if (box.xMin >= box.xMax || box.yMin >= box.yMax) return std::nullopt;
  glyph_outline out;
  out.x_min = static_cast<float>(box.xMin);
  out.y_min = static_cast<float>(box.yMin);
  out.x_max = static_cast<float>(box.xMax);
  out.y_max = static_cast<float>(box.yMax);
  FT_Outline_Funcs funcs{};
  funcs.move_to = detail::on_move;
  funcs.line_to = detail::on_line;
  funcs.conic_to = detail::on_conic;
  funcs.cubic_to = detail::on_cubic;
  // A shift and delta of zero pass the points through exactly as they were loaded.
  funcs.shift = 0;
  funcs.delta = 0;
  if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &out.segments) != 0) return std::nullopt;
  return out;
}

}  // namespace engine
