#pragma once
// The commands answered at once on the dispatcher's thread, besides the three steering commands:
// folder test, image size from the header, the input size limit and the edition flag.
#include <cstdint>
#include <string>

#include "platform/result.hpp"

namespace commands {

struct ImageDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// True only when the metadata (links followed) can be read and names a folder.
bool is_directory(const std::string& path);

// Size from the header, format by extension; errors are the OS or image library texts.
result<ImageDimensions> get_image_dimensions(const std::string& path);

// {"width":640,"height":480}
std::string serialize_image_dimensions(const ImageDimensions& dimensions);

std::uint64_t get_max_file_size();
bool is_free_version();

}  // namespace commands
