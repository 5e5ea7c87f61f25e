/*
 * Adapts the application context to the shell's context_source interface. A private class owns the
 * context and copies the first configured window into the shell's window options once, at
 * construction. It forwards every page, asset, permission and open-target query to the app
 * functions, passing the matching parts of the context. make_shell_context is the only way to get
 * an instance, and it hands the caller sole ownership.
 */
#include "shell_context.hpp"

#include "app/asset_scope.hpp"
#include "app/permissions.hpp"

namespace {

class app_shell_context final : public shell::context_source {
 public:
  explicit app_shell_context(app::app_context context) : m_context(std::move(context)) {
    // at(0) throws std::out_of_range when the configuration lists no window, so construction fails
    // instead of reading past the end. Any later windows never reach the shell.
    const auto& win = m_context.config.windows.at(0);
    m_window.label = win.label;
    m_window.url = win.url;
    m_window.title = win.title;
    m_window.width = win.width;
    m_window.height = win.height;
    // Minimum sizes are optional in the configuration, and an unset one becomes 0 here.
    m_window.min_width = win.min_width.value_or(0);
    m_window.min_height = win.min_height.value_or(0);
    m_window.resizable = win.resizable;
  }
  const shell::window_options& window() const override { return m_window; }
  std::string identifier() const override { return m_context.config.identity.identifier; }
  std::string product_name() const override { return m_context.config.identity.product_name; }
  std::string version() const override { return m_context.config.identity.version; }
  shell::served_page serve_page(std::string_view encoded_path) const override {
    app::served_page page = app::serve_app_path(m_context, encoded_path);
    // The body is copied byte for byte into a std::string, because the shell's page type holds
    // text. Status, content type and policy pass through unchanged.
    return {page.status, page.content_type, std::string(page.body.begin(), page.body.end()),
            page.content_security_policy};
  }
  result<std::filesystem::path> resolve_asset(std::string_view encoded_path) const override {
    // The scope is the configured asset-protocol allow list, the same list the asset tests resolve
    // against.
    return app::resolve_asset_file(encoded_path, m_context.config.security.asset_protocol.allow);
  }
  result<> check_permission(std::string_view key, std::string_view label, bool local) const override {
    return app::check_permission(m_context.permissions, key, label, local);
  }
  result<> check_open_target(std::string_view target) const override { return app::check_open_target(target); }
  std::span<const std::uint8_t> window_icon_rgba() const override { return m_context.default_window_icon; }

 private:
  app::app_context m_context;
  shell::window_options m_window;
};

}  // namespace

std::unique_ptr<shell::context_source> make_shell_context(app::app_context context) {
  return std::make_unique<app_shell_context>(std::move(context));
}
