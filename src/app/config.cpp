/*
 * Builds the compiled-in application configuration and the parsers it relies on.
 * build_configuration assembles identity, the single main window, the content-security policy, the
 * asset scope and build settings. Its only failure comes from parse_address on the development
 * address. parse_address splits a URI through GLib, and parse_semantic_version checks versions
 * with the digit and identifier helpers in detail; context_builder later checks the identity
 * version with it.
 */
#include "app/config.hpp"

#include <charconv>

#include <glib.h>

namespace app {
namespace detail {

// Sets only the fields it names; the optional limits max_width, max_height, x and y stay empty, so
// the window has no maximum size and no fixed position.
window_config main_window() {
  window_config w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Vodevaz";
  w.width = 900.0;
  w.height = 890.0;
  w.min_width = 700.0;
  w.min_height = 600.0;
  w.center = false;
  w.create = w.visible = w.focus = w.focusable = true;
  w.resizable = w.maximizable = w.minimizable = w.closable = true;
  w.decorations = w.shadow = true;
  w.fullscreen = w.maximized = w.transparent = false;
  w.always_on_top = w.always_on_bottom = w.visible_on_all_workspaces = false;
  w.skip_taskbar = w.content_protected = false;
  w.drag_drop_enabled = true;
  w.allow_link_preview = true;
  w.zoom_hotkeys_enabled = false;
  w.incognito = false;
  w.javascript_disabled = false;
  w.use_https_scheme = false;
  w.browser_extensions_enabled = false;
  return w;
}

std::string content_security_policy() {
  return std::string("default-src 'self' ipc: ") + page_origin + "; img-src 'self' asset: " + asset_origin +
         "; style-src 'self' 'unsafe-inline'";
}

// Accepts only plain decimal digits with no leading zero, so "0" passes and "01", "+1" and ""
// fail. Values above the 64-bit maximum, such as 18446744073709551616, fail through from_chars
// reporting an out-of-range result.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric ones in a pre-release carry no leading zero.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    bool all_digits = true;
    for (char c : part) {
      bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) return false;
      if (c < '0' || c > '9') all_digits = false;
    }
    // With the flag set, "rc.01" fails while "rc.1" and "rc.0a" pass. Build metadata calls this
    // without the flag, so "001" is accepted there.
    if (numeric_without_leading_zero && all_digits && part.size() > 1 && part.front() == '0') return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

}  // namespace detail

result<parsed_address> parse_address(std::string_view text) {
  std::string owned(text);
  GError* error = nullptr;
  // G_URI_FLAGS_NONE accepts only absolute URIs, so a bare "localhost:1420" is either rejected
  // here or left without a host. In the second case it fails at the host check below.
  GUri* uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    std::string message = "invalid address " + owned + ": " + (error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return fail(message);
  }
  parsed_address address;
  address.text = owned;
  address.scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  address.host = host ? host : "";
  // GLib reports -1 when the address names no port, which matches the struct's default.
  address.port = g_uri_get_port(uri);
  address.path = g_uri_get_path(uri);
  g_uri_unref(uri);
  if (address.host.empty()) return fail("invalid address " + owned + ": no host");
  return address;
}

result<semantic_version> parse_semantic_version(std::string_view text) {
  const std::string bad = "invalid semantic version " + std::string(text);
  semantic_version version;
  std::string_view rest = text;
  // The "+" is split off first, so a "-" inside build metadata never counts as the pre-release
  // marker. For example, "1.0.0+x-y" has no pre-release.
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = std::string(rest.substr(plus + 1));
    if (!detail::valid_identifiers(version.build, false)) return fail(bad);
    rest = rest.substr(0, plus);
  }
  // The first "-" starts the pre-release, and later dashes stay inside it: "1.0.0-alpha-1" gives
  // pre_release "alpha-1".
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(rest.substr(dash + 1));
    if (!detail::valid_identifiers(version.pre_release, true)) return fail(bad);
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[3] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return fail(bad);
    if (!detail::parse_number(rest.substr(0, dot), *parts[i])) return fail(bad);
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  return version;
}

result<app_config> build_configuration() {
  app_config config;
  config.identity.product_name = "Vodevaz Free";
  config.identity.version = "1.0.0";
  config.identity.identifier = "com.viriviza.vodevaz";
  config.windows.push_back(detail::main_window());

  config.security.csp = detail::content_security_policy();
  config.security.freeze_prototype = false;
  config.security.disable_csp_modification = false;
  config.security.asset_protocol.enabled = true;
  config.security.asset_protocol.allow = {"**/*.png", "**/*.PNG",  "**/*.jpg",  "**/*.JPG",
                                          "**/*.jpeg", "**/*.JPEG", "**/*.webp", "**/*.WEBP"};

  // This parse is the only step that can make build_configuration fail. It fails when the literal
  // has no host.
  auto dev_url = parse_address("http://localhost:1420/");
  if (!dev_url) return fail(dev_url.error());
  config.build.dev_url = std::move(*dev_url);
  config.build.frontend_dist = "../dist";

  config.bundle.icons = {"icons/icon.ico", "icons/icon.icns"};
  return config;
}

}  // namespace app
