#pragma once
// The page's permissions: which shell-facility and plugin commands the page may call, from which
// windows, and which targets the shell may open. The program's own commands are not checked here.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/glob.hpp"
#include "platform/result.hpp"

namespace app {

enum class execution_context { local, remote };

struct permission_grant {
  execution_context context = execution_context::local;
  std::vector<glob_pattern> windows;
  std::vector<std::string> webviews;
};

struct permission_authority {
  std::map<std::string, std::vector<permission_grant>, std::less<>> allowed;  // ordered by key
  std::map<std::string, std::vector<permission_grant>, std::less<>> denied;
  std::vector<std::string> catalogue;  // known permission groups; none is granted at run time
};

// The 89 granted command keys ("plugin:<facility>|<command>") in key order. "plugin:event|emit" and
// "plugin:event|listen" hold two identical grants each in the authority.
const std::vector<std::string>& granted_command_keys();

// Compiles every window pattern; fails only if one does not compile.
result<permission_authority> build_permission_authority();

// Refusal: "<key> not allowed. Command not found", or "<key> not allowed on window <label>" /
// "<key> not allowed from a remote page" when a grant exists but does not cover the call.
result<> check_permission(const permission_authority& authority, std::string_view command_key,
                          std::string_view window_label, bool from_local_page);

// The shell's open command: the target must match ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ with
// \w the Unicode word class. Refusal: "Refused to open <target>: it does not match <pattern>".
result<> check_open_target(std::string_view target);
inline constexpr std::string_view open_target_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

}  // namespace app
