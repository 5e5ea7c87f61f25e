/*
 * Reads the job option records from JSON with one table per record type, where each entry pairs a
 * field name with a function that converts the JSON value and stores it through a pointer to
 * member. read_record drives either table over an object, matched by key, or over an array,
 * matched by position, and stops at the first field that fails. read_options_arg fetches the
 * "options" argument and wraps any cause in the invalid-argument text. debug_text renders finished
 * records.
 */
#include "commands/job_requests.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "commands/args.hpp"
#include "platform/unicode.hpp"

namespace commands {

namespace detail {

// Unsigned and signed JSON integers are range-checked separately, so 300 and -1 both fail as an
// integer that is not a u8; floats reach the type error even when their value is whole, like 2.0.
result<std::uint8_t> to_u8(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > 255) return fail("invalid value: integer `" + std::to_string(n) + "`, expected u8");
    return static_cast<std::uint8_t>(n);
  }
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n < 0 || n > 255) return fail("invalid value: integer `" + std::to_string(n) + "`, expected u8");
    return static_cast<std::uint8_t>(n);
  }
  return fail(invalid_type_cause(value, "u8"));
}

// One field of a record: its name and how its value is stored into the record.
template <typename Record>
struct field {
  std::string_view name;
  // Converts the value and stores it into the record's member; the member is written only after
  // the conversion succeeds.
  result<> (*read)(Record& record, const nlohmann::json& value);
};

template <typename Record, auto Member>
result<> read_text_field(Record& record, const nlohmann::json& value) {
  auto text = to_text(value);
  if (!text) return fail(std::move(text.error()));
  record.*Member = std::move(*text);
  return {};
}

template <typename Record, auto Member>
result<> read_list_field(Record& record, const nlohmann::json& value) {
  auto list = to_text_list(value);
  if (!list) return fail(std::move(list.error()));
  record.*Member = std::move(*list);
  return {};
}

template <typename Record, auto Member>
result<> read_u8_field(Record& record, const nlohmann::json& value) {
  auto n = to_u8(value);
  if (!n) return fail(std::move(n.error()));
  record.*Member = *n;
  return {};
}

// Fields in declaration order.
constexpr std::array<field<UpscaleOptions>, 5> upscale_fields{{
    {"files", read_list_field<UpscaleOptions, &UpscaleOptions::files>},
    {"scale", read_u8_field<UpscaleOptions, &UpscaleOptions::scale>},
    {"output_path", read_text_field<UpscaleOptions, &UpscaleOptions::output_path>},
    {"naming_pattern", read_text_field<UpscaleOptions, &UpscaleOptions::naming_pattern>},
    {"output_format", read_text_field<UpscaleOptions, &UpscaleOptions::output_format>},
}};

// The array form reads this table by position, so the order here is the element order the caller
// must send.
constexpr std::array<field<BatchUpscaleOptions>, 6> batch_fields{{
    {"parent_folder", read_text_field<BatchUpscaleOptions, &BatchUpscaleOptions::parent_folder>},
    {"folders", read_list_field<BatchUpscaleOptions, &BatchUpscaleOptions::folders>},
    {"scale", read_u8_field<BatchUpscaleOptions, &BatchUpscaleOptions::scale>},
    {"output_path", read_text_field<BatchUpscaleOptions, &BatchUpscaleOptions::output_path>},
    {"naming_pattern", read_text_field<BatchUpscaleOptions, &BatchUpscaleOptions::naming_pattern>},
    {"output_format", read_text_field<BatchUpscaleOptions, &BatchUpscaleOptions::output_format>},
}};

