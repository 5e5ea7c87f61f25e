/*
 * Runs the application in one GTK window holding a WebKit view. run() registers the app and asset
 * schemes, a script message handler with replies, a navigation policy, the window and
 * drag-and-drop, then loads the page and blocks in gtk_main until the window is destroyed. Each
 * page message enters on_message and becomes an invoke_call. dispatch sends "plugin:" commands to
 * handle_facility and all others to the builder's handler, and answers return through
 * bridge_responder on the GTK thread. Events travel toward the page through emit, which queues a
 * script firing a DOM event.
 */
#include "shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "shell/gtk/g_object_ptr.hpp"
#include "shell/gtk/gtk_dialog.hpp"
#include "shell/gtk/main_thread.hpp"

namespace shell::gtk {
namespace detail {

// The name under which the page posts messages. run() registers the handler and builds the signal
// detail from this one constant, so the two always match.
constexpr const char* bridge_name = "vodevaz";
constexpr const char* page_origin = "app://localhost/";

// The shell's own window events, as the page's client names them.
constexpr const char* drag_entered_event = "shell://drag-entered";
constexpr const char* drag_left_event = "shell://drag-left";
constexpr const char* files_dropped_event = "shell://files-dropped";

// Writes the text as one compact JSON string literal without escaping non-ASCII. Invalid UTF-8 is
// replaced rather than thrown on.
std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Answers one bridge message; the reply is finished on the GTK thread whatever thread answers.
class bridge_responder final : public call_responder {
 public:
  // Takes its own references to the reply and the JS context, because an answer may come after
  // this signal handler has returned and from another thread.
  bridge_responder(WebKitScriptMessageReply* reply, JSCContext* context)
      : m_reply(webkit_script_message_reply_ref(reply)), m_context(g_object_ptr<JSCContext>::ref(context)) {}
  // The last reference is dropped through run_on_main too. Each pending resolve or reject holds
  // its own reference, so the order of these closures does not matter.
  ~bridge_responder() override {
    WebKitScriptMessageReply* reply = m_reply;
    run_on_main([reply] { webkit_script_message_reply_unref(reply); });
  }
  // The JSON is handed over as a JS string, not a parsed value. The extra reply reference taken
  // here is released inside the closure after the value is returned.
  void resolve_json(std::string json_text) override {
    auto context = m_context;
    WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(m_reply);
    run_on_main([reply, context, text = std::move(json_text)] {
      // Sent as text: the page parses it, so object keys keep their order.
      JSCValue* value = jsc_value_new_string(context.get(), text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
    });
  }
  void reject(std::string message) override {
    WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(m_reply);
    run_on_main([reply, text = std::move(message)] {
      webkit_script_message_reply_return_error_message(reply, text.c_str());
      webkit_script_message_reply_unref(reply);
    });
  }

 private:
  WebKitScriptMessageReply* m_reply;
  g_object_ptr<JSCContext> m_context;
};

// The extension is lower-cased first, so "photo.JPG" maps to image/jpeg. Any other extension is
// served as application/octet-stream.
std::string mime_of_image(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  return "application/octet-stream";
}

bool is_localhost(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* scheme = webkit_uri_scheme_request_get_scheme(request);
  std::string prefix = std::string(scheme) + "://localhost/";
  return uri && std::string_view(uri).starts_with(prefix);
}

void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The bridge between page and application. Queued closures hold it through shared_from_this, while
// GTK signal handlers and scheme handlers receive it as a raw pointer.
class gtk_app final : public app_handle, public std::enable_shared_from_this<gtk_app> {
 public:
  // The pool has at least 4 threads: a 2-core machine gets 4 and a 16-core machine gets 16.
  // hardware_concurrency reporting 0 also gives 4.
  gtk_app(builder b, std::unique_ptr<context_source> context, run_options options)
      : m_builder(std::move(b)),
        m_context(std::move(context)),
        m_options(options),
        m_pool(std::make_unique<asio::thread_pool>(std::max(4u, std::thread::hardware_concurrency()))) {}

