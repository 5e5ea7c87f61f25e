// The asset protocol's scope: which percent-encoded request paths are served, and as which file.
#include "app/asset_scope.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "app/glob.hpp"
#include "support/temp_dir.hpp"

namespace {

struct row {
  std::string name;
  std::string request;
  std::string expected;  // the file served, or the refusal text
  bool allowed;
};

TEST(asset_scope, decides_each_request) {
  // Where a request breaks two rules, the earlier check wins. The NUL row ends in .txt and the
  // trailing dot-dot row in .., yet each is refused for the NUL or the component, not for scope.
  // One leading slash is dropped and the rest is percent-decoded once. So an unencoded slash
  // leaves a relative path, and %252e becomes the literal name %2e, which is allowed.
  const std::vector<row> rows = {
      {"png", "/%2Fhome%2Fu%2Fa.png", "/home/u/a.png", true},
      {"PNG", "/%2Fhome%2Fu%2Fa.PNG", "/home/u/a.PNG", true},
      {"jpg", "/%2Ftmp%2Fx.jpg", "/tmp/x.jpg", true},
      {"JPG", "/%2Ftmp%2Fx.JPG", "/tmp/x.JPG", true},
      {"jpeg", "/%2Ftmp%2Fx.jpeg", "/tmp/x.jpeg", true},
      {"JPEG", "/%2Ftmp%2Fx.JPEG", "/tmp/x.JPEG", true},
      {"webp", "/%2Ftmp%2Fx.webp", "/tmp/x.webp", true},
      {"WEBP", "/%2Ftmp%2Fx.WEBP", "/tmp/x.WEBP", true},
      {"file at the root", "/%2Fa.png", "/a.png", true},
      {"deep folder", "/%2Fa%2Fb%2Fc%2Fd%2Fe.jpg", "/a/b/c/d/e.jpg", true},
      {"hidden folder", "/%2Fhome%2Fu%2F.cache%2Fx.png", "/home/u/.cache/x.png", true},
      {"without the leading slash", "%2Ftmp%2Fx.png", "/tmp/x.png", true},
      {"spaces and Japanese letters", "/%2Fhome%2Fu%2F%E5%86%99%E7%9C%9F%20%E3%83%95%E3%82%A9%E3%83%AB%E3%83%80%2Fmy%20pic.png",
       "/home/u/写真 フォルダ/my pic.png", true},
      {"double slash is harmless", "/%2Fhome%2F%2Fa.png", "/home/a.png", true},
      {"mixed case extension", "/%2Ftmp%2Fx.Png", "asset path is outside the allowed scope: /tmp/x.Png", false},
      {"gif", "/%2Ftmp%2Fx.gif", "asset path is outside the allowed scope: /tmp/x.gif", false},
      {"bmp", "/%2Ftmp%2Fx.bmp", "asset path is outside the allowed scope: /tmp/x.bmp", false},
      {"txt", "/%2Fetc%2Fpasswd.txt", "asset path is outside the allowed scope: /etc/passwd.txt", false},
      {"no extension", "/%2Fetc%2Fpasswd", "asset path is outside the allowed scope: /etc/passwd", false},
      {"extension on the folder only", "/%2Ftmp%2Fa.png%2Fsecret", "asset path is outside the allowed scope: /tmp/a.png/secret",
       false},
      {"encoded dot-dot segments", "/%2Fhome%2Fu%2F%2e%2e%2F%2e%2e%2Fetc%2Fx.png",
       "asset path contains a . or .. component: /home/u/../../etc/x.png", false},
      {"plain dot-dot", "/%2Ftmp%2F..%2Fx.png", "asset path contains a . or .. component: /tmp/../x.png", false},
      {"dot segment", "/%2Ftmp%2F.%2Fx.png", "asset path contains a . or .. component: /tmp/./x.png", false},
      {"trailing dot-dot", "/%2Ftmp%2Fa.png%2F..", "asset path contains a . or .. component: /tmp/a.png/..", false},
      {"encoded NUL", "/%2Ftmp%2Fx.png%00.txt", "asset path contains a NUL byte", false},
      {"relative path", "/tmp%2Fx.png", "asset path is not absolute: tmp/x.png", false},
      {"unencoded path reads as relative", "/tmp/x.png", "asset path is not absolute: tmp/x.png", false},
      {"empty", "/", "asset path is not absolute: ", false},
      {"double encoding is decoded once", "/%2Ftmp%2F%252e%252e%2Fx.png", "/tmp/%2e%2e/x.png", true},
      {"double-encoded slash stays a name", "/%252Fetc%252Fx.png", "asset path is not absolute: %2Fetc%2Fx.png", false},
      {"broken escape", "/%2Ftmp%2Fx%zz.png", "invalid percent-encoding in asset path", false},
      {"cut escape", "/%2Ftmp%2Fx.png%2", "invalid percent-encoding in asset path", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Called without a scope argument. Under that scope only lowercase or all-uppercase png, jpg,
    // jpeg and webp names pass, as the mixed-case row shows.
    auto resolved = app::resolve_asset_request(r.request);
    // ASSERT ends the whole test on the first wrong outcome, so the dereferences below never touch
    // the wrong alternative. The streamed text shows what came back.
    ASSERT_EQ(resolved.has_value(), r.allowed) << (resolved ? resolved->string() : resolved.error());
    if (r.allowed) {
      EXPECT_EQ(resolved->string(), r.expected);
    } else {
      EXPECT_EQ(resolved.error(), r.expected);
    }
  }
}

// With an empty allow list nothing can match, so every request is refused with the ordinary
// out-of-scope text rather than allowed.
TEST(asset_scope, an_empty_scope_refuses_everything) {
  auto resolved = app::resolve_asset_request("/%2Ftmp%2Fx.png", std::span<const std::string>{});
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error(), "asset path is outside the allowed scope: /tmp/x.png");
}

// A request path as the page makes it: the absolute path percent-encoded as one component.
std::string request_for(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "/";
  for (unsigned char c : path) {
    // Only unreserved URI characters pass unchanged. The cast to unsigned char keeps isalnum
    // defined for bytes above 0x7F, which get encoded.
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Each half of the byte indexes the digit string. '/' is 0x2F, giving 2 and 15, so it
      // becomes %2F and the whole path stays one component.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

TEST(asset_scope, serves_a_file_only_when_what_it_names_is_a_file_in_scope) {
  app_test::temp_dir dir;
  // Canonical first, so expected paths compare equal to resolved ones even if the temporary folder
  // itself sits behind a link.
  const std::filesystem::path base = std::filesystem::canonical(dir.path());
  namespace fs = std::filesystem;
  app_test::write_file(base / "real.png", "p");
  app_test::write_file(base / "secret.txt", "s");
  // The links cover each way a .png name can lead elsewhere: to a text file, out to a system file,
  // relatively to a sibling, to nothing, and, through sub/up, back to the base folder.
  fs::create_symlink(base / "secret.txt", base / "to-text.png");
  fs::create_symlink("/etc/passwd", base / "to-passwd.png");
  fs::create_symlink("real.png", base / "to-real.png");
  fs::create_symlink(base / "gone.png", base / "dangling.png");
  fs::create_directory(base / "folder.png");
  // A FIFO named like an image; the rows expect it to be refused as not a readable file, like the
  // folder.
  ASSERT_EQ(::mkfifo((base / "fifo.png").c_str(), 0600), 0);
  fs::create_directory(base / "sub");
  fs::create_directory_symlink(base, base / "sub" / "up");

  // Scope is judged on the link's final target, and the message names that target. Only an
  // existing regular file passes. The .. row is refused from its text even though
  // base/sub/../real.png exists.
  const std::vector<row> rows = {
      {"a plain file", request_for((base / "real.png").string()), (base / "real.png").string(), true},
      {"a link to a file in scope serves the file", request_for((base / "to-real.png").string()),
       (base / "real.png").string(), true},
      {"through a linked folder", request_for((base / "sub" / "up" / "real.png").string()),
       (base / "real.png").string(), true},
      {"a link to a text file", request_for((base / "to-text.png").string()),
       "asset path is outside the allowed scope: " + (base / "secret.txt").string(), false},
      {"a link to /etc/passwd", request_for((base / "to-passwd.png").string()),
       "asset path is outside the allowed scope: /etc/passwd", false},
      {"a dangling link", request_for((base / "dangling.png").string()), "asset is not a readable file", false},
      {"a missing file", request_for((base / "missing.png").string()), "asset is not a readable file", false},
      {"a folder named like an image", request_for((base / "folder.png").string()), "asset is not a readable file",
       false},
      {"a FIFO named like an image", request_for((base / "fifo.png").string()), "asset is not a readable file", false},
      {"an encoded ..", request_for((base / "sub").string() + "/../real.png"),
       "asset path contains a . or .. component: " + (base / "sub").string() + "/../real.png", false},
  };
  // The real configuration's allow list, the same one the shell context passes with each asset
  // request.
  auto config = app::build_configuration();
  ASSERT_TRUE(config) << config.error();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto resolved = app::resolve_asset_file(r.request, config->security.asset_protocol.allow);
    ASSERT_EQ(resolved.has_value(), r.allowed) << (resolved ? resolved->string() : resolved.error());
    EXPECT_EQ(resolved ? resolved->string() : resolved.error(), r.expected);
  }
}

TEST(glob_pattern, matches_names_and_folders) {
  struct glob_row {
    std::string pattern, path;
    bool matches;
  };
  const std::vector<glob_row> rows = {
      {"*", "main", true},         {"*", "", true},
      {"*", "a/b", false},         {"main", "main", true},
      {"main", "Main", false},     {"m?in", "main", true},
      {"**/*.png", "/a.png", true}, {"**/*.png", "a.png", true},
      {"**/*.png", "/a/b/.png", true}, {"**/*.png", "/a/b/a.png.txt", false},
      {"**/*.png", "/a/b/a.PNG", false}, {"/tmp/**", "/tmp/a/b", true},
      {"/tmp/**/x", "/tmp/x", true}, {"/tmp/**/x", "/var/x", false},
      {"a*b*c", "axxbyyc", true},   {"a*b*c", "axxbyy", false},
  };
  for (const glob_row& r : rows) {
    SCOPED_TRACE(r.pattern + " on " + r.path);
    auto pattern = app::glob_pattern::compile(r.pattern);
    ASSERT_TRUE(pattern) << pattern.error();
    EXPECT_EQ(pattern->matches(r.path), r.matches);
  }
  // An empty pattern is refused. A ** joined to other characters in one segment is a compile error
  // rather than two stars.
  EXPECT_FALSE(app::glob_pattern::compile(""));
  auto bad = app::glob_pattern::compile("a**/x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid glob pattern a**/x: \"**\" must be a whole path segment");
}

}  // namespace
