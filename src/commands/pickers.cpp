/*
 * Runs the four picker commands. Each opens a native dialog whose callback writes a dialog_answer
 * into a DialogAnswerSlot held through shared_ptr, while the coroutine looks at that slot on a
 * picker_clock until the answer leaves Waiting or PICKER_TIMEOUT_MS has passed. The slot's mutex
 * guards the only state that the callback and the command share. A time-out rejects the call. A
 * dismissal resolves with an empty JSON string for the two folder-path commands and with an empty
 * list for the two listing commands. The two-argument overloads plug in the steady clock, so tests
 * can drive the time-out through the three-argument ones.
 */
#include "commands/pickers.hpp"

#include <exception>
#include <string>
#include <utility>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/listings.hpp"
#include "platform/path_text.hpp"

namespace commands {

// Returns a copy taken under the lock, so the command never sees an answer that the callback
// thread has only half written.
dialog_answer DialogAnswerSlot::load() const {
  std::lock_guard lock(m_mutex);
  return m_answer;
}

void DialogAnswerSlot::store(dialog_answer answer) {
  std::lock_guard lock(m_mutex);
  m_answer = std::move(answer);
}

// A null slot is ignored. A present list counts as Chosen even when it is empty, and select_files
// then resolves an empty list; nullopt means the dialog was dismissed.
void on_files_chosen(std::shared_ptr<DialogAnswerSlot> slot, std::optional<std::vector<shell::dialog_entry>> entries) {
  if (!slot) return;
  dialog_answer answer;
  if (entries) {
    answer.state = dialog_state::Chosen;
    answer.entries = std::move(*entries);
  } else {
    answer.state = dialog_state::Dismissed;
  }
  slot->store(std::move(answer));
}

// The same mapping for a folder pick: the entry, if there is one, becomes the only element of
// entries.
void on_folder_chosen(std::shared_ptr<DialogAnswerSlot> slot, std::optional<shell::dialog_entry> entry) {
  if (!slot) return;
  dialog_answer answer;
  if (entry) {
    answer.state = dialog_state::Chosen;
    answer.entries.push_back(std::move(*entry));
  } else {
    answer.state = dialog_state::Dismissed;
  }
  slot->store(std::move(answer));
}

namespace detail {
namespace {

class steady_clock_impl final : public picker_clock {
 public:
  // The value is time since the steady clock's epoch; only the difference between two calls is
  // ever used.
  std::chrono::steady_clock::duration now() override { return std::chrono::steady_clock::now().time_since_epoch(); }
  asio::awaitable<void> sleep(std::chrono::milliseconds duration) override {
    // The timer runs on the coroutine's own executor, so the wait suspends the task instead of
    // blocking a thread.
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
  }
};

enum class pick_kind { files, folder };

// Opens the dialog and waits for its answer on the clock; nullopt when time ran out. The callback
// holds its own reference to the slot, so an answer arriving after the time-out lands harmlessly.
asio::awaitable<std::optional<dialog_answer>> pick_and_wait(shell::app_handle& app, picker_clock& clock,
                                                            pick_kind kind) {
  // Made before the dialog opens, and each callback captures its own copy, so the slot outlives
  // this coroutine if the answer comes late.
  auto slot = std::make_shared<DialogAnswerSlot>();
  shell::dialog_request request;
  if (kind == pick_kind::files) {
    // Only the files pick gets a filter; the folder pick sends the request as it is.
    request.filters.push_back({"Images", {"png", "jpg", "jpeg", "webp"}});
    app.dialog().pick_files(std::move(request),
                            [held = slot](std::optional<std::vector<shell::dialog_entry>> entries) mutable {
                              on_files_chosen(std::move(held), std::move(entries));
                            });
  } else {
    app.dialog().pick_folder(std::move(request), [held = slot](std::optional<shell::dialog_entry> entry) mutable {
      on_folder_chosen(std::move(held), std::move(entry));
    });
  }
  // Start is read after the dialog call returns, so the time-out counts from then and not from the
  // start of the command.
  const auto start = clock.now();

  // The first look comes after 100 ms and each later one after a further 50 ms, which gives
  // roughly 6000 looks before a 300 000 ms time-out.
  co_await clock.sleep(PICKER_FIRST_LOOK);
  for (;;) {
    // Time is tested before each look, so an answer that lands after the last look in time is not used.
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
    // The test is strictly greater, so at exactly 300 000 ms elapsed the slot is still looked at
    // once more.
    if (elapsed > PICKER_TIMEOUT_MS) co_return std::nullopt;
    // The copy is taken so that no lock is held across the sleep that follows.
    dialog_answer copy = slot->load();
    if (copy.state != dialog_state::Waiting) co_return copy;
    co_await clock.sleep(PICKER_LOOK_INTERVAL);
  }
}

std::string json_text(const std::string& text) {
  // Serializes the text as one JSON string with non-ASCII characters kept as UTF-8; invalid UTF-8
  // bytes are replaced instead of raising an error.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The folder of a folder pick, or the rejection text.
result<std::filesystem::path> chosen_folder(const dialog_answer& answer) {
  // A Chosen answer with no entry, or whose first entry has no path, is rejected with
  // INVALID_PATH_TEXT.
  if (answer.entries.empty() || !answer.entries.front().path) return fail(INVALID_PATH_TEXT);
  return *answer.entries.front().path;
}

// select_output_folder and select_parent_folder are the same command under two names.
task select_folder_path(shell::invoke_call call, app_ptr app, std::shared_ptr<picker_clock> clock) {
  try {
    auto answer = co_await pick_and_wait(*app, *clock, pick_kind::folder);
    if (!answer) {
      call.reject(FOLDER_TIMEOUT_TEXT);
      co_return;
    }
    if (answer->state == dialog_state::Dismissed) {
      // A dismissal is not an error: the page receives an empty JSON string.
      call.resolve_json(json_text(""));
      co_return;
    }
    auto folder = chosen_folder(*answer);
    if (!folder) {
      call.reject(std::move(folder.error()));
      co_return;
    }
    call.resolve_json(json_text(platform::path_text(*folder)));
  } catch (const std::exception& e) {
    call.reject(e.what());
  }
}

}  // namespace
}  // namespace detail

// Each call makes a fresh clock object, so no clock state is shared between commands.
std::shared_ptr<picker_clock> steady_picker_clock() { return std::make_shared<detail::steady_clock_impl>(); }

task select_files(shell::invoke_call call, app_ptr app, std::shared_ptr<picker_clock> clock) {
  try {
    auto answer = co_await detail::pick_and_wait(*app, *clock, detail::pick_kind::files);
    if (!answer) {
      call.reject(FILES_TIMEOUT_TEXT);
      co_return;
    }
    std::vector<FileInfo> files;
    if (answer->state == dialog_state::Chosen) {
      // Kept in the dialog's order and not filtered again: no image or size test here.
      for (const auto& entry : answer->entries) {
        // One entry without a path rejects the whole pick, and none of the entries read so far are
        // sent.
        if (!entry.path) {
          call.reject(INVALID_PATH_TEXT);
          co_return;
        }
        files.push_back(build_file_info(*entry.path, platform::path_text(*entry.path)));
      }
    }
    call.resolve_json(serialize_file_infos(files));
  } catch (const std::exception& e) {
    call.reject(e.what());
  }
}

task select_folder_images(shell::invoke_call call, app_ptr app, std::shared_ptr<picker_clock> clock) {
  try {
    auto answer = co_await detail::pick_and_wait(*app, *clock, detail::pick_kind::folder);
    if (!answer) {
      call.reject(FOLDER_TIMEOUT_TEXT);
      co_return;
    }
    std::vector<FileInfo> files;
    if (answer->state == dialog_state::Chosen) {
      auto folder = detail::chosen_folder(*answer);
      if (!folder) {
        call.reject(std::move(folder.error()));
        co_return;
      }
      // Lists only the chosen folder's own images, then orders them by name because the listing
      // comes back unsorted.
      files = list_folder_images(*folder);
      sort_by_name(files);
    }
    call.resolve_json(serialize_file_infos(files));
  } catch (const std::exception& e) {
    call.reject(e.what());
  }
}

task select_output_folder(shell::invoke_call call, app_ptr app, std::shared_ptr<picker_clock> clock) {
  // The call, app and clock are moved into the shared body; this wrapper only gives the command
  // its own name.
  co_await detail::select_folder_path(std::move(call), std::move(app), std::move(clock));
}

task select_parent_folder(shell::invoke_call call, app_ptr app, std::shared_ptr<picker_clock> clock) {
  co_await detail::select_folder_path(std::move(call), std::move(app), std::move(clock));
}

task select_files(shell::invoke_call call, app_ptr app) {
  // Each two-argument overload passes a new steady clock to its three-argument form.
  co_await select_files(std::move(call), std::move(app), steady_picker_clock());
}

task select_folder_images(shell::invoke_call call, app_ptr app) {
  co_await select_folder_images(std::move(call), std::move(app), steady_picker_clock());
}

task select_output_folder(shell::invoke_call call, app_ptr app) {
  co_await select_output_folder(std::move(call), std::move(app), steady_picker_clock());
}

task select_parent_folder(shell::invoke_call call, app_ptr app) {
  co_await select_parent_folder(std::move(call), std::move(app), steady_picker_clock());
}

}  // namespace commands
