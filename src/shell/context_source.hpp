#pragma once
// What the shell needs of the application context: the window, the page's assets and policy, the
// asset-protocol scope, the page's permissions and the window icon. Start-up adapts the context to it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace shell {

struct window_options {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 800, height = 600;
  double min_width = 0, min_height = 0;
  bool resizable = true;
};

struct served_page {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;
};

class context_source {
 public:
  virtual ~context_source() = default;
  virtual const window_options& window() const = 0;
  virtual std::string identifier() const = 0;
  virtual std::string product_name() const = 0;
  virtual std::string version() const = 0;
  // A request to app://localhost/<path>, the path still percent-encoded.
  virtual served_page serve_page(std::string_view encoded_path) const = 0;
  // A request to asset://localhost/<path>: the local file to serve, or the refusal text.
  virtual result<std::filesystem::path> resolve_asset(std::string_view encoded_path) const = 0;
  // A call of a shell facility ("plugin:event|listen") from a window; refusal text when not granted.
  virtual result<> check_permission(std::string_view command_key, std::string_view window_label,
                                    bool from_local_page) const = 0;
  // A target of the shell's open command; refusal text when it does not match the allowed pattern.
  virtual result<> check_open_target(std::string_view target) const = 0;
  // 256 x 256 RGBA, rows from the top.
  virtual std::span<const std::uint8_t> window_icon_rgba() const = 0;
};

}  // namespace shell