  // The pool is stopped first, so queued jobs that have not started are dropped. When this runs
  // outside the pool, returning lets the unique_ptr destroy the pool, which joins its threads.
  ~gtk_app() override {
    m_pool->stop();
    // A task may hold the last reference; a pool cannot be joined from one of its own threads.
    if (!m_pool->get_executor().running_in_this_thread()) return;
    // The pool is released so the unique_ptr does not join it from inside itself; a new thread
    // joins it and then deletes it.
    asio::thread_pool* pool = m_pool.release();
    try {
      std::thread([pool] {
        pool->join();
        delete pool;
      }).detach();
    } catch (...) {
      // No thread to join it from: the stopped pool is left to the end of the process.
    }
  }

  // The script fires a CustomEvent whose detail holds the event name and the payload, both as JSON
  // strings, so the page receives the payload as JSON text. Success means only that the script was
  // queued: if the view is gone by then, nothing is sent.
  result<> emit(std::string_view event, std::string json_payload) override {
    if (!is_valid_event_name(event)) return fail("invalid event name: " + std::string(event));
    std::string script = "window.dispatchEvent(new CustomEvent(\"vodevaz:event\",{detail:{event:" +
                         json_string(event) + ",payload:" + json_string(json_payload) + "}}));";
    auto self = shared_from_this();
    run_on_main([self, script = std::move(script)] {
      if (!self->m_view) return;
      webkit_web_view_evaluate_javascript(self->m_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    });
    return {};
  }

  dialog_plugin& dialog() override { return m_dialog; }
  asio::any_io_executor executor() override { return m_pool->get_executor(); }

  result<> run();

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data);
  void dispatch(invoke_call& call);
  void handle_facility(invoke_call& call);
  void deliver_drop(std::vector<std::string> paths);
  bool page_is_local() const;

  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer data);
  static void on_asset_scheme(WebKitURISchemeRequest* request, gpointer data);
  void connect_drag_and_drop();

