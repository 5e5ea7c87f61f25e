/*
 * Builds output file names from a user pattern and checks where they will land.
 * build_output_file_name replaces {original}, {scale} and {date} by plain substitution, then
 * expands {index} and {index:N} with one compiled PCRE2 expression, sanitises the whole result and
 * appends the extension. make_unique_output_path then tries " (n)" counters until stat finds no
 * entry. ensure_inside_output_dir compares the canonical parent against the canonical output
 * folder. The file system is only queried here.
 */
#include "engine/naming.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <sys/stat.h>

#include <memory>
#include <system_error>

#include "platform/os_error.hpp"
#include "platform/path_text.hpp"
#include "platform/unicode.hpp"

namespace engine {
namespace detail {
namespace {

// Scanning resumes just past each inserted replacement, so a replacement is never scanned again;
// "a{scale}b" with "2x" gives "a2xb".
std::string replace_all(std::string_view text, std::string_view token, std::string_view replacement) {
  std::string out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(token, from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out.append(replacement);
    from = at + token.size();
  }
  out.append(text.substr(from));
  return out;
}

struct code_deleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct match_data_deleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Compiled once; UCP makes \d admit every Unicode decimal digit, MATCH_INVALID_UTF keeps a pattern
// that is not valid UTF-8 from failing the match.
const pcre2_code* index_expression() {
  static const std::unique_ptr<pcre2_code, code_deleter> code = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Group 1 holds the digits after the colon, and "{index:}" does not match at all. Under UCP
    // those digits may be non-ASCII, which format_index_token rejects, falling back to width 1.
    const char* source = R"(\{index(?::(\d+))?\})";
    return std::unique_ptr<pcre2_code, code_deleter>(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED,
                      PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr));
  }();
  return code.get();
}

std::string expand_index_tokens(std::string_view text, std::uint64_t index) {
  const pcre2_code* code = index_expression();
  // When compilation failed, the tokens stay as literal text.
  if (code == nullptr) return std::string(text);
  std::unique_ptr<pcre2_match_data, match_data_deleter> match(pcre2_match_data_create_from_pattern(code, nullptr));
  if (!match) return std::string(text);
  std::string out;
  PCRE2_SIZE from = 0;
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  // The pattern cannot match empty text, so from moves forward on every match and the loop ends.
  while (from <= text.size()) {
    const int rc = pcre2_match(code, subject, text.size(), from, 0, match.get(), nullptr);
    if (rc < 0) break;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    out.append(text.substr(from, ovector[0] - from));
    std::optional<std::string_view> digits;
    // A plain "{index}" leaves group 1 unset, which gives the default width.
    if (rc >= 2 && ovector[2] != PCRE2_UNSET) digits = text.substr(ovector[2], ovector[3] - ovector[2]);
    out.append(format_index_token(digits, index));
    from = ovector[1];
  }
  if (from < text.size()) out.append(text.substr(from));
  return out;
}

// canonical() would read the text only up to a NUL and resolve the folder before it.
std::filesystem::path canonical_path(const std::filesystem::path& path, std::error_code& error) {
  if (platform::has_nul(path.native())) {
    error = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  return std::filesystem::canonical(path, error);
}

}  // namespace
}  // namespace detail

std::string sanitize_file_name(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Each ".." pair is dropped whole: "a..b" becomes "ab", "..." becomes "." and "...." becomes
    // empty.
    if (name[i] == '.' && i + 1 < name.size() && name[i + 1] == '.') {
      ++i;
      continue;
    }
    text.push_back(name[i]);
  }
  for (char& c : text) {
    switch (c) {
      case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|': c = '_'; break;
      // The system cuts a file name at a NUL: "a\0b.png" would name "a", and the de-duplication
      // would test the same taken name for ever.
      case '\0': c = '_'; break;
      default: break;
    }
  }
  // Dots are trimmed after white space, so " .x. " becomes "x". Text left empty, as from "..",
  // becomes "unnamed".
  std::string_view trimmed = platform::trim_white_space(text);
  while (!trimmed.empty() && trimmed.front() == '.') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
  if (trimmed.empty()) return "unnamed";
  return std::string(trimmed);
}

