/*
 * Checks that commands::handle_invoke gives each known command name to its command, leaves any
 * other name unhandled for the shell, returns before a picker command finishes, and rejects a
 * bytes payload. The dispatch helper wraps a call around a fresh recording_responder. It returns
 * the handled flag together with that responder, so a test can wait for the single answer. Picker
 * commands block on the fake dialog plugin. Their tests wait for its request count to grow and
 * then answer the dialog with no selection.
 */
#include "commands/dispatcher.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/job_state.hpp"
#include "support/test_support.hpp"

namespace {

using namespace std::chrono_literals;

// What one dispatch gives back: whether handle_invoke claimed the call, and the responder that
// collects its answer.
struct dispatch_result {
  bool handled = false;
  std::shared_ptr<test_support::recording_responder> responder;
};

dispatch_result dispatch(const std::string& name, const nlohmann::json& args,
                         const std::shared_ptr<test_support::fake_app>& app) {
  auto responder = std::make_shared<test_support::recording_responder>();
  shell::invoke_call call(name, args, responder);
  // handle_invoke takes the shell::app_handle base, so the fake app is passed through this
  // converted shared pointer.
  std::shared_ptr<shell::app_handle> handle = app;
  bool handled = commands::handle_invoke(call, handle);
  return {handled, responder};
}

// Dismisses the next picker dialog once the command has opened it.
void dismiss_next_dialog(test_support::fake_app& app, bool files, std::size_t already) {
  // Polls up to 2000 times at 5 ms, about 10 seconds, until the plugin has recorded more requests
  // than `already`. Counting from the earlier total lets a loop tell this command's dialog from
  // dialogs opened before it.
  for (int i = 0; i < 2000 && app.fake_dialog_plugin().requests().size() <= already; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_GT(app.fake_dialog_plugin().requests().size(), already) << "no dialog was opened";
  // A nullopt answer stands for a dismissed dialog; the table expects "[]" from the files picker
  // and "\"\"" from the folder pickers.
  if (files) {
    app.fake_dialog_plugin().answer_files_after(0ms, std::nullopt);
  } else {
    app.fake_dialog_plugin().answer_folder_after(0ms, std::nullopt);
  }
}

// One table row: `resolved` is whether the answer succeeds, `expected` is its exact text, and
// `picker` says which dialog to dismiss.
struct command_case {
  std::string name;
  nlohmann::json args;
  bool resolved;
  std::string expected;
  int picker = 0;  // 1: files dialog, 2: folder dialog
};

// Builds the text for an absent required key, e.g. missing("path", "open_folder") gives "invalid
// args `path` for command `open_folder`: command open_folder missing required key path".
std::string missing(const std::string& key, const std::string& command) {
  return "invalid args `" + key + "` for command `" + command + "`: command " + command + " missing required key " + key;
}

// One row per command. cancel_upscaling still resolves with an extra key, so unknown args are
// ignored; commands that need args reject an empty object with the missing-key text.
std::vector<command_case> command_cases() {
  const auto empty = nlohmann::json::object();
  return {
      {"is_directory", {{"path", "/"}}, true, "true"},
      {"get_image_dimensions", {{"path", "/nonexistent-vz/a.png"}}, false, "No such file or directory (os error 2)"},
      {"pause_upscaling", empty, true, "null"},
      {"resume_upscaling", empty, true, "null"},
      {"cancel_upscaling", {{"extra", 1}}, true, "null"},
      {"get_max_file_size", empty, true, "52428800"},
      {"is_free_version", empty, true, "true"},
      {"start_upscaling", empty, false, missing("options", "start_upscaling")},
      {"start_batch_upscaling", empty, false, missing("options", "start_batch_upscaling")},
      {"get_file_info", empty, false, missing("paths", "get_file_info")},
      {"scan_folders_recursive", empty, false, missing("parentPath", "scan_folders_recursive")},
      {"open_folder", empty, false, missing("path", "open_folder")},
      {"select_files", empty, true, "[]", 1},
      {"select_folder_images", empty, true, "[]", 2},
      {"select_output_folder", empty, true, "\"\"", 2},
      {"select_parent_folder", empty, true, "\"\"", 2},
  };
}

TEST(handle_invoke, every_name_reaches_its_command) {
  // Clears the shared processing flag so these answers do not depend on tests run earlier.
  commands::set_processing(false);
  auto app = std::make_shared<test_support::fake_app>(4);
  const auto cases = command_cases();
  // Pins the row count, so a dropped row fails here instead of going unchecked.
  ASSERT_EQ(cases.size(), 16u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The dialog count is taken before dispatching, so dismiss_next_dialog waits for this
    // command's own dialog.
    std::size_t dialogs = app->fake_dialog_plugin().requests().size();
    auto got = dispatch(c.name, c.args, app);
    EXPECT_TRUE(got.handled);
    if (c.picker != 0) dismiss_next_dialog(*app, c.picker == 1, dialogs);
    auto answer = got.responder->wait(30s);
    ASSERT_TRUE(answer.has_value()) << "no answer";
    EXPECT_EQ(answer->resolved, c.resolved) << answer->text;
    EXPECT_EQ(answer->text, c.expected);
    // After the first answer the test waits 20 ms and checks the count is still 1, which catches a
    // command that answers twice.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(got.responder->answer_count(), 1);
  }
  // None of the sixteen calls may have emitted an app event.
  EXPECT_TRUE(app->events().empty());
}

// Matching is exact and byte for byte: a case change, a space or tab or newline, a cut or extended
// name, a hyphen, camelCase or an empty name all go unclaimed.
TEST(handle_invoke, near_misses_are_left_to_the_shell) {
  auto app = std::make_shared<test_support::fake_app>(1);
  const std::vector<std::string> names = {
      "Is_directory", "IS_FREE_VERSION", " is_directory", "is_directory ", "is_director", "start_upscale",
      "start_upscaling\n", "get_max_file_size\t", "", "start-upscaling", "selectFiles", "open",
  };
  for (const auto& name : names) {
    SCOPED_TRACE("[" + name + "]");
    auto got = dispatch(name, nlohmann::json::object(), app);
    EXPECT_FALSE(got.handled);
    std::this_thread::sleep_for(5ms);
    // An unclaimed call must not be answered by the dispatcher, even after a short wait.
    EXPECT_EQ(got.responder->answer_count(), 0);
  }
  // The shell then rejects the call with its own text; the empty name shows two blanks.
  EXPECT_EQ(shell::not_found_text(""), "Command  not found");
  EXPECT_EQ(shell::not_found_text("start_upscale"), "Command start_upscale not found");
}

TEST(handle_invoke, embedded_nul_does_not_match) {
  auto app = std::make_shared<test_support::fake_app>(1);
  // The string holds 16 bytes, the name plus a NUL, so a match that compares length and bytes
  // rejects it.
  auto got = dispatch(std::string("is_free_version\0", 16), nlohmann::json::object(), app);
  EXPECT_FALSE(got.handled);
}

TEST(handle_invoke, task_returns_before_the_work_is_done) {
  // A picker waits for its dialog: handle_invoke must hand it over and return at once.
  auto app = std::make_shared<test_support::fake_app>(2);
  auto got = dispatch("select_output_folder", nlohmann::json::object(), app);
  EXPECT_TRUE(got.handled);
  // Checked right after handle_invoke returns and before the dialog is answered, so zero answers
  // shows that the work runs after the return.
  EXPECT_EQ(got.responder->answer_count(), 0);
  dismiss_next_dialog(*app, false, 0);
  auto answer = got.responder->wait(30s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->text, "\"\"");
}

TEST(handle_invoke, raw_bytes_rejected_with_the_bytes_cause) {
  auto app = std::make_shared<test_support::fake_app>(1);
  auto responder = std::make_shared<test_support::recording_responder>();
  // The final true marks the call as carrying a bytes payload; the rejection names `path`, the key
  // is_directory needs.
  shell::invoke_call call("is_directory", nlohmann::json::object(), responder, true);
  std::shared_ptr<shell::app_handle> handle = app;
  EXPECT_TRUE(commands::handle_invoke(call, handle));
  auto answer = responder->wait(1s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->resolved);
  EXPECT_EQ(answer->text,
            "invalid args `path` for command `is_directory`: command is_directory expected a value for key path but the "
            "IPC call used a bytes payload");
}

}  // namespace
