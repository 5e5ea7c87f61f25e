// The two job-request readers on any JSON value: they answer a record or one cause, never throw,
// and the record's debug text is one line. Input: one selector byte, then a JSON text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/job_requests.hpp"
#include "fuzz_check.hpp"

namespace {

void check_debug_text(const std::string& text, std::string_view name) {
  fuzz::check(text.rfind(std::string(name) + " { ", 0) == 0, "debug text does not start with its name", text);
  fuzz::check(text.size() >= 2 && text.compare(text.size() - 2, 2, " }") == 0, "debug text is not closed", text);
  fuzz::check(text.find('\n') == std::string::npos && text.find('\r') == std::string::npos,
              "debug text spans lines", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool batch = (data[0] & 1) != 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;

  if (batch) {
    auto read = commands::read_batch_upscale_options(value);
    if (read) {
      check_debug_text(commands::debug_text(*read), "BatchUpscaleOptions");
    } else {
      fuzz::check(!read.error().empty(), "empty cause");
    }
  } else {
    auto read = commands::read_upscale_options(value);
    if (read) {
      check_debug_text(commands::debug_text(*read), "UpscaleOptions");
    } else {
      fuzz::check(!read.error().empty(), "empty cause");
    }
  }
  // The same value under "options" through the call readers: wrapped with the key and command.
  nlohmann::json args = {{"options", value}};
  shell::invoke_call call(batch ? "start_batch_upscaling" : "start_upscaling", args, nullptr);
  if (batch) {
    auto read = commands::read_batch_upscale_options_arg(call);
    if (!read)
      fuzz::check(read.error().rfind("invalid args `options` for command `start_batch_upscaling`: ", 0) == 0,
                  "unwrapped cause", read.error());
  } else {
    auto read = commands::read_upscale_options_arg(call);
    if (!read)
      fuzz::check(read.error().rfind("invalid args `options` for command `start_upscaling`: ", 0) == 0,
                  "unwrapped cause", read.error());
  }
  return 0;
}
