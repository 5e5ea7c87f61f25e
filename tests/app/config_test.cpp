// The compiled-in configuration, the application context and the window icon.
#include "app/context.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset-packer/packer.hpp"

namespace {

TEST(configuration, policy_text) {
  auto config = app::build_configuration();
  ASSERT_TRUE(config) << config.error();
  // The configured policy has no script-src. Serving the start page appends one with the bundle's
  // hash, as the serve_app_path test checks.
  ASSERT_TRUE(config->security.csp.has_value());
  EXPECT_EQ(*config->security.csp,
            "default-src 'self' ipc: app://localhost; img-src 'self' asset: asset://localhost; "
            "style-src 'self' 'unsafe-inline'");
  EXPECT_FALSE(config->security.dev_csp.has_value());
  EXPECT_FALSE(config->security.freeze_prototype);
  EXPECT_FALSE(config->security.disable_csp_modification);
  EXPECT_TRUE(config->security.asset_protocol.enabled);
  // Both spellings of each extension are listed because glob matching is case-sensitive, which is
  // also why a mixed-case name such as x.Png is refused.
  EXPECT_EQ(config->security.asset_protocol.allow,
            (std::vector<std::string>{"**/*.png", "**/*.PNG", "**/*.jpg", "**/*.JPG", "**/*.jpeg", "**/*.JPEG",
                                      "**/*.webp", "**/*.WEBP"}));
  EXPECT_TRUE(config->security.asset_protocol.deny.empty());
}

TEST(configuration, identity_build_and_bundle) {
  auto config = app::build_configuration();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->identity.product_name, "Vodevaz Free");
  EXPECT_EQ(config->identity.version, "1.0.0");
  EXPECT_EQ(config->identity.identifier, "com.viriviza.vodevaz");
  // The dev address is kept as its text and also split into scheme, host, port and path. The
  // trailing slash becomes the path /.
  EXPECT_EQ(config->build.dev_url.text, "http://localhost:1420/");
  EXPECT_EQ(config->build.dev_url.scheme, "http");
  EXPECT_EQ(config->build.dev_url.host, "localhost");
  EXPECT_EQ(config->build.dev_url.port, 1420);
  EXPECT_EQ(config->build.dev_url.path, "/");
  EXPECT_EQ(config->build.frontend_dist, "../dist");
  EXPECT_EQ(config->bundle.icons, (std::vector<std::string>{"icons/icon.ico", "icons/icon.icns"}));
  EXPECT_FALSE(config->tray_icon);
  EXPECT_FALSE(config->global_shell_object);
}

TEST(configuration, the_one_window) {
  auto config = app::build_configuration();
  ASSERT_TRUE(config);
  // Exactly one window. The shell context copies only windows[0], so a second entry would never
  // reach the shell.
  ASSERT_EQ(config->windows.size(), 1u);
  const app::window_config& w = config->windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Vodevaz");
  EXPECT_EQ(w.width, 900.0);
  EXPECT_EQ(w.height, 890.0);
  // Minimum sizes are set here; the shell context would turn an unset one into 0.
  EXPECT_EQ(w.min_width, 700.0);
  EXPECT_EQ(w.min_height, 600.0);
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
  EXPECT_FALSE(w.center);
  EXPECT_TRUE(w.create && w.visible && w.focus && w.focusable);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_TRUE(w.decorations && w.shadow);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent);
  EXPECT_FALSE(w.always_on_top || w.always_on_bottom || w.visible_on_all_workspaces || w.skip_taskbar ||
               w.content_protected);
  EXPECT_TRUE(w.drag_drop_enabled);
  EXPECT_TRUE(w.allow_link_preview);
  EXPECT_FALSE(w.zoom_hotkeys_enabled);
  EXPECT_FALSE(w.incognito);
  EXPECT_FALSE(w.javascript_disabled);
  EXPECT_FALSE(w.use_https_scheme);
  EXPECT_FALSE(w.browser_extensions_enabled);
}

TEST(semantic_version, parses_strictly) {
  struct row {
    std::string text;
    bool ok;
  };
  // The rows show strict rules. A version needs exactly three numeric parts without leading zeros,
  // and non-empty dot-separated identifiers after - and +. Numeric pre-release identifiers may not
  // have leading zeros, while build metadata such as 001 may.
  const std::vector<row> rows = {
      {"1.0.0", true},        {"0.0.0", true},       {"10.20.30", true},    {"1.0.0-alpha.1+build.5", true},
      {"1.0.0-0", true},      {"1.0.0+001", true},   {"1.0", false},        {"1.0.0.0", false},
      {"01.0.0", false},      {"1.0.0-", false},     {"1.0.0-01", false},   {"1.0.0+", false},
      {"a.b.c", false},       {"", false},           {"1..0", false},       {"1.0.0-a..b", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    auto version = app::parse_semantic_version(r.text);
    EXPECT_EQ(version.has_value(), r.ok);
    // The message is compared only when a failure was both expected and returned. A wrong
    // acceptance or refusal is already reported by the line above.
    if (!r.ok && !version) {
      EXPECT_EQ(version.error(), "invalid semantic version " + r.text);
    }
  }
  auto v = app::parse_semantic_version("1.2.3-rc.1+x");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre_release, "rc.1");
  EXPECT_EQ(v->build, "x");
}

TEST(parse_address, refuses_what_is_not_an_address) {
  for (std::string text : {"not an address", "localhost:1420", "http://", ""}) {
    SCOPED_TRACE(text);
    auto address = app::parse_address(text);
    ASSERT_FALSE(address);
    // rfind(prefix, 0) == 0 is a starts-with test. The message must open with the address and a
    // colon, while the reason after it is not pinned.
    EXPECT_EQ(address.error().rfind("invalid address " + text + ": ", 0), 0u) << address.error();
  }
}

