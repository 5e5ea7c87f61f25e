/*
 * Decides which local files the asset protocol may serve. resolve_asset_request strips an optional
 * leading slash and decodes the rest once with GLib. It then refuses NUL bytes, relative paths and
 * . or .. components before it matches the decoded path against glob patterns. resolve_asset_file
 * adds a second stage: it follows links with canonical and repeats the scope match on the real
 * target. The one-argument overload reads its patterns from the compiled configuration, which is
 * built on first use and then cached.
 */
#include "app/asset_scope.hpp"

#include <glib.h>

#include <optional>
#include <vector>

#include "app/config.hpp"
#include "app/glob.hpp"

namespace app {
namespace detail {

// Returns nullopt when GLib rejects an escape such as "%zz". The explicit length passed in and out
// keeps a decoded %00 inside the result, so the NUL check in resolve_asset_request can see it.
std::optional<std::string> percent_decode_strict(std::string_view text) {
  std::string owned(text);
  GBytes* bytes = g_uri_unescape_bytes(owned.c_str(), static_cast<gssize>(owned.size()), nullptr, nullptr);
  if (bytes == nullptr) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // GLib may hand back a null data pointer for an empty result; size is then 0, so this yields an
  // empty string.
  std::string decoded(data ? data : "", size);
  g_bytes_unref(bytes);
  return decoded;
}

// Splits on every "/", so empty parts from "//" or a trailing slash are ignored. For example,
// "/tmp/./a.png" returns true, while "/tmp/.a.png" returns false.
bool has_dot_component(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "." || part == "..") return true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

// Patterns are tried in order, and the first match wins. A pattern that fails to compile is
// skipped rather than refusing the request, and an empty list refuses every path.
result<std::filesystem::path> in_scope(const std::string& path, std::span<const std::string> allow_patterns) {
  for (const std::string& text : allow_patterns) {
    auto pattern = glob_pattern::compile(text);
    if (pattern && pattern->matches(path)) return std::filesystem::path(path).lexically_normal();
  }
  return fail("asset path is outside the allowed scope: " + path);
}

const std::vector<std::string>& configured_scope() {
  // Computed once per process. If the configuration fails to build, the scope stays empty for the
  // rest of the run, so every request is refused.
  static const std::vector<std::string> patterns = [] {
    auto config = build_configuration();
    return config ? config->security.asset_protocol.allow : std::vector<std::string>{};
  }();
  return patterns;
}

}  // namespace detail

result<std::filesystem::path> resolve_asset_request(std::string_view percent_encoded_path,
                                                    std::span<const std::string> allow_patterns) {
  std::string_view encoded = percent_encoded_path;
  if (!encoded.empty() && encoded.front() == '/') encoded.remove_prefix(1);
  // The path is decoded exactly once, so "%252F" stays "%2F" in the result and is never treated as
  // a slash.
  std::optional<std::string> decoded = detail::percent_decode_strict(encoded);
  if (!decoded) return fail("invalid percent-encoding in asset path");
  if (decoded->find('\0') != std::string::npos) return fail("asset path contains a NUL byte");
  if (decoded->empty() || decoded->front() != '/') return fail("asset path is not absolute: " + *decoded);
  if (detail::has_dot_component(*decoded)) return fail("asset path contains a . or .. component: " + *decoded);
  return detail::in_scope(*decoded, allow_patterns);
}

result<std::filesystem::path> resolve_asset_request(std::string_view percent_encoded_path) {
  return resolve_asset_request(percent_encoded_path, detail::configured_scope());
}

result<std::filesystem::path> resolve_asset_file(std::string_view percent_encoded_path,
                                                 std::span<const std::string> allow_patterns) {
  auto requested = resolve_asset_request(percent_encoded_path, allow_patterns);
  if (!requested) return requested;
  // The name alone proves nothing: a link "x.png" to /etc/shadow would otherwise be served.
  std::error_code ec;
  // canonical fails with ec set when the file or any link target is missing, so dangling links end
  // up in the refusal below.
  const std::filesystem::path target = std::filesystem::canonical(*requested, ec);
  if (ec || !std::filesystem::is_regular_file(target, ec)) return fail("asset is not a readable file");
  // The target is re-checked because the request name may pass the scope test while a link points
  // to a path outside it.
  return detail::in_scope(target.native(), allow_patterns);
}

}  // namespace app
