// The asset-protocol path check on any request path. Properties: an accepted path is absolute,
// holds no NUL, no "." or ".." component, and its last name ends in one of the eight listed
// extensions, so nothing outside the eight patterns is ever served.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/asset_scope.hpp"
#include "fuzz_check.hpp"

namespace {

const std::vector<std::string> SCOPE = {"**/*.png", "**/*.PNG",  "**/*.jpg",  "**/*.JPG",
                                        "**/*.jpeg", "**/*.JPEG", "**/*.webp", "**/*.WEBP"};

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool has_dot_component(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    const auto part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "." || part == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view request(reinterpret_cast<const char*>(data), size);
  for (const bool configured : {false, true}) {
    auto resolved = configured ? app::resolve_asset_request(request) : app::resolve_asset_request(request, SCOPE);
    if (!resolved) {
      fuzz::check(!resolved.error().empty(), "empty refusal text");
      continue;
    }
    const std::string path = resolved->string();
    fuzz::check(!path.empty() && path.front() == '/', "accepted a relative path", path);
    fuzz::check(path.find('\0') == std::string::npos, "accepted a NUL", path);
    fuzz::check(!has_dot_component(path), "accepted a dot component", path);
    const std::string name = resolved->filename().string();
    bool listed = false;
    for (std::string_view ext : {".png", ".PNG", ".jpg", ".JPG", ".jpeg", ".JPEG", ".webp", ".WEBP"})
      listed = listed || ends_with(name, ext);
    fuzz::check(listed, "accepted a file outside the eight patterns", path);
  }
  return 0;
}
