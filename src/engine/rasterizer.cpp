/*
 * Turns lines and quadratic and cubic Bézier curves into signed area deltas on a width × height
 * float grid. Curves are cut into straight pieces by repeated lerp, with the piece count set by
 * how far the control points bend. Every piece goes through line, which splits its height over the
 * rows it crosses and then its area over the columns of each row. Callers read the cells
 * afterwards and turn them into coverage with a running sum.
 */
#include "engine/rasterizer.hpp"

#include <algorithm>
#include <cmath>

namespace engine {
namespace detail {
namespace {

// Curves are cut into lines whose distance from the curve stays near a tenth of a pixel.
constexpr float FLATTEN_TOLERANCE = 3.0f;
// Upper bound on pieces per curve, so a huge control polygon still costs bounded work.
constexpr int MAX_CURVE_PIECES = 256;

// Point at fraction t from a to b: t = 0 gives a and t = 1 gives b.
grid_point lerp(float t, grid_point a, grid_point b) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }

// Pieces for a curve whose squared bend is deviation_squared: 1 + floor of the fourth root of
// FLATTEN_TOLERANCE × deviation_squared, capped at MAX_CURVE_PIECES. For 1 this is 1 + floor(1.32)
// = 2, and for 100 it is 1 + floor(4.16) = 5. NaN or infinity gives a single piece.
int piece_count(float deviation_squared) {
  if (!std::isfinite(deviation_squared)) return 1;
  const float pieces = 1.0f + std::floor(std::sqrt(std::sqrt(FLATTEN_TOLERANCE * deviation_squared)));
  return static_cast<int>(std::min(pieces, static_cast<float>(MAX_CURVE_PIECES)));
}

}  // namespace
}  // namespace detail

// All width × height cells start at zero.
coverage_grid::coverage_grid(std::uint32_t width, std::uint32_t height)
    : m_width(width), m_height(height), m_cells(std::size_t{width} * height, 0.0f) {}

coverage_grid::coverage_grid(std::uint32_t width, std::uint32_t height, std::vector<float> cells)
    : m_width(width), m_height(height), m_cells(std::move(cells)) {
  // A shorter vector is padded with zeros and a longer one is cut, so cells() holds exactly size()
  // values.
  m_cells.resize(std::size_t{width} * height, 0.0f);
}

// Indices outside the cell vector are dropped. The index row_start + width, reached when x is
// clamped to the right edge, is the first cell of the next row.
void coverage_grid::add(std::int64_t index, float value) {
  if (index >= 0 && static_cast<std::uint64_t>(index) < m_cells.size()) m_cells[static_cast<std::size_t>(index)] += value;
}

