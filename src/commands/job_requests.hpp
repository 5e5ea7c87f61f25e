#pragma once
// The two job requests carried in the "options" argument of the start commands: their records,
// how they are read from the call's JSON (object or array form), and their one-line debug texts.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"
#include "shell/shell.hpp"

namespace commands {

struct UpscaleOptions {
  std::vector<std::string> files;
  std::uint8_t scale = 0;
  std::string output_path;
  std::string naming_pattern;
  std::string output_format;
};

struct BatchUpscaleOptions {
  std::string parent_folder;
  std::vector<std::string> folders;
  std::uint8_t scale = 0;
  std::string output_path;
  std::string naming_pattern;
  std::string output_format;
};

// The record from one JSON value; errors are causes, not yet wrapped.
result<UpscaleOptions> read_upscale_options(const nlohmann::json& value);
result<BatchUpscaleOptions> read_batch_upscale_options(const nlohmann::json& value);

// The record under the key "options"; errors are the invalid-argument text.
result<UpscaleOptions> read_upscale_options_arg(const shell::invoke_call& call);
result<BatchUpscaleOptions> read_batch_upscale_options_arg(const shell::invoke_call& call);

// `UpscaleOptions { files: ["a.png"], scale: 2, ... }` with texts quoted and escaped.
std::string debug_text(const UpscaleOptions& options);
std::string debug_text(const BatchUpscaleOptions& options);

}  // namespace commands
