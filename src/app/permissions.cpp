/*
 * Builds the page's permission table and checks calls against it. Every command name in the
 * per-facility arrays becomes a key "plugin:<facility>|<command>"; the keys are sorted once, and
 * each gets a local-page grant on windows matching "*", with the keys in granted_twice getting
 * two. check_permission consults the denied map first, then the allowed grants, and picks the
 * refusal text by whether any grant's window matched. check_open_target tests the shell's open
 * target against open_target_pattern, compiled once with PCRE2 and kept for the rest of the
 * process.
 */
#include "app/permissions.hpp"

// Must come before the include: it selects the 8-bit code-unit API that the unsuffixed pcre2_*
// names resolve to.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <memory>

namespace app {
namespace detail {

// The default sets of the nine shell facilities plus the shell plugin's open.
constexpr std::string_view app_commands[] = {"bundle_type",      "identifier", "name",         "register_listener",
                                             "remove_listener", "version",    "shell_version"};
constexpr std::string_view event_commands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view image_commands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view menu_commands[] = {
    "append",      "create_default",   "get",          "insert",  "is_checked",      "is_enabled",
    "items",       "new",              "popup",        "prepend", "remove",          "remove_at",
    "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
    "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text"};
constexpr std::string_view path_commands[] = {"basename",  "dirname", "extname", "is_absolute",
                                              "join",      "normalize", "resolve", "resolve_directory"};
constexpr std::string_view resources_commands[] = {"close"};
constexpr std::string_view shell_commands[] = {"open"};
constexpr std::string_view tray_commands[] = {"get_by_id",     "new",          "remove_by_id",
                                              "set_icon",      "set_icon_as_template", "set_menu",
                                              "set_show_menu_on_left_click", "set_temp_dir_path", "set_title",
                                              "set_tooltip",   "set_visible"};
constexpr std::string_view webview_commands[] = {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                                                 "webview_size"};
constexpr std::string_view window_commands[] = {
    "available_monitors", "current_monitor", "cursor_position",  "get_all_windows", "inner_position",
    "inner_size",         "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
    "is_enabled",         "is_focused",      "is_fullscreen",    "is_maximizable",  "is_maximized",
    "is_minimizable",     "is_minimized",    "is_resizable",     "is_visible",      "monitor_from_point",
    "outer_position",     "outer_size",      "primary_monitor",  "scale_factor",    "theme",
    "title"};

// Pointer plus count, so that command arrays of different lengths can sit in one array of
// facilities.
struct facility {
  std::string_view name;
  const std::string_view* commands;
  std::size_t count;
};

// N is deduced from the array reference, so the count always equals the array's real length.
template <std::size_t N>
constexpr facility make_facility(std::string_view name, const std::string_view (&commands)[N]) {
  return {name, commands, N};
}

constexpr facility facilities[] = {
    make_facility("app", app_commands),         make_facility("event", event_commands),
    make_facility("image", image_commands),     make_facility("menu", menu_commands),
    make_facility("path", path_commands),       make_facility("resources", resources_commands),
    make_facility("shell", shell_commands),     make_facility("tray", tray_commands),
    make_facility("webview", webview_commands), make_facility("window", window_commands),
};

// Granted by two of the page's permission sets, hence two identical grants.
constexpr std::string_view granted_twice[] = {"plugin:event|emit", "plugin:event|listen"};

// Only copied into authority.catalogue; check_permission never reads it.
constexpr std::string_view catalogue_groups[] = {
    "core:default", "core:app",   "core:event", "core:image", "core:menu", "core:path",  "core:resources",
    "core:tray",    "core:webview", "core:window", "dialog",  "fs",        "shell"};

std::vector<std::string> build_key_list() {
  std::vector<std::string> keys;
  for (const facility& f : facilities) {
    for (std::size_t i = 0; i < f.count; ++i) {
      keys.push_back("plugin:" + std::string(f.name) + "|" + std::string(f.commands[i]));
    }
  }
  // Plain byte order of whole keys, so every "plugin:app|..." key comes before any
  // "plugin:event|...".
  std::sort(keys.begin(), keys.end());
  return keys;
}

struct code_deleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct match_data_deleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// The static is initialised once even under concurrent first calls; a compile failure is kept too,
// so later calls return the same error without compiling again. The returned pointer borrows from
// that static and stays valid until the program ends.
result<const pcre2_code*> open_target_regex() {
  static const auto compiled = []() -> result<std::unique_ptr<pcre2_code, code_deleter>> {
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    // PCRE2_UTF with PCRE2_UCP makes \w the Unicode word class; the length is passed, so the
    // pattern needs no terminating NUL.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(open_target_pattern.data()),
                                     open_target_pattern.size(), PCRE2_UTF | PCRE2_UCP, &error_code, &error_offset,
                                     nullptr);
    if (code == nullptr) {
      PCRE2_UCHAR buffer[256];
      // The message is written NUL-terminated, truncated to fit the buffer.
      pcre2_get_error_message(error_code, buffer, sizeof buffer);
      return fail("invalid open pattern: " + std::string(reinterpret_cast<const char*>(buffer)));
    }
    return std::unique_ptr<pcre2_code, code_deleter>(code);
  }();
  if (!compiled) return fail(compiled.error());
  return compiled->get();
}

}  // namespace detail

