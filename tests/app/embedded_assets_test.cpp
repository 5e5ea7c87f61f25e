// The page packer and EmbeddedAssets: round trips, the script hash, the serving rule and the policy.
#include "app/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "app/support/temp_dir.hpp"
#include "asset-packer/packer.hpp"

namespace {

namespace fs = std::filesystem;
using app_test::temp_dir;
using app_test::write_file;

// Fixture keys. index_html refers to exactly these two file names, as a built page would.
constexpr std::string_view css_key = "/assets/index-Ab_c-12.css";
constexpr std::string_view js_key = "/assets/index-Zz9_yQ.js";

std::string index_html() {
  return "<!doctype html>\n<html lang=\"ja\"><head><meta charset=\"UTF-8\" /><title>Vodevaz</title>"
         "<script type=\"module\" crossorigin src=\"/assets/index-Zz9_yQ.js\"></script>"
         "<link rel=\"stylesheet\" crossorigin href=\"/assets/index-Ab_c-12.css\"></head>"
         "<body><div id=\"root\"></div></body></html>\n";
}

// Large enough that decoding needs several output rounds.
std::string bundle() {
  std::string js;
  // Each line is a little over 40 bytes of multi-byte UTF-8 text and a changing number, about 200
  // KB in all. The repetition lets the stored form be far smaller, which the size check below
  // relies on.
  for (int i = 0; i < 5000; ++i) js += "const v" + std::to_string(i) + " = \"画像を拡大 " + std::to_string(i * 7919) + "\";\n";
  return js;
}

// Writes the four files of a built page under dist in a fresh temporary folder. The script and
// style names must match the ones index_html references.
struct fixture_page {
  temp_dir dir;
  fs::path dist() const { return dir.path() / "dist"; }
  fixture_page() {
    write_file(dist() / "index.html", index_html());
    write_file(dist() / "assets/index-Ab_c-12.css", "body{margin:0;color:#fff}\n");
    write_file(dist() / "vite.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 256 257\"/>\n");
    write_file(dist() / "assets/index-Zz9_yQ.js", bundle());
  }
};

// An asset table over owned packed data, as the generated source would lay it out.
struct owned_table {
  // page is declared first, so it is fully moved in before the constructor body reads its keys,
  // stored bytes and script hash into the other vectors.
  packer::packed_page page;
  std::vector<app::asset_entry> entries;
  std::vector<app::csp_hash_source> globals;
  std::vector<app::page_hash_entry> pages;
  app::asset_table table;