// Each row crossed gets the line's height inside that row (dy), signed by direction: +dy for a
// line drawn downward and −dy for one drawn upward, which is swapped first. That height is shared
// among the columns the row's piece spans, so each row's deltas sum to ±dy.
void coverage_grid::line(grid_point p0, grid_point p1) {
  // Non-finite end points draw nothing.
  if (!std::isfinite(p0.x) || !std::isfinite(p0.y) || !std::isfinite(p1.x) || !std::isfinite(p1.y)) return;
  // A horizontal line adds no area and would divide by zero below.
  if (std::fabs(p0.y - p1.y) <= 1e-7f) return;
  float dir = 1.0f;
  if (p0.y > p1.y) {
    std::swap(p0, p1);
    dir = -1.0f;
  }
  const float dxdy = (p1.x - p0.x) / (p1.y - p0.y);
  float x = p0.x;
  float y_start = p0.y;
  // The part above the grid is cut off: x moves along the line to where it meets y = 0.
  if (y_start < 0.0f) {
    x -= y_start * dxdy;
    y_start = 0.0f;
  }
  const auto w = static_cast<float>(m_width);
  const auto first_row = static_cast<std::int64_t>(std::floor(y_start));
  // Rows at or below height are never touched.
  const auto end_row = std::min<std::int64_t>(m_height, static_cast<std::int64_t>(std::ceil(p1.y)));
  for (std::int64_t y = first_row; y < end_row; ++y) {
    const std::int64_t row_start = y * static_cast<std::int64_t>(m_width);
    // Height of the line inside row y. For example, a line from y 2.5 to 4.2 gives 0.5, 1 and 0.2
    // in rows 2, 3 and 4.
    const float dy = std::min(static_cast<float>(y + 1), p1.y) - std::max(static_cast<float>(y), p0.y);
    const float x_next = x + dxdy * dy;
    const float d = dy * dir;
    // Parts left or right of the grid count at its edges.
    const float x0 = std::clamp(std::min(x, x_next), 0.0f, w);
    const float x1 = std::clamp(std::max(x, x_next), 0.0f, w);
    const float x0_floor = std::floor(x0);
    const auto x0i = static_cast<std::int64_t>(x0_floor);
    const float x1_ceil = std::ceil(x1);
    const auto x1i = static_cast<std::int64_t>(x1_ceil);
    if (x1i <= x0i + 1) {
      // Within one cell: the area right of the line's mid-point goes to the next cell.
      const float xmf = 0.5f * (x0 + x1) - x0_floor;
      add(row_start + x0i, d - d * xmf);
      add(row_start + x0i + 1, d * xmf);
    } else {
      // Several cells: s is the height gained per unit of x. The first cell gets the triangle a0
      // and the cell at x1i gets the triangle am. Example: x0 = 1.5 and x1 = 3.5 give s = 0.5 and
      // a0 = am = 0.0625, cells 2 and 3 get 0.4375 each, and the four shares sum to 1.
      const float s = 1.0f / (x1 - x0);
      const float x0f = x0 - x0_floor;
      const float a0 = 0.5f * s * (1.0f - x0f) * (1.0f - x0f);
      const float x1f = x1 - x1_ceil + 1.0f;
      const float am = 0.5f * s * x1f * x1f;
      add(row_start + x0i, d * a0);
      if (x1i == x0i + 2) {
        add(row_start + x0i + 1, d * (1.0f - a0 - am));
      } else {
        // a1 is the share of the first two cells together, and each full middle cell adds s.
        const float a1 = s * (1.5f - x0f);
        add(row_start + x0i + 1, d * (a1 - a0));
        for (std::int64_t xi = x0i + 2; xi < x1i - 1; ++xi) add(row_start + xi, d * s);
        // a2 is the share through cell x1i − 2, so the next-to-last cell takes what is left after
        // am.
        const float a2 = a1 + static_cast<float>(x1i - x0i - 3) * s;
        add(row_start + x1i - 1, d * (1.0f - a2 - am));
      }
      add(row_start + x1i, d * am);
    }
    x = x_next;
  }
}

// When nearly straight (squared second difference under 0.333), the curve becomes one line from p0
// to p2. Otherwise it is cut at n − 1 equal steps of t, each point found by two rounds of lerp,
// and the last piece ends exactly at p2.
void coverage_grid::quadratic(grid_point p0, grid_point p1, grid_point p2) {
  const float dev_x = p0.x - 2.0f * p1.x + p2.x;
  const float dev_y = p0.y - 2.0f * p1.y + p2.y;
  const float dev_sq = dev_x * dev_x + dev_y * dev_y;
  if (dev_sq < 0.333f) {
    line(p0, p2);
    return;
  }
  const int n = detail::piece_count(dev_sq);
  grid_point previous = p0;
  for (int i = 1; i < n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    const grid_point next = detail::lerp(t, detail::lerp(t, p0, p1), detail::lerp(t, p1, p2));
    line(previous, next);
    previous = next;
  }
  line(previous, p2);
}

// The larger of the two second differences, scaled, chooses the piece count. Points are found by
// three rounds of lerp, and the last piece ends exactly at p3.
void coverage_grid::cubic(grid_point p0, grid_point p1, grid_point p2, grid_point p3) {
  const float d1x = p0.x - 2.0f * p1.x + p2.x, d1y = p0.y - 2.0f * p1.y + p2.y;
  const float d2x = p1.x - 2.0f * p2.x + p3.x, d2y = p1.y - 2.0f * p2.y + p3.y;
  // A cubic bends up to 3/2 times as far as a quadratic with the same second differences.
  const float dev_sq = 2.25f * std::max(d1x * d1x + d1y * d1y, d2x * d2x + d2y * d2y);
  if (dev_sq < 0.333f) {
    line(p0, p3);
    return;
  }
  const int n = detail::piece_count(dev_sq);
  grid_point previous = p0;
  for (int i = 1; i < n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    const grid_point a = detail::lerp(t, p0, p1), b = detail::lerp(t, p1, p2), c = detail::lerp(t, p2, p3);
    const grid_point next = detail::lerp(t, detail::lerp(t, a, b), detail::lerp(t, b, c));
    line(previous, next);
    previous = next;
  }
  line(previous, p3);
}

}  // namespace engine
