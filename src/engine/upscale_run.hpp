#pragma once
// One input image to one output file: name it, run the outside upscaler, watermark and save.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/result.hpp"

namespace engine {

struct UpscaleJob {
  std::filesystem::path output_dir;
  std::string naming_pattern;
  std::string output_format;  // "png", "jpg", "webp"; anything else keeps the input's format
  std::uint8_t scale = 2;
};

// Synchronous: returns after the outside upscaler has exited. Answers the output path or the
// system's message text. `input_path` is used unchanged; `index` is the 1-based job position.
result<std::filesystem::path> upscale_image_file(const UpscaleJob& job, const std::string& input_path,
                                                 std::uint64_t index);

result<std::filesystem::path> find_upscaler_executable();
result<std::filesystem::path> find_model_directory();

}  // namespace engine
