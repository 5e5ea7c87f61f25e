#pragma once
// One input image to one output file: name it, run the outside upscaler, watermark and save.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// Name of the outside upscaler inside resources/bin.
inline constexpr const char* UPSCALER_FILE_NAME = "realesrgan-ncnn-vulkan";
inline constexpr const char* MODEL_NAME = "realesr-animevideov3";

namespace detail {
// What a run takes from its surroundings, given explicitly so a test can place them anywhere.
struct run_environment {
  result<std::filesystem::path> exe_path;  // as platform::current_exe_path answers it
  std::vector<std::filesystem::path> font_files;
};
run_environment default_environment();

result<std::filesystem::path> upscale_image_file(const UpscaleJob& job, const std::string& input_path,
                                                 std::uint64_t index, const run_environment& environment);
result<std::filesystem::path> find_upscaler_executable(const result<std::filesystem::path>& exe_path);
result<std::filesystem::path> find_model_directory(const result<std::filesystem::path>& exe_path);

// "<stem>_temp.<ext>" in the folder, or "<stem>_temp-<n>.<ext>" for the first n at which nothing exists.
std::filesystem::path free_temporary_path(const std::filesystem::path& output_dir, const std::string& stem,
                                          const std::string& extension);
// Today in the local time zone as "%Y%m%d".
std::string local_date_text();
}  // namespace detail

}  // namespace engine