  explicit owned_table(packer::packed_page packed) : page(std::move(packed)) {
    for (const auto& asset : page.assets) entries.push_back({asset.key, asset.stored});
    globals.push_back({app::csp_hash_kind::script, page.script_hash});
    // The start page gets no page-specific hashes, so every path answers with the single global
    // script hash.
    pages.push_back({"/index.html", {}});
    table = {entries, globals, pages};
  }
  app::EmbeddedAssets assets() const { return app::EmbeddedAssets(table); }
};

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class packed_page_test : public ::testing::Test {
 protected:
  // Packs the fixture before every test. A failed pack aborts in SetUp, before m_table could be
  // used empty.
  void SetUp() override {
    auto packed = packer::pack_dist(m_page.dist());
    ASSERT_TRUE(packed) << packed.error();
    m_table = std::make_unique<owned_table>(std::move(*packed));
  }
  std::string file(std::string_view key) const {
    // Reads the source file for a key by dropping the key's leading slash. The result is
    // dereferenced unchecked, so keys must name fixture files.
    return *packer::read_file(m_page.dist() / std::string(key.substr(1)));
  }
  fixture_page m_page;
  std::unique_ptr<owned_table> m_table;
};

TEST_F(packed_page_test, finds_the_four_files_in_table_order) {
  auto files = packer::find_dist_files(m_page.dist());
  ASSERT_TRUE(files) << files.error();
  std::vector<std::string> keys;
  for (const auto& f : *files) keys.push_back(f.key);
  // The order is fixed and not alphabetical: index.html, the style sheet, vite.svg, then the
  // bundle. The packed table and the generated source follow it too.
  EXPECT_EQ(keys, (std::vector<std::string>{"/index.html", std::string(css_key), "/vite.svg", std::string(js_key)}));
}

TEST_F(packed_page_test, every_file_round_trips) {
  const app::EmbeddedAssets assets = m_table->assets();
  ASSERT_EQ(assets.entries().size(), 4u);
  for (const app::asset_entry& entry : assets.entries()) {
    SCOPED_TRACE(std::string(entry.path));
    auto decoded = assets.get(entry.path);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(text_of(*decoded), file(entry.path));
  }
}

TEST_F(packed_page_test, two_gets_give_identical_bytes_in_fresh_buffers) {
  const app::EmbeddedAssets assets = m_table->assets();
  auto first = assets.get(js_key);
  auto second = assets.get(js_key);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  // Distinct data pointers show each get decodes into a new vector rather than returning a shared
  // buffer.
  EXPECT_NE(first->data(), second->data());
  EXPECT_EQ(first->size(), file(js_key).size());
  // The decoded bundle is over four times its stored size, which holds because the bundle text is
  // so repetitive.
  EXPECT_GT(first->size(), 4 * assets.entries()[3].stored.size());
}

TEST_F(packed_page_test, script_hash_matches_an_independent_computation) {
  const fs::path js = m_page.dist() / std::string(js_key.substr(1));
  // An outside digest of the same file. SHA-256 gives 32 bytes, which base64 writes as 44
  // characters, so the size check also catches empty or error output.
  std::string base64 = app_test::run_output("openssl dgst -sha256 -binary '" + js.string() + "' | base64");
  while (!base64.empty() && (base64.back() == '\n' || base64.back() == '\r')) base64.pop_back();
  ASSERT_EQ(base64.size(), 44u) << "openssl gave: " << base64;
  EXPECT_EQ(m_table->page.script_hash, "'sha256-" + base64 + "'");
  // The 53 characters are 'sha256- (8), the digest (44) and the closing quote (1).
  EXPECT_EQ(m_table->page.script_hash.size(), 53u);
}

TEST_F(packed_page_test, csp_hashes_are_the_global_hash_for_every_path) {
  const app::EmbeddedAssets assets = m_table->assets();
  for (std::string_view path : {std::string_view("/index.html"), std::string_view("/vite.svg"), js_key}) {
    SCOPED_TRACE(std::string(path));
    auto hashes = assets.csp_hashes(path);
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes[0].kind, app::csp_hash_kind::script);
    EXPECT_EQ(hashes[0].value, m_table->page.script_hash);
  }
}

TEST_F(packed_page_test, unknown_key_is_missing) {
  const app::EmbeddedAssets assets = m_table->assets();
  // Lookup is exact and case-sensitive and needs the leading slash. Unlike serving, it never falls
  // back to the start page.
  EXPECT_FALSE(assets.get("/help").has_value());
  EXPECT_FALSE(assets.get("/VITE.SVG").has_value());
  EXPECT_FALSE(assets.get("index.html").has_value());
}

TEST_F(packed_page_test, serving_rule_picks_the_right_entry) {
  const app::EmbeddedAssets assets = m_table->assets();
  const std::optional<std::string> policy = *app::build_configuration()->security.csp;
  struct row {
    std::string request;
    std::string served;  // key whose bytes are served
  };
  // Serving drops a trailing slash, supplies a missing leading one and percent-decodes once. So
  // %76 reaches vite.svg, %2F acts as a slash, and %2576 becomes an unknown name. Any key not
  // found falls back to the start page with status 200.
  const std::vector<row> rows = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index.html/", "/index.html"},
      {"/help", "/index.html"},
      {"/assets/missing.js", "/index.html"},
      {"/VITE.SVG", "/index.html"},
      {"/vite.svg", "/vite.svg"},
      {"/vite.svg/", "/vite.svg"},
      {"vite.svg", "/vite.svg"},
      {"/%76ite.svg", "/vite.svg"},
      {"/%2576ite.svg", "/index.html"},
      {"/assets/index-Ab_c-12.css", std::string(css_key)},
      {"/assets/index-Zz9_yQ.js", std::string(js_key)},
      {"/assets%2Findex-Zz9_yQ.js", std::string(js_key)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("request \"" + r.request + "\"");
    app::served_page page = app::serve_embedded(assets, policy, r.request);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(text_of(page.body), file(r.served));
    // A policy is attached exactly when the start page's bytes are served, fallbacks for unknown
    // paths included.
    EXPECT_EQ(page.content_security_policy.has_value(), r.served == "/index.html");
  }
}

