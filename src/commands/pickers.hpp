#pragma once
// The four picker commands: a non-blocking dialog pick whose one late answer lands in a shared
// slot, which the command looks at on the runtime's timer until it is filled or time runs out.
// The clock is a parameter so that the five-minute time-out can be driven without waiting.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "commands/task_commands.hpp"
#include "shell/shell.hpp"

namespace commands {

enum class dialog_state { Waiting, Dismissed, Chosen };

// What the dialog answered: for a multi-file pick every chosen entry in the dialog's order, for
// a folder pick exactly one.
struct dialog_answer {
  dialog_state state = dialog_state::Waiting;
  std::vector<shell::dialog_entry> entries;
};

// Shared by one command call and its dialog callback; written once by the callback, read by the command.
class DialogAnswerSlot {
 public:
  dialog_answer load() const;
  void store(dialog_answer answer);

 private:
  mutable std::mutex m_mutex;
  dialog_answer m_answer;
};

void on_files_chosen(std::shared_ptr<DialogAnswerSlot> slot, std::optional<std::vector<shell::dialog_entry>> entries);
void on_folder_chosen(std::shared_ptr<DialogAnswerSlot> slot, std::optional<shell::dialog_entry> entry);

// Monotonic time and the sleeps between looks at the slot.
class picker_clock {
 public:
  virtual ~picker_clock() = default;
  virtual std::chrono::steady_clock::duration now() = 0;
  virtual asio::awaitable<void> sleep(std::chrono::milliseconds duration) = 0;
};

// steady_clock and asio::steady_timer on the task's executor.
std::shared_ptr<picker_clock> steady_picker_clock();

inline constexpr std::chrono::milliseconds PICKER_FIRST_LOOK{100};
inline constexpr std::chrono::milliseconds PICKER_LOOK_INTERVAL{50};
inline constexpr std::int64_t PICKER_TIMEOUT_MS = 300'000;

inline constexpr const char* FILES_TIMEOUT_TEXT = "ファイル選択ダイアログがタイムアウトしました";
inline constexpr const char* FOLDER_TIMEOUT_TEXT = "フォルダ選択ダイアログがタイムアウトしました";
inline constexpr const char* INVALID_PATH_TEXT = "Invalid path";

// The commands with an explicit clock; the declarations in task_commands.hpp use the steady one.
task select_files(shell::invoke_call call, app_ptr app, std::shared_ptr<picker_clock> clock);
task select_folder_images(shell::invoke_call call, app_ptr app, std::shared_ptr<picker_clock> clock);
task select_output_folder(shell::invoke_call call, app_ptr app, std::shared_ptr<picker_clock> clock);
task select_parent_folder(shell::invoke_call call, app_ptr app, std::shared_ptr<picker_clock> clock);

}  // namespace commands