  builder m_builder;
  std::unique_ptr<context_source> m_context;
  run_options m_options;
  std::unique_ptr<asio::thread_pool> m_pool;
  gtk_dialog_plugin m_dialog;
  // These are null before run() builds them, m_view after the window is destroyed and m_window
  // after gtk_main returns. Code that uses them checks first.
  GtkWidget* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
  // This is atomic because listen may be answered on any thread that runs the bridge.
  std::atomic<std::int64_t> m_next_listener{1};
  // Both flags are touched only by GTK drag signals and the timeout they start, all on the GTK
  // thread.
  bool m_drag_inside = false;
  bool m_drop_pending = false;
};

// This is false before the first load and after the view is gone. It tells check_permission
// whether the caller is the embedded page.
bool gtk_app::page_is_local() const {
  const char* uri = m_view ? webkit_web_view_get_uri(m_view) : nullptr;
  return uri && std::string_view(uri).starts_with(page_origin);
}

gboolean gtk_app::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
  auto* self = static_cast<gtk_app*>(data);
  // The responder is made first, so every way out below, including an exception, still answers the
  // page.
  auto responder = std::make_shared<bridge_responder>(reply, jsc_value_get_context(value));
  try {
    if (!jsc_value_is_object(value)) {
      responder->reject("invalid bridge message");
      return TRUE;
    }
    g_object_ptr<JSCValue> cmd(jsc_value_object_get_property(value, "cmd"));
    g_object_ptr<JSCValue> args(jsc_value_object_get_property(value, "args"));
    std::string name;
    if (cmd && jsc_value_is_string(cmd.get())) {
      char* text = jsc_value_to_string(cmd.get());
      name = text;
      g_free(text);
    }
    // args may be a JSON string, which is parsed. Absent, undefined or null args give an empty
    // object. Any other JS value leaves the empty object and sets raw. For example, args
    // "{\"a\":1}" gives {"a":1}.
    nlohmann::json parsed = nlohmann::json::object();
    bool raw = false;
    if (args && jsc_value_is_string(args.get())) {
      char* text = jsc_value_to_string(args.get());
      // With exceptions off, malformed text yields a discarded value, which is caught on the next
      // lines.
      parsed = nlohmann::json::parse(text, nullptr, false);
      g_free(text);
      if (parsed.is_discarded()) {
        responder->reject("invalid JSON in the arguments of command " + name);
        return TRUE;
      }
    } else if (args && !jsc_value_is_undefined(args.get()) && !jsc_value_is_null(args.get())) {
      raw = true;
    }
    invoke_call call(std::move(name), std::move(parsed), responder, raw);
    self->dispatch(call);
  } catch (const std::exception& e) {
    responder->reject(std::string("internal error: ") + e.what());
  }
  // TRUE tells WebKit the reply is being handled, even when the answer is still to come.
  return TRUE;
}

void gtk_app::dispatch(invoke_call& call) {
  if (call.command().starts_with("plugin:")) return handle_facility(call);
  // The handler gets a shared app handle so work it starts later can keep the app alive. If it
  // neither takes the call nor answers it, the page gets the not-found text.
  auto self = std::static_pointer_cast<app_handle>(shared_from_this());
  bool taken = m_builder.handler()(call, self);
  if (!taken && !call.answered()) call.reject(not_found_text(call.command()));
}

void gtk_app::handle_facility(invoke_call& call) {
  const std::string& key = call.command();
  const auto& label = m_context->window().label;
  // The test-only drop is checked before permissions. Without --automation it looks like an
  // unknown command.
  if (key == "plugin:automation|drop") {
    if (!m_options.automation) return call.reject(not_found_text(key));
    std::vector<std::string> paths;
    // A missing paths array gives an empty drop, and non-string entries are skipped.
    if (call.args().contains("paths") && call.args()["paths"].is_array())
      for (const auto& p : call.args()["paths"])
        if (p.is_string()) paths.push_back(p.get<std::string>());
    deliver_drop(std::move(paths));
    return call.resolve_null();
  }
  // Every other facility needs the context's grant for this command, window label and page
  // locality.
  if (auto allowed = m_context->check_permission(key, label, page_is_local()); !allowed)
    return call.reject(allowed.error());

  const auto& args = call.args();
  // Only string values count, so for example {"event": 5} gives nullopt.
  auto text_arg = [&](const char* name) -> std::optional<std::string> {
    if (args.is_object() && args.contains(name) && args[name].is_string()) return args[name].get<std::string>();
    return std::nullopt;
  };

  if (key == "plugin:event|listen") {
    auto event = text_arg("event");
    if (!event || !is_valid_event_name(*event)) return call.reject("invalid event name");
    // No listener registry is kept here: the reply is just the next number from a counter starting
    // at 1. Because of that, unlisten below only acknowledges.
    return call.resolve_json(std::to_string(m_next_listener++));
  }
  if (key == "plugin:event|unlisten") return call.resolve_null();
  if (key == "plugin:event|emit" || key == "plugin:event|emit_to") {
    auto event = text_arg("event");
    if (!event) return call.reject("invalid event name");
    // The payload is re-serialized to JSON text, or "null" when absent. emit_to takes the same
    // path as emit.
    std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
    if (auto sent = emit(*event, std::move(payload)); !sent) return call.reject(sent.error());
    return call.resolve_null();
  }
  if (key == "plugin:shell|open") {
    auto target = text_arg("path");
    if (!target) return call.reject("invalid args `path` for command `open`: missing or not a string");
    if (auto ok = m_context->check_open_target(*target); !ok) return call.reject(ok.error());
    // xdg-open runs detached, so success means it started, not that the target opened.
    if (auto started = platform::spawn_detached("xdg-open", {*target}); !started) return call.reject(started.error());
    return call.resolve_null();
  }
  if (key == "plugin:app|name") return call.resolve_json(json_string(m_context->product_name()));
  if (key == "plugin:app|version") return call.resolve_json(json_string(m_context->version()));
  if (key == "plugin:app|identifier") return call.resolve_json(json_string(m_context->identifier()));

  // Window queries are served only while the window exists; otherwise they fall through to
  // not-found.
  if (key.starts_with("plugin:window|") && m_window) {
    std::string query = key.substr(std::string_view("plugin:window|").size());
    GdkWindow* gdk = gtk_widget_get_window(m_window);
    // A window not yet realized has no GdkWindow, so every state flag reads false.
    GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    int w = 0, h = 0, x = 0, y = 0;
    if (query == "title") return call.resolve_json(json_string(gtk_window_get_title(GTK_WINDOW(m_window))));
    if (query == "inner_size" || query == "outer_size") {
      // The sizes are logical sizes times the scale factor: 800 x 600 at scale 2 gives 1600 x
      // 1200. Inner and outer give the same numbers, and positions are not scaled.
      gtk_window_get_size(GTK_WINDOW(m_window), &w, &h);
      int scale = gtk_widget_get_scale_factor(m_window);
      return call.resolve_json("{\"width\":" + std::to_string(w * scale) + ",\"height\":" + std::to_string(h * scale) +
                               "}");
    }
    if (query == "inner_position" || query == "outer_position") {
      gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
      return call.resolve_json("{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}");
    }
    // The ".0" makes the page see a float-like number, so scale 2 gives 2.0.
    if (query == "scale_factor") return call.resolve_json(std::to_string(gtk_widget_get_scale_factor(m_window)) + ".0");
    if (query == "is_maximized") return call.resolve_json(flag(state & GDK_WINDOW_STATE_MAXIMIZED));
    if (query == "is_minimized") return call.resolve_json(flag(state & GDK_WINDOW_STATE_ICONIFIED));
    if (query == "is_fullscreen") return call.resolve_json(flag(state & GDK_WINDOW_STATE_FULLSCREEN));
    if (query == "is_focused") return call.resolve_json(flag(gtk_window_is_active(GTK_WINDOW(m_window))));
    if (query == "is_visible") return call.resolve_json(flag(gtk_widget_get_visible(m_window)));
    if (query == "is_resizable") return call.resolve_json(flag(gtk_window_get_resizable(GTK_WINDOW(m_window))));
    if (query == "is_decorated") return call.resolve_json(flag(gtk_window_get_decorated(GTK_WINDOW(m_window))));
    // These properties have fixed answers here; they are not read from the window.
    if (query == "is_closable" || query == "is_minimizable" || query == "is_maximizable" || query == "is_enabled")
      return call.resolve_json("true");
    if (query == "is_always_on_top") return call.resolve_json("false");
  }
  // Granted, but not a facility this shell offers.
  call.reject(not_found_text(key));
}

void gtk_app::deliver_drop(std::vector<std::string> paths) {
  // The payload is {"paths":[...]}, with invalid UTF-8 replaced. The emit result is ignored
  // because the event name is a fixed constant.
  nlohmann::json payload = {{"paths", paths}};
  (void)emit(files_dropped_event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void gtk_app::on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<gtk_app*>(data);
  if (!is_localhost(request)) return finish_error(request, G_IO_ERROR_NOT_FOUND, "unknown host");
  const char* path = webkit_uri_scheme_request_get_path(request);
  // The path is passed on still percent-encoded, and any status other than 200 is reported as not
  // found.
  served_page page = self->m_context->serve_page(path ? path : "");
  if (page.status != 200) return finish_error(request, G_IO_ERROR_NOT_FOUND, "not found");
  auto size = static_cast<gint64>(page.body.size());
  // g_bytes_new copies the body, so the stream does not depend on page outliving this call.
  GBytes* bytes = g_bytes_new(page.body.data(), page.body.size());
  g_object_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  g_object_ptr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), page.content_type.c_str());
  // A header set is attached even without a policy, so every response carries explicit headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (page.content_security_policy)
    soup_message_headers_append(headers, "Content-Security-Policy", page.content_security_policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void gtk_app::on_asset_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<gtk_app*>(data);
  if (!is_localhost(request)) return finish_error(request, G_IO_ERROR_PERMISSION_DENIED, "asset: unknown host");
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto file = self->m_context->resolve_asset(path ? path : "");
  // Refusals from resolve_asset are permission errors. A file that cannot be opened is reported
  // below as not found, with GLib's message.
  if (!file) return finish_error(request, G_IO_ERROR_PERMISSION_DENIED, file.error());
  g_object_ptr<GFile> gfile(g_file_new_for_path(file->c_str()));
  GError* error = nullptr;
  g_object_ptr<GFileInputStream> stream(g_file_read(gfile.get(), nullptr, &error));
  if (!stream) {
    std::string message = error ? error->message : "cannot read file";
    if (error) g_error_free(error);
    return finish_error(request, G_IO_ERROR_NOT_FOUND, message);
  }
  std::error_code ec;
  // When the size cannot be read, -1 is passed, which leaves the length unknown and still serves
  // the stream.
  auto size = static_cast<gint64>(std::filesystem::file_size(*file, ec));
  webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream.get()), ec ? -1 : size,
                                   mime_of_image(*file).c_str());
}