TEST_F(packed_page_test, content_types_follow_the_file_kind) {
  const app::EmbeddedAssets assets = m_table->assets();
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"/", "text/html; charset=utf-8"},
      {std::string(css_key), "text/css; charset=utf-8"},
      {std::string(js_key), "text/javascript; charset=utf-8"},
      {"/vite.svg", "image/svg+xml"},
  };
  for (const auto& [request, type] : rows) {
    SCOPED_TRACE(request);
    // The type follows the served key's extension; / is served from index.html and so gets HTML.
    EXPECT_EQ(app::serve_embedded(assets, std::nullopt, request).content_type, type);
  }
}

TEST_F(packed_page_test, start_page_policy_adds_script_src_with_self_and_the_hash) {
  const app::EmbeddedAssets assets = m_table->assets();
  const std::optional<std::string> policy = *app::build_configuration()->security.csp;
  app::served_page page = app::serve_embedded(assets, policy, "/");
  ASSERT_TRUE(page.content_security_policy.has_value());
  EXPECT_EQ(*page.content_security_policy,
            "default-src 'self' ipc: app://localhost; img-src 'self' asset: asset://localhost; "
            "style-src 'self' 'unsafe-inline'; script-src 'self' " +
                m_table->page.script_hash);
}

TEST_F(packed_page_test, no_policy_without_a_configured_one) {
  const app::EmbeddedAssets assets = m_table->assets();
  // With no configured policy nothing is derived, not even a script-src carrying the hash.
  EXPECT_FALSE(app::serve_embedded(assets, std::nullopt, "/").content_security_policy.has_value());
}

