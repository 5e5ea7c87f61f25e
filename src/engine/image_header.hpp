#pragma once
// Image size from the header alone, the decoder chosen by the path's extension (ASCII case-insensitive).
#include <cstdint>
#include <filesystem>

#include "platform/result.hpp"

namespace engine {

struct image_size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Errors: the OS error text when the file cannot be opened ("No such file or directory (os error 2)");
// "The image format could not be determined" without an extension; "The file extension `.\"txt\"` was
// not recognized as an image format" for an unknown one; the codec's one-line text for a bad header;
// "Memory limit exceeded" when the decoded pixels would need more than 512 MiB.
result<image_size> read_image_header(const std::filesystem::path& path);

}  // namespace engine
