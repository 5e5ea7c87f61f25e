/*
 * Handles one input image end to end. It checks the input, builds a unique output name in the
 * job's folder, finds the upscaler and its model under a resources folder near the running
 * executable, and runs the upscaler as a child process. When the output format differs from the
 * input's, the upscaler writes a temporary file, which is then converted into the final name and
 * removed; otherwise the upscaler's own file is watermarked and saved over itself. The detail
 * functions take the executable path and font list as arguments, and the public wrappers fill
 * these in from the running process and catch exceptions.
 */
#include "engine/upscale_run.hpp"

#include <ctime>
#include <cstdio>
#include <system_error>

#include "engine/conversion.hpp"
#include "engine/naming.hpp"
#include "engine/watermark.hpp"
#include "platform/exe_path.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"

namespace engine {
namespace detail {
namespace {

// One write per line, flushed at once, so lines of parallel jobs do not interleave or wait.
void log_line(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Folder holding the executable. It fails when the path could not be found or has no parent or
// file name.
result<std::filesystem::path> executable_folder(const result<std::filesystem::path>& exe_path) {
  if (!exe_path) return fail("Failed to get current exe path: " + exe_path.error());
  std::filesystem::path folder = exe_path->parent_path();
  if (folder.empty() || !exe_path->has_filename()) return fail("Failed to get parent directory");
  return folder;
}

// The three places: beside the executable, one folder up and two folders up; the ".." stay in the path.
std::optional<std::filesystem::path> first_existing(const std::filesystem::path& folder,
                                                    const std::filesystem::path& below_resources) {
  // Checked in this order and the first that exists wins, so a copy beside the executable hides
  // the others.
  const std::filesystem::path candidates[] = {folder / "resources" / below_resources,
                                              folder / ".." / "resources" / below_resources,
                                              folder / ".." / ".." / "resources" / below_resources};
  for (const auto& candidate : candidates)
    if (path_exists(candidate)) return candidate;
  return std::nullopt;
}

}  // namespace

run_environment default_environment() { return {platform::current_exe_path(), system_font_files()}; }

result<std::filesystem::path> find_upscaler_executable(const result<std::filesystem::path>& exe_path) {
  auto folder = executable_folder(exe_path);
  if (!folder) return fail(folder.error());
  // The failure message names only the executable's folder, not the three candidates.
  if (auto found = first_existing(*folder, std::filesystem::path("bin") / UPSCALER_FILE_NAME)) return *found;
  return fail("Real-ESRGAN executable not found. Searched in: " + platform::path_text(*folder));
}

result<std::filesystem::path> find_model_directory(const result<std::filesystem::path>& exe_path) {
  auto folder = executable_folder(exe_path);
  if (!folder) return fail(folder.error());
  if (auto found = first_existing(*folder, std::filesystem::path("models") / MODEL_NAME)) return *found;
  return fail("Model directory not found. Searched in: " + platform::path_text(*folder));
}

std::filesystem::path free_temporary_path(const std::filesystem::path& output_dir, const std::string& stem,
                                          const std::string& extension) {
  std::filesystem::path candidate = output_dir / (stem + "_temp." + extension);
  for (std::uint64_t n = 1; path_exists(candidate); ++n)
    candidate = output_dir / (stem + "_temp-" + std::to_string(n) + "." + extension);
  return candidate;
}

std::string local_date_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // If the local time cannot be worked out, a fixed date is used so naming still goes on.
  if (localtime_r(&now, &local) == nullptr) return "19700101";
  char text[32];
  // strftime returns 0 when the text does not fit, which gives an empty string.
  const std::size_t n = std::strftime(text, sizeof text, "%Y%m%d", &local);
  return std::string(text, n);
}

result<std::filesystem::path> upscale_image_file(const UpscaleJob& job, const std::string& input_path,
                                                 std::uint64_t index, const run_environment& environment) {
  const std::filesystem::path input(input_path);
  if (!path_exists(input))
    return fail("Input file not found: " + platform::utf8_lossy(input_path));

  const auto name = platform::file_name(input);
  if (!name) return fail("Invalid file name");
  const std::string stem = platform::split_file_name(*name).stem;
  // The stem must be non-empty and valid UTF-8, since it goes into both the output and the
  // temporary names.
  if (stem.empty() || !platform::is_valid_utf8(stem)) return fail("Invalid file name");

  const std::string input_extension = input_extension_of(input);
  // The output extension follows job.output_format, keeping the input's for any other value. The
  // date and the 1-based index feed the naming pattern.
  const std::string output_extension = output_extension_for(job.output_format, input_extension);
  const std::string date = local_date_text();
  const std::string file_name =
      build_output_file_name(job.naming_pattern, stem, job.scale, date, index, output_extension);
  // The unique path and the inside-folder check come before any work, so a bad name fails before
  // the upscaler runs.
  const std::filesystem::path output_path = make_unique_output_path(job.output_dir, file_name);
  if (auto inside = ensure_inside_output_dir(job.output_dir, output_path); !inside) return fail(inside.error());
  // convert decides whether the upscaler writes a temporary file in the input's format or the
  // final file directly.
  const bool convert = needs_format_conversion(job.output_format, input_extension);

  log_line("Upscaling " + platform::utf8_lossy(input_path) + " -> " + platform::path_text(output_path) + " (" +
           std::to_string(job.scale) + "x)");

  // Looked up for each image from the environment's executable path.
  auto tool = find_upscaler_executable(environment.exe_path);
  if (!tool) return fail("Real-ESRGANが見つかりません: " + tool.error());
  if (!path_exists(*tool)) return fail("Real-ESRGAN実行ファイルが見つかりません: " + platform::path_text(*tool));
  auto model = find_model_directory(environment.exe_path);
  if (!model) return fail(model.error());

  const std::filesystem::path target =
      convert ? free_temporary_path(job.output_dir, stem, input_extension) : output_path;

  // Input, target, scale, model name and model folder are passed on the command line, and
  // input_path is passed as given.
  auto run = platform::run_captured(*tool, {"-i", input_path, "-o", target.string(), "-s", std::to_string(job.scale),
                                            "-n", MODEL_NAME, "-m", model->string()});
  if (!run) return fail("Failed to execute Real-ESRGAN: " + run.error());
  // Only a normal exit with code 0 counts as success; otherwise the child's standard error text
  // becomes the message.
  if (!run->exited || run->exit_code != 0) {
    std::string detail = platform::utf8_lossy(run->standard_error);
    // A child killed by a signal has failed even when it said nothing.
    if (!run->exited && detail.empty()) detail = "terminated by signal " + std::to_string(run->signal);
    return fail("Real-ESRGAN failed: " + detail);
  }

  // A zero exit that left no file is still a failure.
  if (!path_exists(target)) return fail("出力ファイルが作成されませんでした。ディスク容量を確認してください。");

  if (convert) {
    log_line("Converting " + input_extension + " to " + output_extension);
    if (auto converted = detail::convert_image_format(target, output_path, output_extension, environment.font_files);
        !converted)
      return fail(converted.error());
    // Failing to remove the temporary file does not fail the job.
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
  } else {
    if (auto saved = detail::save_watermarked_in_place(output_path, environment.font_files); !saved)
      return fail(saved.error());
  }

  // Both branches end by checking that the final file exists before answering its path.
  if (!path_exists(output_path)) return fail("最終出力ファイルの作成に失敗しました。");
  return output_path;
}

}  // namespace detail

result<std::filesystem::path> upscale_image_file(const UpscaleJob& job, const std::string& input_path,
                                                 std::uint64_t index) {
  // Nothing thrown below (an allocation failure) may reach the job loop.
  try {
    // The environment is built here, so each call reads the executable path and font list again.
    return detail::upscale_image_file(job, input_path, index, detail::default_environment());
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

// Uses the running process's executable path.
result<std::filesystem::path> find_upscaler_executable() {
  return detail::find_upscaler_executable(platform::current_exe_path());
}

result<std::filesystem::path> find_model_directory() { return detail::find_model_directory(platform::current_exe_path()); }

}  // namespace engine
