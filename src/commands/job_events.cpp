/*
 * Builds the JSON texts for job events by hand: the file name is escaped through the JSON library,
 * counts are written as decimal integers and the percentage goes through format_float.
 */
#include "commands/job_events.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "commands/args.hpp"

namespace commands {

float progress_percentage(std::uint64_t processed, std::uint64_t total) {
  // Each operand is converted to float before dividing, so very large counts lose precision; with
  // total 0, processed 0 gives NaN and a positive count gives infinity, which format_float writes
  // as null.
  float ratio = static_cast<float>(processed) / static_cast<float>(total);
  return ratio * 100.0f;
}

std::string format_float(float value) {
  if (!std::isfinite(value)) return "null";
  std::array<char, 64> buffer{};
  // With no precision given, to_chars writes the shortest digits that read back as the same float,
  // e.g. 12.5f becomes 1.25e+01 before plain_decimal rewrites it.
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  if (ec != std::errc()) return "null";
  return plain_decimal(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
}

namespace detail {

std::string json_string(const std::string& text) {
  // Display names are valid UTF-8; replace anything else rather than throw.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace detail

std::string serialize_progress(const UpscaleProgress& progress) {
  std::string out = "{\"current_file\":";
  out += detail::json_string(progress.current_file);
  out += ",\"processed\":" + std::to_string(progress.processed);
  out += ",\"total\":" + std::to_string(progress.total);
  out += ",\"percentage\":" + format_float(progress.percentage);
  out += "}";
  return out;
}

std::string serialize_complete(const UpscaleComplete& complete) {
  // std::map keeps its keys sorted, which fixes the member order; an empty oversized is left out
  // entirely rather than written as null.
  std::map<std::string, std::string> members;
  members["success"] = std::to_string(complete.success);
  members["failed"] = std::to_string(complete.failed);
  members["skipped"] = std::to_string(complete.skipped);
  if (complete.oversized) members["oversized"] = std::to_string(*complete.oversized);
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out += ",";
    first = false;
    out += "\"" + key + "\":" + value;
  }
  out += "}";
  return out;
}

}  // namespace commands
