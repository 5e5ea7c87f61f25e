#pragma once
// The default window icon, compiled in: 256 x 256 pixels, RGBA, rows top to bottom.
#include <cstddef>
#include <cstdint>
#include <span>

namespace app {

inline constexpr int window_icon_size = 256;
inline constexpr std::size_t window_icon_bytes = 256 * 256 * 4;

std::span<const std::uint8_t, window_icon_bytes> window_icon_rgba();

}  // namespace app