template <typename Record, std::size_t N>
result<Record> read_record(const nlohmann::json& value, const std::array<field<Record>, N>& fields,
                           std::string_view struct_name) {
  Record record;
  if (value.is_object()) {
    // The parsed object iterates its keys in ascending byte order.
    std::array<bool, N> seen{};
    // Keys that name no field are skipped. The first field that fails ends the read, so when
    // several fields are bad the error names the one whose key sorts first.
    for (const auto& [key, member] : value.items()) {
      for (std::size_t i = 0; i < N; ++i) {
        if (key != fields[i].name) continue;
        auto read = fields[i].read(record, member);
        if (!read) return fail(std::move(read.error()));
        seen[i] = true;
        break;
      }
    }
    // Missing fields are checked only after every present field has been read, and they are
    // reported in table order: an object lacking both scale and files reports files.
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i]) return fail("missing field `" + std::string(fields[i].name) + "`");
    }
    return record;
  }
  if (value.is_array()) {
    // Elements are read in order, and each index is checked against the size just before it is
    // read, so a bad earlier element is reported ahead of a short array; a valid two-element array
    // fails as invalid length 2.
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= value.size()) {
        return fail("invalid length " + std::to_string(i) + ", expected struct " + std::string(struct_name) +
                    " with " + std::to_string(N) + " elements");
      }
      auto read = fields[i].read(record, value[i]);
      if (!read) return fail(std::move(read.error()));
    }
    // Surplus elements are reported only after all N fields have been read, and the message gives
    // the actual size, e.g. invalid length 7.
    if (value.size() > N) {
      return fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    }
    return record;
  }
  return fail(invalid_type_cause(value, "struct " + std::string(struct_name)));
}

template <typename Record>
result<Record> read_options_arg(const shell::invoke_call& call,
                                result<Record> (*read)(const nlohmann::json&)) {
  auto value = find_arg(call, "options");
  // Both failures, a missing argument and an unreadable record, are wrapped the same way, with
  // "options" and the call's command name.
  if (!value) return fail(invalid_args_text("options", call.command(), value.error()));
  auto record = read(**value);
  if (!record) return fail(invalid_args_text("options", call.command(), record.error()));
  return record;
}

// Items are quoted by quoted_text and joined with a comma and a space inside brackets; an empty
// list gives [].
std::string debug_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += platform::quoted_text(texts[i]);
  }
  out += "]";
  return out;
}

}  // namespace detail

result<UpscaleOptions> read_upscale_options(const nlohmann::json& value) {
  return detail::read_record(value, detail::upscale_fields, "UpscaleOptions");
}

result<BatchUpscaleOptions> read_batch_upscale_options(const nlohmann::json& value) {
  return detail::read_record(value, detail::batch_fields, "BatchUpscaleOptions");
}

result<UpscaleOptions> read_upscale_options_arg(const shell::invoke_call& call) {
  return detail::read_options_arg<UpscaleOptions>(call, read_upscale_options);
}

result<BatchUpscaleOptions> read_batch_upscale_options_arg(const shell::invoke_call& call) {
  return detail::read_options_arg<BatchUpscaleOptions>(call, read_batch_upscale_options);
}

// scale is a uint8_t, which std::to_string takes as an int, so it prints as a number like 2 rather
// than as a character.
std::string debug_text(const UpscaleOptions& options) {
  return "UpscaleOptions { files: " + detail::debug_list(options.files) +
         ", scale: " + std::to_string(options.scale) +
         ", output_path: " + platform::quoted_text(options.output_path) +
         ", naming_pattern: " + platform::quoted_text(options.naming_pattern) +
         ", output_format: " + platform::quoted_text(options.output_format) + " }";
}

std::string debug_text(const BatchUpscaleOptions& options) {
  return "BatchUpscaleOptions { parent_folder: " + platform::quoted_text(options.parent_folder) +
         ", folders: " + detail::debug_list(options.folders) +
         ", scale: " + std::to_string(options.scale) +
         ", output_path: " + platform::quoted_text(options.output_path) +
         ", naming_pattern: " + platform::quoted_text(options.naming_pattern) +
         ", output_format: " + platform::quoted_text(options.output_format) + " }";
}

}  // namespace commands
