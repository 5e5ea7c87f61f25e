#pragma once
// Reading command arguments from a call: the JSON value descriptions used in error causes, the
// invalid-argument text that wraps every cause, and readers for text and list-of-texts arguments.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"
#include "shell/shell.hpp"

namespace commands {

// "null", "boolean `true`", "integer `5`", "floating point `2.5`", "string \"a\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// A number in scientific notation ("-1.5e+02") written in plain decimal ("-150.0"); whole numbers
// keep ".0".
std::string plain_decimal(std::string_view scientific);

// Shortest text that reads back as the same double, plain decimal, whole numbers keep ".0".
std::string format_double(double value);

// "invalid type: <description>, expected <expected>"
std::string invalid_type_cause(const nlohmann::json& value, std::string_view expected);

// "invalid args `<key>` for command `<command>`: <cause>"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view cause);

// The argument's JSON value, or the cause (missing key, bytes payload) not yet wrapped.
result<const nlohmann::json*> find_arg(const shell::invoke_call& call, std::string_view key);

// Value conversions; errors are causes, not yet wrapped.
result<std::string> to_text(const nlohmann::json& value);
result<std::vector<std::string>> to_text_list(const nlohmann::json& value);

// Whole argument readers; errors are the invalid-argument text.
result<std::string> read_text_arg(const shell::invoke_call& call, std::string_view key);
result<std::vector<std::string>> read_text_list_arg(const shell::invoke_call& call, std::string_view key);

}  // namespace commands