// Drag state runs motion, then leave, then drop, then data received. Motion reports an entry once
// per drag, a leave is reported only if no drop follows within 50 ms, and the data handler reports
// the dropped paths and resets both flags.
void gtk_app::connect_drag_and_drop() {
  // The window, not the view, takes drops, so the view never navigates to a dropped file.
  gtk_drag_dest_unset(GTK_WIDGET(m_view));
  static GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  // With no default behaviour, the handlers below must call gdk_drag_status, gtk_drag_get_data and
  // gtk_drag_finish themselves. Only URI lists are accepted, as copies.
  gtk_drag_dest_set(m_window, GtkDestDefaults(0), targets, 1, GDK_ACTION_COPY);
  g_signal_connect(m_window, "drag-motion",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* ctx, gint, gint, guint time, gpointer data) -> gboolean {
                     auto* self = static_cast<gtk_app*>(data);
                     if (!self->m_drag_inside) {
                       self->m_drag_inside = true;
                       (void)self->emit(drag_entered_event, "null");
                     }
                     // The status is answered on every motion; without it the source would treat
                     // the drop as refused.
                     gdk_drag_status(ctx, GDK_ACTION_COPY, time);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(m_window, "drag-leave", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, guint, gpointer data) {
                     auto* self = static_cast<gtk_app*>(data);
                     // GTK sends a leave right before a drop; only a leave without a drop is reported,
                     // so the report waits a moment to see whether a drop follows.
                     if (!self->m_drag_inside) return;
                     // For example, a leave followed within a few milliseconds by a drop finds
                     // m_drop_pending set, so no drag-left is sent. A leave with no drop emits
                     // drag-left after 50 ms.
                     g_timeout_add(50, +[](gpointer d) -> gboolean {
                       auto* app = static_cast<gtk_app*>(d);
                       if (app->m_drag_inside && !app->m_drop_pending) {
                         app->m_drag_inside = false;
                         (void)app->emit(drag_left_event, "null");
                       }
                       return G_SOURCE_REMOVE;
                     }, self);
                   }),
                   this);
  g_signal_connect(m_window, "drag-drop",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* ctx, gint, gint, guint time, gpointer data) -> gboolean {
                     auto* self = static_cast<gtk_app*>(data);
                     // The flag is raised before the data is requested, so a pending leave timer
                     // sees the drop even if the data arrives later.
                     self->m_drop_pending = true;
                     gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(m_window, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* selection, guint,
                                  guint time, gpointer data) {
                     auto* self = static_cast<gtk_app*>(data);
                     std::vector<std::string> paths;
                     if (gchar** uris = gtk_selection_data_get_uris(selection)) {
                       for (gchar** u = uris; *u; ++u) {
                         // URIs that are not local files fail conversion and are skipped. Paths
                         // are turned into text with U+FFFD for invalid bytes.
                         if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
                           paths.push_back(platform::path_text(path));
                           g_free(path);
                         }
                       }
                       g_strfreev(uris);
                     }
                     // The drop is reported as a success and the source is not asked to delete
                     // anything. Both flags are cleared before the event goes out.
                     gtk_drag_finish(ctx, TRUE, FALSE, time);
                     self->m_drag_inside = false;
                     self->m_drop_pending = false;
                     self->deliver_drop(std::move(paths));
                   }),
                   this);
}

