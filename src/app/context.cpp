/*
 * Assembles the application context once at start-up and serves the page scheme from it. Each
 * compiled-in value that comes back as a result goes through checked, which turns a failure into
 * context_error. Start-up therefore gets either a filled context or an exception.
 */
#include "app/context.hpp"

#include <atomic>
#include <utility>

namespace app {
namespace detail {

#ifdef VODEVAZ_TEST_HOOKS
std::atomic<bool> fail_context_build{false};
#endif

// Unwraps a result or throws context_error carrying its error text.
template <typename T>
T checked(result<T> value) {
  if (!value) throw context_error(value.error());
  return std::move(*value);
}

}  // namespace detail

#ifdef VODEVAZ_TEST_HOOKS
void set_context_failure_for_tests(bool fail) { detail::fail_context_build = fail; }
#endif

void context_builder(app_context& out) {
#ifdef VODEVAZ_TEST_HOOKS
  // The flag is atomic, so a test thread can set it while another thread builds the context.
  if (detail::fail_context_build) throw context_error("context build failure requested by a test");
#endif
  app_config config = detail::checked(build_configuration());
  EmbeddedAssets assets(compiled_asset_table());
  package_info package;
  package.name = config.identity.product_name;
  package.version = detail::checked(parse_semantic_version(config.identity.version));
  permission_authority permissions = detail::checked(build_permission_authority());

  // Everything is built into locals first, so a throw from any check leaves out unchanged.
  out.config = std::move(config);
  out.package = std::move(package);
  out.permissions = std::move(permissions);
  out.assets = assets;
  out.default_window_icon = window_icon_rgba();
  out.default_window_icon_width = window_icon_size;
  out.default_window_icon_height = window_icon_size;
}

served_page serve_app_path(const app_context& context, std::string_view request_path) {
  return serve_embedded(context.assets, context.config.security.csp, request_path);
}

}  // namespace app
