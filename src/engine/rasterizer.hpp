#pragma once
// Coverage rasteriser: lines and Bézier curves in grid coordinates (x right, y down, one unit per
// pixel) add signed-area deltas to a W x H grid; the running sum in row-major order is the coverage.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

struct grid_point {
  float x = 0;
  float y = 0;
};

class coverage_grid {
 public:
  coverage_grid(std::uint32_t width, std::uint32_t height);
  // A grid holding the given accumulation values (W x H of them).
  coverage_grid(std::uint32_t width, std::uint32_t height, std::vector<float> cells);

  void line(grid_point p0, grid_point p1);
  void quadratic(grid_point p0, grid_point p1, grid_point p2);
  void cubic(grid_point p0, grid_point p1, grid_point p2, grid_point p3);

  std::uint32_t width() const { return m_width; }
  std::uint32_t height() const { return m_height; }
  // W x H accumulation values; the deltas that fall past the last cell are not kept.
  const float* cells() const { return m_cells.data(); }
  std::size_t size() const { return std::size_t{m_width} * m_height; }

 private:
  void add(std::int64_t index, float value);
  std::uint32_t m_width;
  std::uint32_t m_height;
  std::vector<float> m_cells;
};

}  // namespace engine
