#include "app/asset_scope.hpp"

#include <glib.h>

#include <optional>
#include <vector>

#include "app/config.hpp"
#include "app/glob.hpp"

namespace app {
namespace detail {

std::optional<std::string> percent_decode_strict(std::string_view text) {
  std::string owned(text);
  GBytes* bytes = g_uri_unescape_bytes(owned.c_str(), static_cast<gssize>(owned.size()), nullptr, nullptr);
  if (bytes == nullptr) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string decoded(data ? data : "", size);
  g_bytes_unref(bytes);
  return decoded;
}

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

const std::vector<std::string>& configured_scope() {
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
  std::optional<std::string> decoded = detail::percent_decode_strict(encoded);
  if (!decoded) return fail("invalid percent-encoding in asset path");
  if (decoded->find('\0') != std::string::npos) return fail("asset path contains a NUL byte");
  if (decoded->empty() || decoded->front() != '/') return fail("asset path is not absolute: " + *decoded);
  if (detail::has_dot_component(*decoded)) return fail("asset path contains a . or .. component: " + *decoded);
  for (const std::string& text : allow_patterns) {
    auto pattern = glob_pattern::compile(text);
    if (pattern && pattern->matches(*decoded)) return std::filesystem::path(*decoded).lexically_normal();
  }
  return fail("asset path is outside the allowed scope: " + *decoded);
}

result<std::filesystem::path> resolve_asset_request(std::string_view percent_encoded_path) {
  return resolve_asset_request(percent_encoded_path, detail::configured_scope());
}

}  // namespace app