TEST(context_builder, fills_the_context) {
  app::app_context context;
  ASSERT_NO_THROW(app::context_builder(context));
  EXPECT_EQ(context.config.identity.product_name, "Vodevaz Free");
  EXPECT_EQ(context.package.name, "Vodevaz Free");
  EXPECT_EQ(context.package.version.major, 1u);
  EXPECT_EQ(context.package.version.minor, 0u);
  EXPECT_EQ(context.package.version.patch, 0u);
  EXPECT_EQ(context.permissions.allowed.size(), 89u);
  EXPECT_EQ(context.assets.entries().size(), 4u);
  // An RGBA icon of 256 by 256 pixels at 4 bytes each is 262144 bytes.
  EXPECT_EQ(context.default_window_icon.size(), 262144u);
  EXPECT_EQ(context.default_window_icon_width, 256);
  EXPECT_EQ(context.default_window_icon_height, 256);
}

#ifdef VODEVAZ_TEST_HOOKS
// The hook is compiled only with the test macro. The flag is cleared again at the end, and since
// EXPECT_THROW does not abort, that reset runs even when nothing is thrown.
TEST(context_builder, test_hook_makes_it_fail) {
  app::set_context_failure_for_tests(true);
  app::app_context context;
  EXPECT_THROW(app::context_builder(context), app::context_error);
  app::set_context_failure_for_tests(false);
  EXPECT_NO_THROW(app::context_builder(context));
}
#endif

TEST(window_icon, rounded_square_with_transparent_corners) {
  auto icon = app::window_icon_rgba();
  ASSERT_EQ(icon.size(), 262144u);
  // RGBA bytes run row by row with alpha at offset 3. Pixel (12, 12) reads byte (12 * 256 + 12) *
  // 4 + 3 = 12339.
  auto alpha = [&](int x, int y) { return icon[static_cast<std::size_t>((y * 256 + x) * 4 + 3)]; };
  // The corners and points 12 pixels in along each diagonal are clear, while (128, 12) on the top
  // edge's midline is opaque.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {255, 0}, {0, 255}, {255, 255}, {12, 12}, {243, 243}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    EXPECT_EQ(alpha(x, y), 0);
  }
  for (auto [x, y] : std::vector<std::pair<int, int>>{{128, 128}, {64, 64}, {192, 64}, {64, 192}, {192, 192}, {128, 12}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    EXPECT_EQ(alpha(x, y), 255);
  }
  // Not one flat colour: the mosaic side and the sharp side differ.
  std::size_t left = (128 * 256 + 40) * 4, right = (40 * 256 + 220) * 4;
  // Compares the three colour bytes of pixel (40, 128) with those of (220, 40), leaving alpha out.
  EXPECT_NE(std::vector<std::uint8_t>(icon.begin() + static_cast<long>(left), icon.begin() + static_cast<long>(left) + 3),
            std::vector<std::uint8_t>(icon.begin() + static_cast<long>(right), icon.begin() + static_cast<long>(right) + 3));
}

TEST(compiled_page, holds_four_decodable_files_and_the_bundle_hash) {
  const app::EmbeddedAssets assets(app::compiled_asset_table());
  auto entries = assets.entries();
  ASSERT_EQ(entries.size(), 4u);
  // Table order is index.html, the style sheet, vite.svg, then the script bundle, matching what
  // find_dist_files returns.
  EXPECT_EQ(entries[0].path, "/index.html");
  EXPECT_EQ(entries[1].path.rfind("/assets/index-", 0), 0u);
  EXPECT_TRUE(entries[1].path.ends_with(".css"));
  EXPECT_EQ(entries[2].path, "/vite.svg");
  EXPECT_EQ(entries[3].path.rfind("/assets/index-", 0), 0u);
  EXPECT_TRUE(entries[3].path.ends_with(".js"));
  for (const app::asset_entry& entry : entries) {
    SCOPED_TRACE(std::string(entry.path));
    EXPECT_TRUE(assets.get(entry.path).has_value());
  }
  auto bundle = assets.get(entries[3].path);
  ASSERT_TRUE(bundle);
  // index.html carries one CSP hash: the script hash of the bundle bytes, as the packer computes
  // it.
  auto hashes = assets.csp_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].value, packer::script_hash_source(std::string_view(reinterpret_cast<const char*>(bundle->data()),
                                                                         bundle->size())));
  // The start page names the hashed files of the same build.
  auto index = assets.get("/index.html");
  ASSERT_TRUE(index);
  const std::string html(index->begin(), index->end());
  EXPECT_NE(html.find(std::string(entries[1].path)), std::string::npos);
  EXPECT_NE(html.find(std::string(entries[3].path)), std::string::npos);
}

TEST(serve_app_path, serves_the_compiled_start_page_with_its_policy) {
  app::app_context context;
  app::context_builder(context);
  app::served_page page = app::serve_app_path(context, "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  ASSERT_TRUE(page.content_security_policy);
  const std::string hash(context.assets.csp_hashes("/index.html").at(0).value);
  // The served policy is the configured one with script-src 'self' and the hash appended. This is
  // the derive_policy rule for a policy without script-src.
  EXPECT_EQ(*page.content_security_policy, *context.config.security.csp + "; script-src 'self' " + hash);
  EXPECT_EQ(page.body, *context.assets.get("/index.html"));
  app::served_page icon = app::serve_app_path(context, "/vite.svg");
  EXPECT_EQ(icon.content_type, "image/svg+xml");
  // Only the start page gets a policy; other files are served with none.
  EXPECT_FALSE(icon.content_security_policy);
}

}  // namespace
