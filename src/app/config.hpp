#pragma once
// The compiled-in application configuration: identity, the one window, the content-security
// policy, the asset-protocol scope, build and bundle settings. Nothing is read at run time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace app {

struct identity_config {
  std::string product_name;
  std::string version;
  std::string identifier;
};

// One window; sizes are logical pixels of the content area.
struct window_config {
  std::string label;
  std::string url;  // a page of the embedded table, served from the shell's own scheme
  std::string title;
  double width = 0;
  double height = 0;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool create = false, visible = false, focus = false, focusable = false;
  bool resizable = false, maximizable = false, minimizable = false, closable = false;
  bool decorations = false, shadow = false;
  bool fullscreen = false, maximized = false, transparent = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool skip_taskbar = false, content_protected = false;
  bool drag_drop_enabled = false;
  bool allow_link_preview = false;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
  bool javascript_disabled = false;
  bool use_https_scheme = false;
  bool browser_extensions_enabled = false;
};

struct asset_protocol_config {
  bool enabled = false;
  std::vector<std::string> allow;  // glob patterns, in order
  std::vector<std::string> deny;
};

struct security_config {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool disable_csp_modification = false;
  asset_protocol_config asset_protocol;
};

// An address split into its parts; port -1 when the address names none.
struct parsed_address {
  std::string text;
  std::string scheme;
  std::string host;
  int port = -1;
  std::string path;
};

struct build_config {
  parsed_address dev_url;
  std::string frontend_dist;
};

struct bundle_config {
  std::vector<std::string> icons;
};

struct app_config {
  identity_config identity;
  std::vector<window_config> windows;
  security_config security;
  build_config build;
  bundle_config bundle;
  bool tray_icon = false;
  bool private_platform_api = false;
  bool global_shell_object = false;
};

struct semantic_version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
};

// Origins the shell serves the page and the thumbnails from; the policy names them.
inline constexpr const char* page_origin = "app://localhost";
inline constexpr const char* asset_origin = "asset://localhost";

// Builds the configuration; fails when the development address does not parse.
result<app_config> build_configuration();

result<parsed_address> parse_address(std::string_view text);
// Strict semantic version "MAJOR.MINOR.PATCH[-pre][+build]", no leading zeros.
result<semantic_version> parse_semantic_version(std::string_view text);

}  // namespace app