result<> gtk_app::run() {
  // This fails when no display can be opened, before any widget is created.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");

  const auto& win = m_context->window();
  // Website data and cache live in the data and cache folders under
  // g_get_user_data_dir()/<identifier>, kept apart for each application identifier.
  std::string base = std::string(g_get_user_data_dir()) + "/" + m_context->identifier();
  g_object_ptr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", (base + "/data").c_str(), "base-cache-directory", (base + "/cache").c_str(), nullptr));
  g_object_ptr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data_manager.get()));

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  // Both schemes count as secure and CORS-enabled, so the page from app can load from asset.
  for (const char* scheme : {"app", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context.get(), "app", &gtk_app::on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(context.get(), "asset", &gtk_app::on_asset_scheme, this, nullptr);

  g_object_ptr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // The signal detail must be the same name registered on the next statement, or messages would
  // reach no handler.
  g_signal_connect(content.get(), (std::string("script-message-with-reply-received::") + bridge_name).c_str(),
                   G_CALLBACK(&gtk_app::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), bridge_name, nullptr);
  if (m_options.automation) {
    // This runs at document start in the top frame only, before any page script, so the page can
    // detect automation mode on its first run.
    WebKitUserScript* script = webkit_user_script_new("window.__VODEVAZ_AUTOMATION__ = true;",
                                                      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }

  g_object_ptr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), TRUE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);

  // WebDriver sessions get the product name and a fixed version. create-web-view returns the
  // existing view, so tests drive the real window.
  if (m_options.automation) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    g_signal_connect(context.get(), "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       auto* self = static_cast<gtk_app*>(data);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, self->m_context->product_name().c_str());
                       webkit_application_info_set_version(info, 1, 0, 0);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                          return static_cast<gtk_app*>(d)->m_view;
                                        }),
                                        self);
                     }),
                     this);
  }

  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                                        content.get(), "settings", settings.get(), "is-controlled-by-automation",
                                        m_options.automation ? TRUE : FALSE, nullptr));

  // Only the embedded page is ever shown in the view.
  g_signal_connect(m_view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) -> gboolean {
                     // Responses keep WebKit's default handling. Navigation actions to the page
                     // origin are used, and all others, including requests for new windows, are
                     // ignored.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                     WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
                         std::string_view(uri).starts_with(page_origin))
                       webkit_policy_decision_use(decision);
                     else
                       webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   nullptr);

  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(m_window), win.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(m_window), static_cast<int>(win.width), static_cast<int>(win.height));
  // A zero minimum sets no real limit.
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(win.min_width);
  hints.min_height = static_cast<int>(win.min_height);
  gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(m_window), win.resizable);
  auto icon = m_context->window_icon_rgba();
  // The icon is used only at exactly 262144 bytes (256 * 256 * 4). The pixbuf borrows those bytes
  // without copying them.
  if (icon.size() == 256u * 256u * 4u) {
    g_object_ptr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 256, 256, 256 * 4,
                                                            nullptr, nullptr));
    gtk_window_set_icon(GTK_WINDOW(m_window), pixbuf.get());
  }
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
  // Clearing m_view makes queued emit scripts skip, and quitting the loop lets run() return.
  g_signal_connect(m_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<gtk_app*>(data);
                     self->m_view = nullptr;
                     gtk_main_quit();
                   }),
                   this);
  // A script-initiated close destroys the window, which then goes through the destroy handler
  // above.
  g_signal_connect(m_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* self = static_cast<gtk_app*>(data);
                     if (self->m_window) gtk_widget_destroy(self->m_window);
                   }),
                   this);
  connect_drag_and_drop();

  // Loading comes last, so the first request already finds the schemes, bridge and policy in
  // place.
  webkit_web_view_load_uri(m_view, (std::string(page_origin) + win.url).c_str());
  gtk_widget_show_all(m_window);
  gtk_main();
  // After the loop ends, window queries fall through to not-found.
  m_window = nullptr;
  return {};
}

}  // namespace detail

result<> run(builder app_builder, std::unique_ptr<context_source> context, run_options options) {
  // gtk_app must be owned by a shared_ptr because emit and dispatch call shared_from_this. This
  // reference keeps it alive for the whole of run(), and pending closures may hold it longer.
  auto app = std::make_shared<detail::gtk_app>(std::move(app_builder), std::move(context), options);
  return app->run();
}

}  // namespace shell::gtk