TEST_F(packed_page_test, corrupt_stream_counts_as_missing) {
  struct row {
    std::string name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  const std::vector<row> rows = {
      {"truncated", [](std::vector<std::uint8_t>& b) { b.resize(b.size() / 2); }},
      {"trailing bytes", [](std::vector<std::uint8_t>& b) { b.push_back(0x42); }},
      {"garbage", [](std::vector<std::uint8_t>& b) { std::fill(b.begin(), b.end(), std::uint8_t{0xff}); }},
      {"empty", [](std::vector<std::uint8_t>& b) { b.clear(); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row damages a fresh copy, so the shared packed page stays intact for the next row.
    // Index 2 is vite.svg in table order.
    packer::packed_page damaged = m_table->page;
    r.damage(damaged.assets[2].stored);  // /vite.svg
    owned_table table(std::move(damaged));
    const app::EmbeddedAssets assets = table.assets();
    // Damaged data makes get return empty instead of throwing.
    EXPECT_FALSE(assets.get("/vite.svg").has_value());
    // The path then falls back to the start page like any unknown path.
    app::served_page page = app::serve_embedded(assets, std::nullopt, "/vite.svg");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(text_of(page.body), file("/index.html"));
  }
}

TEST_F(packed_page_test, missing_start_page_fails_the_request) {
  packer::packed_page damaged = m_table->page;
  // Cutting the start page's stored bytes to three makes it undecodable. An unknown path then has
  // no fallback, and the request ends in 404 without a policy.
  damaged.assets[0].stored.resize(3);
  owned_table table(std::move(damaged));
  app::served_page page = app::serve_embedded(table.assets(), std::nullopt, "/help");
  EXPECT_EQ(page.status, 404);
  EXPECT_FALSE(page.content_security_policy.has_value());
}

TEST(derive_policy, adds_sources_by_the_nonce_and_hash_rule) {
  struct row {
    std::string name, policy;
    std::vector<std::string> scripts, styles;
    std::string expected;
  };
  // Script sources go to script-src and style sources to style-src, after any existing sources.
  // script-src gets 'self' once, either when created or when it lacks one. Extra blanks and empty
  // directives are dropped, and directives are rejoined with "; ".
  const std::vector<row> rows = {
      {"no sources keeps the policy", "default-src 'self'; style-src 'self'", {}, {}, "default-src 'self'; style-src 'self'"},
      {"script-src created", "default-src 'self'", {"'sha256-A'"}, {}, "default-src 'self'; script-src 'self' 'sha256-A'"},
      {"self added to an existing directive", "script-src https://x.org", {"'sha256-A'", "'nonce-7'"}, {},
       "script-src https://x.org 'self' 'sha256-A' 'nonce-7'"},
      {"self not repeated", "script-src 'self' blob:", {"'sha256-A'"}, {}, "script-src 'self' blob: 'sha256-A'"},
      {"style hashes go to style-src", "style-src 'self' 'unsafe-inline'", {}, {"'sha256-S'"},
       "style-src 'self' 'unsafe-inline' 'sha256-S'"},
      {"blanks and empty directives are tidied", " default-src  'self' ;; img-src x ", {}, {}, "default-src 'self'; img-src x"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(app::derive_policy(r.policy, r.scripts, r.styles), r.expected);
  }
}

TEST(find_dist_files, refuses_an_incomplete_or_unexpected_page) {
  struct row {
    std::string name;
    std::vector<std::string> files;
    std::string error;
  };
  // A page must hold index.html, vite.svg, exactly one assets/index-*.js and one
  // assets/index-*.css, and no other file.
  const std::vector<row> rows = {
      {"no index", {"assets/index-a.css", "assets/index-a.js", "vite.svg"}, "the page has no index.html"},
      {"no icon", {"index.html", "assets/index-a.css", "assets/index-a.js"}, "the page has no vite.svg"},
      {"two bundles", {"index.html", "assets/index-a.css", "assets/index-a.js", "assets/index-b.js", "vite.svg"},
       "the page needs exactly one assets/index-*.js, found 2"},
      {"no style sheet", {"index.html", "assets/index-a.js", "vite.svg"},
       "the page needs exactly one assets/index-*.css, found 0"},
      {"split chunk", {"index.html", "assets/index-a.css", "assets/index-a.js", "assets/motion-x.js", "vite.svg"},
       "unexpected file in the page: assets/motion-x.js"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    temp_dir dir;
    for (const std::string& f : r.files) write_file(dir.path() / f, "x");
    auto found = packer::find_dist_files(dir.path());
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), r.error);
  }
  temp_dir empty;
  // A folder that does not exist gets its own error naming the path.
  auto missing = packer::find_dist_files(empty.path() / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "page folder not found: " + (empty.path() / "nope").string());
}

TEST(asset_packer_tool, writes_the_table_source_and_depfile) {
  fixture_page page;
  const fs::path out = page.dir.path() / "gen/table.cpp";
  const fs::path dep = page.dir.path() / "gen/table.d";
  // The tool path comes from the VZ_ASSET_PACKER macro. echo rc=$? appends the exit status to the
  // captured output, so success shows as rc=0 and nothing else.
  const std::string command = std::string(VZ_ASSET_PACKER) + " --dist '" + page.dist().string() + "' --out '" +
                              out.string() + "' --depfile '" + dep.string() + "'; echo rc=$?";
  EXPECT_EQ(app_test::run_output(command), "rc=0\n");
  auto source = packer::read_file(out);
  ASSERT_TRUE(source) << source.error();
  // Each key is paired with an asset_N name numbered in table order. The comparisons below check
  // that the entries also appear in that order.
  std::size_t index = source->find("{\"/index.html\", asset_0}");
  std::size_t css = source->find("{\"/assets/index-Ab_c-12.css\", asset_1}");
  std::size_t svg = source->find("{\"/vite.svg\", asset_2}");
  std::size_t js = source->find("{\"/assets/index-Zz9_yQ.js\", asset_3}");
  ASSERT_NE(index, std::string::npos);
  EXPECT_LT(index, css);
  EXPECT_LT(css, svg);
  EXPECT_LT(svg, js);
  // The bundle's script hash appears literally in the generated source, and the depfile lists the
  // bundle file.
  EXPECT_NE(source->find(packer::script_hash_source(bundle())), std::string::npos);
  auto deps = packer::read_file(dep);
  ASSERT_TRUE(deps);
  EXPECT_NE(deps->find("index-Zz9_yQ.js"), std::string::npos);

  // 2>&1 folds the error into the captured text. On a missing folder the tool prefixes its own
  // name to the message and exits with 1.
  EXPECT_EQ(app_test::run_output(std::string(VZ_ASSET_PACKER) + " --dist '" + page.dir.path().string() +
                                 "/none' --out '" + out.string() + "' 2>&1; echo rc=$?"),
            "asset-packer: page folder not found: " + page.dir.path().string() + "/none\nrc=1\n");
}

}  // namespace
