/*
 * Answers the inline queries directly: folder tests and header reads go to the file system, while
 * the size limit and the edition flag are constants.
 */
#include "commands/inline_commands.hpp"

#include <filesystem>

#include "commands/listings.hpp"
#include "engine/image_header.hpp"
#include "platform/path_text.hpp"

namespace commands {

bool is_directory(const std::string& path) {
  // Empty texts and texts holding a NUL are false before any system call is made, since a NUL
  // would cut the path short.
  if (path.empty() || platform::has_nul(path)) return false;
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(path), ec);
}

result<ImageDimensions> get_image_dimensions(const std::string& path) {
  auto header = engine::read_image_header(std::filesystem::path(path));
  if (!header) return fail(std::move(header.error()));
  return ImageDimensions{header->width, header->height};
}

std::string serialize_image_dimensions(const ImageDimensions& dimensions) {
  return "{\"width\":" + std::to_string(dimensions.width) + ",\"height\":" + std::to_string(dimensions.height) + "}";
}

std::uint64_t get_max_file_size() { return MAX_FILE_SIZE; }

bool is_free_version() { return true; }

}  // namespace commands
