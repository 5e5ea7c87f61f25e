// The page's permissions: granted and refused command keys, and what the shell may open.
#include "app/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Each test starts from the authority the app builds; a failed build stops the test inside SetUp
// before m_authority is used.
class permissions_test : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = app::build_permission_authority();
    ASSERT_TRUE(built) << built.error();
    m_authority = std::move(*built);
  }
  app::permission_authority m_authority;
};

TEST_F(permissions_test, holds_the_granted_keys_in_key_order) {
  EXPECT_EQ(app::granted_command_keys().size(), 89u);
  // Each key in allowed must hold only local grants that name one window pattern "*" and no
  // webview pattern.
  EXPECT_EQ(m_authority.allowed.size(), 89u);
  EXPECT_TRUE(m_authority.denied.empty());
  std::size_t grants = 0;
  for (const auto& [key, list] : m_authority.allowed) {
    SCOPED_TRACE(key);
    grants += list.size();
    // Only the two event keys carry two grants each, which is why 89 keys hold 91 grants.
    EXPECT_EQ(list.size(), key == "plugin:event|emit" || key == "plugin:event|listen" ? 2u : 1u);
    for (const app::permission_grant& grant : list) {
      EXPECT_EQ(grant.context, app::execution_context::local);
      ASSERT_EQ(grant.windows.size(), 1u);
      EXPECT_EQ(grant.windows[0].text(), "*");
      EXPECT_TRUE(grant.webviews.empty());
    }
  }
  EXPECT_EQ(grants, 91u);
  EXPECT_TRUE(std::is_sorted(app::granted_command_keys().begin(), app::granted_command_keys().end()));
}

// The ten facility counts add up to 89, so every granted key falls under one of these prefixes.
TEST_F(permissions_test, counts_per_facility) {
  const std::vector<std::pair<std::string, std::size_t>> rows = {
      {"app", 7}, {"event", 4}, {"image", 5}, {"menu", 22}, {"path", 8}, {"resources", 1},
      {"shell", 1}, {"tray", 11}, {"webview", 4}, {"window", 26}};
  for (const auto& [facility, count] : rows) {
    SCOPED_TRACE(facility);
    const std::string prefix = "plugin:" + facility + "|";
    std::size_t n = 0;
    // The prefix ends in "|", so a facility counts only keys with exactly that name; rfind at 0
    // tests for a prefix.
    for (const std::string& key : app::granted_command_keys()) n += key.rfind(prefix, 0) == 0 ? 1 : 0;
    EXPECT_EQ(n, count);
  }
}

// Refusals tell an unknown key apart from a known key called by a page that is not local; the
// window "other" passes because every grant's window pattern is "*".
TEST_F(permissions_test, checks_calls_of_the_page) {
  struct row {
    std::string key, window;
    bool local;
    std::string error;  // empty: allowed
  };
  const std::vector<row> rows = {
      {"plugin:event|listen", "main", true, ""},
      {"plugin:event|unlisten", "main", true, ""},
      {"plugin:event|emit", "main", true, ""},
      {"plugin:shell|open", "main", true, ""},
      {"plugin:window|title", "main", true, ""},
      {"plugin:window|inner_size", "main", true, ""},
      {"plugin:app|version", "main", true, ""},
      {"plugin:event|listen", "other", true, ""},
      {"plugin:dialog|open", "main", true, "plugin:dialog|open not allowed. Command not found"},
      {"plugin:fs|read_file", "main", true, "plugin:fs|read_file not allowed. Command not found"},
      {"plugin:window|set_title", "main", true, "plugin:window|set_title not allowed. Command not found"},
      {"plugin:shell|execute", "main", true, "plugin:shell|execute not allowed. Command not found"},
      {"plugin:window|close", "main", true, "plugin:window|close not allowed. Command not found"},
      {"plugin:event|listen", "main", false, "plugin:event|listen not allowed from a remote page"},
      {"select_files", "main", true, "select_files not allowed. Command not found"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.key + " in " + r.window);
    auto checked = app::check_permission(m_authority, r.key, r.window, r.local);
    if (r.error.empty()) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), r.error);
    }
  }
}

// In a hand-built authority, a grant whose only window pattern is "settings" admits that window
// alone, and a matching entry in denied then overrides the allowed one, with its own message.
TEST_F(permissions_test, a_grant_limited_to_other_windows_refuses) {
  auto pattern = app::glob_pattern::compile("settings");
  ASSERT_TRUE(pattern);
  app::permission_authority authority;
  app::permission_grant grant;
  grant.windows.push_back(*pattern);
  authority.allowed["plugin:window|title"].push_back(grant);
  auto checked = app::check_permission(authority, "plugin:window|title", "main", true);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "plugin:window|title not allowed on window main");
  EXPECT_TRUE(app::check_permission(authority, "plugin:window|title", "settings", true));
  authority.denied["plugin:window|title"].push_back(grant);
  auto denied = app::check_permission(authority, "plugin:window|title", "settings", true);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), "plugin:window|title denied on window settings");
}

TEST(open_target, only_mail_phone_and_web_addresses) {
  struct row {
    std::string target;
    bool allowed;
  };
  // The table expects non-ASCII letters such as Japanese ones to count as word characters after
  // the scheme.
  const std::vector<row> rows = {
      {"https://example.org", true},
      {"http://example.org/path?q=1", true},
      {"https://ab", true},
      {"mailto:someone@example.org", true},
      {"tel:0123456789", true},
      {"https://日本語.jp/", true},
      {"https://a", false},
      {"https://", false},
      {"http:/x", false},
      {"HTTPS://example.org", false},
      {"C:\\x", false},
      {"/tmp", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"ftp://example.org", false},
      {" https://example.org", false},
      {"", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.target);
    auto checked = app::check_open_target(r.target);
    EXPECT_EQ(checked.has_value(), r.allowed);
    // The error text is compared only when the target was refused as expected, so a wrong outcome
    // never leads to reading error() from a value.
    if (!r.allowed && !checked) {
      EXPECT_EQ(checked.error(),
                "Refused to open " + r.target + ": it does not match ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+");
    }
  }
}

}  // namespace