const std::vector<std::string>& granted_command_keys() {
  // Built on first use and shared by every later caller.
  static const std::vector<std::string> keys = detail::build_key_list();
  return keys;
}

result<permission_authority> build_permission_authority() {
  permission_authority authority;
  for (std::string_view group : detail::catalogue_groups) authority.catalogue.emplace_back(group);
  for (const std::string& key : granted_command_keys()) {
    std::size_t grants = 1;
    for (std::string_view twice : detail::granted_twice) {
      if (key == twice) grants = 2;
    }
    for (std::size_t i = 0; i < grants; ++i) {
      // A single "*" segment matches any label without a "/", including the empty one; a label
      // such as "a/b" splits into two segments and matches no grant.
      auto window = glob_pattern::compile("*");
      if (!window) return fail("invalid window pattern for " + key + ": " + window.error());
      permission_grant grant;
      grant.context = execution_context::local;
      grant.windows.push_back(std::move(*window));
      // operator[] creates the key's grant list on its first grant.
      authority.allowed[key].push_back(std::move(grant));
    }
  }
  return authority;
}

result<> check_permission(const permission_authority& authority, std::string_view command_key,
                          std::string_view window_label, bool from_local_page) {
  const std::string key(command_key);
  // A matching deny wins regardless of any allow or of where the page comes from; the lookup by
  // string_view works because the maps compare with std::less<>.
  if (auto denied = authority.denied.find(command_key); denied != authority.denied.end()) {
    for (const permission_grant& grant : denied->second) {
      for (const glob_pattern& window : grant.windows) {
        if (window.matches(window_label)) return fail(key + " denied on window " + std::string(window_label));
      }
    }
  }
  auto found = authority.allowed.find(command_key);
  if (found == authority.allowed.end()) return fail(key + " not allowed. Command not found");
  bool window_matched = false;
  for (const permission_grant& grant : found->second) {
    bool on_window = false;
    for (const glob_pattern& window : grant.windows) {
      if (window.matches(window_label)) on_window = true;
    }
    if (!on_window) continue;
    window_matched = true;
    // A grant applies only when its context equals the page's origin, so a local grant refuses a
    // remote page. Example: a remote page on window "main" with only local grants gets "not
    // allowed from a remote page".
    if ((grant.context == execution_context::local) == from_local_page) return {};
  }
  // Reached only after every grant was tried; the window refusal is chosen when no grant's windows
  // matched at all.
  if (!window_matched) return fail(key + " not allowed on window " + std::string(window_label));
  return fail(key + " not allowed from a remote page");
}

result<> check_open_target(std::string_view target) {
  auto regex = detail::open_target_regex();
  if (!regex) return fail(regex.error());
  std::unique_ptr<pcre2_match_data, detail::match_data_deleter> match(
      pcre2_match_data_create_from_pattern(*regex, nullptr));
  if (!match) return fail("out of memory while checking the open target");
  // An empty view may hold a null pointer; an empty literal gives the matcher a real address.
  const char* subject = target.empty() ? "" : target.data();
  int rc = pcre2_match(*regex, reinterpret_cast<PCRE2_SPTR>(subject), target.size(), 0, 0, match.get(), nullptr);
  if (rc >= 0) return {};
  return fail("Refused to open " + std::string(target) + ": it does not match " + std::string(open_target_pattern));
}

}  // namespace app
