/*
 * Turns command arguments into typed values and error texts. The read_* functions find the key
 * with find_arg, convert the value with to_text or to_text_list, and wrap a cause from either step
 * in invalid_args_text, so callers see one message format. describe_json_value names a value for
 * invalid_type_cause; floats take the shortest round-trip text from to_chars in scientific form,
 * rewritten by plain_decimal as a plain decimal.
 */
#include "commands/args.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "platform/unicode.hpp"

namespace commands {

// Example: "-1.5e+02" gives sign "-", digits "15" and exponent 2, so point = 3 is at least the
// count of 2 and the result is "-150.0"; "2.5e-03" gives point = -2 and "0.0025"; "1.25e+00" gives
// point = 1 and "1.25".
std::string plain_decimal(std::string_view scientific) {
  // "-d.ddde+XX" -> sign, digits without the point, decimal exponent of the first digit.
  std::string sign;
  if (!scientific.empty() && scientific.front() == '-') {
    sign = "-";
    scientific.remove_prefix(1);
  }
  auto e = scientific.find_first_of("eE");
  std::string_view mantissa = scientific.substr(0, e);
  int exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view exp_text = scientific.substr(e + 1);
    // from_chars accepts a leading '-' but not '+'; if parsing fails, the exponent stays 0.
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  // An empty mantissa still yields "0" rather than an empty number.
  if (digits.empty()) digits.push_back('0');
  const long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
  const long count = static_cast<long>(digits.size());
  std::string out = sign;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
  return out;
}

std::string format_double(double value) {
  // Handled first because to_chars writes these as words, which plain_decimal cannot rewrite.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::array<char, 64> buffer{};
  // Scientific form without a precision gives the shortest digits that read back as the same
  // double; 64 chars is room to spare. A negative zero comes out as "-0.0".
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  if (ec != std::errc()) return "0.0";
  return plain_decimal(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
}

std::string describe_json_value(const nlohmann::json& value) {
  using kind = nlohmann::json::value_t;
  switch (value.type()) {
    case kind::null:
      return "null";
    case kind::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case kind::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case kind::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case kind::number_float:
      return "floating point `" + format_double(value.get<double>()) + "`";
    case kind::string:
      return "string " + platform::quoted_text(value.get_ref<const std::string&>());
    case kind::array:
      return "sequence";
    case kind::object:
      return "map";
    case kind::binary:
      return "byte array";
    case kind::discarded:
      // A discarded value, and anything past the switch, reads as "unit value".
      break;
  }
  return "unit value";
}

std::string invalid_type_cause(const nlohmann::json& value, std::string_view expected) {
  std::string cause = "invalid type: ";
  cause += describe_json_value(value);
  cause += ", expected ";
  cause += expected;
  return cause;
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view cause) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += cause;
  return text;
}

result<const nlohmann::json*> find_arg(const shell::invoke_call& call, std::string_view key) {
  // A bytes payload has no keys, so every key lookup on it fails with this cause.
  if (call.raw_bytes()) {
    return fail("command " + call.command() + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  }
  const nlohmann::json& args = call.args();
  // Arguments that are not an object, such as an array or null, are reported as a missing key. The
  // returned pointer points into call.args() and lives only as long as the call.
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) return &*it;
  }
  return fail("command " + call.command() + " missing required key " + std::string(key));
}

result<std::string> to_text(const nlohmann::json& value) {
  if (!value.is_string()) return fail(invalid_type_cause(value, "a string"));
  return value.get<std::string>();
}

result<std::vector<std::string>> to_text_list(const nlohmann::json& value) {
  if (!value.is_array()) return fail(invalid_type_cause(value, "a sequence"));
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const auto& element : value) {
    auto text = to_text(element);
    // The first non-string element stops the conversion; for [1] the cause is "invalid type:
    // integer `1`, expected a string".
    if (!text) return fail(std::move(text.error()));
    texts.push_back(std::move(*text));
  }
  return texts;
}

namespace detail {

template <typename T, typename Convert>
result<T> read_arg(const shell::invoke_call& call, std::string_view key, Convert convert) {
  auto value = find_arg(call, key);
  if (!value) return fail(invalid_args_text(key, call.command(), value.error()));
  auto converted = convert(**value);
  if (!converted) return fail(invalid_args_text(key, call.command(), converted.error()));
  return std::move(*converted);
}

}  // namespace detail

result<std::string> read_text_arg(const shell::invoke_call& call, std::string_view key) {
  return detail::read_arg<std::string>(call, key, to_text);
}

result<std::vector<std::string>> read_text_list_arg(const shell::invoke_call& call, std::string_view key) {
  return detail::read_arg<std::vector<std::string>>(call, key, to_text_list);
}

}  // namespace commands
