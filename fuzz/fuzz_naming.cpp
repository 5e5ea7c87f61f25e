// The sanitiser and the output-name builder on any text. Properties: the result is one path
// component that is never empty, never "." or "..", and holds no "/" and no NUL; the built name
// ends in "." and the output extension. Input: scale byte, index byte, then pattern, input file
// name and output format separated by 0xFF bytes; stem and extension come from the input name as
// the upscale run takes them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/naming.hpp"
#include "fuzz_check.hpp"

namespace {

void check_component(const std::string& name, std::string_view what) {
  fuzz::check(!name.empty(), what, "empty");
  fuzz::check(name != "." && name != "..", what, name);
  fuzz::check(name.find('/') == std::string::npos, what, name);
  fuzz::check(name.find('\0') == std::string::npos, what, name);
}

std::string_view next_field(std::string_view& rest) {
  const auto cut = rest.find('\xFF');
  std::string_view field = rest.substr(0, cut);
  rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
  return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t scale = data[0];
  const std::uint64_t index = std::uint64_t{data[1]} * 977;
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string_view pattern = next_field(rest);
  const std::filesystem::path input = std::string(next_field(rest));
  const std::string_view format = next_field(rest);
  // An input path holding a NUL names no entry: the run stops at "Input file not found" first.
  if (input.native().find('\0') != std::string::npos) return 0;
  const std::string stem = input.stem().string();
  const std::string extension = engine::output_extension_for(format, engine::input_extension_of(input));

  check_component(engine::sanitize_file_name(pattern), "sanitize_file_name");
  check_component(engine::sanitize_file_name(stem), "sanitize_file_name");

  const std::string name = engine::build_output_file_name(pattern, stem, scale, "20240131", index, extension);
  check_component(name, "build_output_file_name");
  fuzz::check(name.size() > extension.size() + 1 &&
                  name.compare(name.size() - extension.size() - 1, std::string::npos, "." + extension) == 0,
              "the name does not end in its extension", name);
  // The extension is ours; the part before it must itself be a sanitised component.
  const std::string base = name.substr(0, name.size() - extension.size() - 1);
  check_component(base, "build_output_file_name base");
  return 0;
}