std::string format_index_token(std::optional<std::string_view> digits, std::uint64_t index) {
  // For "{index:3}" with index 7 the result is "007". Width "0" leaves "7" as is. A longer number
  // is never cut: width 2 with 123 gives "123".
  std::uint64_t width = 1;
  if (digits) {
    std::uint64_t value = 0;
    bool reads = !digits->empty();
    for (char c : *digits) {
      if (c < '0' || c > '9') {
        reads = false;
        break;
      }
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // This tests that value * 10 + digit still fits in 64 bits. Overflowing digits fall back to
      // width 1.
      if (value > (UINT64_MAX - digit) / 10) {
        reads = false;
        break;
      }
      value = value * 10 + digit;
    }
    if (reads) width = value;
  }
  // Wider fields are capped so a huge width can neither exhaust memory nor stall the job.
  if (width > MAX_INDEX_WIDTH) width = MAX_INDEX_WIDTH;
  std::string number = std::to_string(index);
  if (number.size() < width) number.insert(0, static_cast<std::size_t>(width) - number.size(), '0');
  return number;
}

std::string build_output_file_name(std::string_view pattern, std::string_view input_stem, std::uint8_t scale,
                                   std::string_view date, std::uint64_t index, std::string_view output_extension) {
  // The stem is sanitised here and the whole name again below, so slashes coming from the pattern
  // or the date also become "_". Index tokens are expanded last, so a "{index}" inside the stem or
  // the date is expanded too.
  std::string name = detail::replace_all(pattern, "{original}", sanitize_file_name(input_stem));
  name = detail::replace_all(name, "{scale}", std::to_string(scale) + "x");
  name = detail::replace_all(name, "{date}", date);
  name = detail::expand_index_tokens(name, index);
  name = sanitize_file_name(name);
  // The extension is added after sanitising and is not checked by it. "{original}_{scale}" with
  // stem "cat", scale 2 and "png" gives "cat_2x.png".
  name += '.';
  name += output_extension;
  return name;
}

bool path_exists(const std::filesystem::path& path) {
  // A path holding NUL is reported absent, because stat would see only the text before it.
  if (platform::has_nul(path.native())) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::filesystem::path make_unique_output_path(const std::filesystem::path& output_dir, const std::string& file_name) {
  std::filesystem::path candidate = output_dir / file_name;
  if (!path_exists(candidate)) return candidate;
  // With "photo.png" taken, the tries run "photo (1).png", "photo (2).png" and so on. The loop
  // returns only at a free name.
  const platform::name_parts parts = platform::split_file_name(file_name);
  const bool with_extension =
      parts.extension && !parts.extension->empty() && platform::is_valid_utf8(*parts.extension);
  for (std::uint64_t n = 1;; ++n) {
    std::string name = parts.stem + " (" + std::to_string(n) + ")";
    if (with_extension) name += "." + *parts.extension;
    candidate = output_dir / name;
    if (!path_exists(candidate)) return candidate;
  }
}

result<> ensure_inside_output_dir(const std::filesystem::path& output_dir, const std::filesystem::path& output_path) {
  std::error_code error;
  const std::filesystem::path canonical_dir = detail::canonical_path(output_dir, error);
  if (error) return fail("出力ディレクトリの解決に失敗: " + platform::os_error_text(error));
  std::filesystem::path parent = output_path.parent_path();
  // A bare file name is checked against the output folder itself.
  if (parent.empty()) parent = output_dir;
  std::filesystem::path resolved = detail::canonical_path(parent, error);
  // When the parent cannot be resolved, the check uses output_dir as given.
  if (error) resolved = output_dir;
  if (!platform::starts_with_components(resolved, canonical_dir))
    return fail("セキュリティエラー: 出力パスが許可されたディレクトリ外を指しています");
  return {};
}

std::string input_extension_of(const std::filesystem::path& input_path) {
  const auto extension = platform::extension(input_path);
  // "Photo.JPG" gives "jpg".
  if (!extension || !platform::is_valid_utf8(*extension)) return "png";
  return platform::to_lower(*extension);
}

std::string output_extension_for(std::string_view output_format, std::string_view input_extension) {
  // The comparison is exact, so "PNG" or "jpeg" falls back to the input extension.
  if (output_format == "png" || output_format == "jpg" || output_format == "webp") return std::string(output_format);
  return std::string(input_extension);
}

}  // namespace engine
