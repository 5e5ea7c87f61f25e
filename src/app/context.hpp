#pragma once
// The application context: everything the shell needs to open and run the window, built once at
// start-up by context_builder and read-only afterwards. Also the serving rule of the page's scheme.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/config.hpp"
#include "app/embedded_assets.hpp"
#include "app/permissions.hpp"
#include "app/window_icon.hpp"

namespace app {

struct package_info {
  std::string name;
  semantic_version version;
};

struct app_context {
  app_config config;
  package_info package;
  permission_authority permissions;
  EmbeddedAssets assets;
  std::span<const std::uint8_t> default_window_icon;  // 262,144 bytes of RGBA, 256 x 256
  int default_window_icon_width = 0;
  int default_window_icon_height = 0;
};

// Thrown by context_builder when a compiled-in value fails its check; start-up treats it as fatal.
class context_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Fills `out` in this order: configuration, page assets, package information, permissions, then
// places them with the window icon into `out`. Throws context_error when a check fails.
void context_builder(app_context& out);

#ifdef VODEVAZ_TEST_HOOKS
// Makes the next context_builder calls throw, to exercise the start-up failure path.
void set_context_failure_for_tests(bool fail);
#endif

// The page's scheme: see serve_embedded; the policy is the configuration's.
served_page serve_app_path(const app_context& context, std::string_view request_path);

}  // namespace app
