#pragma once
// The nine task commands. Each takes the call over, reads its own arguments first and answers once.
#include <memory>

#include <asio/awaitable.hpp>

#include "shell/shell.hpp"

namespace commands {

using task = asio::awaitable<void>;
using app_ptr = std::shared_ptr<shell::app_handle>;

task start_upscaling(shell::invoke_call call, app_ptr app);
task start_batch_upscaling(shell::invoke_call call, app_ptr app);
task select_files(shell::invoke_call call, app_ptr app);
task select_folder_images(shell::invoke_call call, app_ptr app);
task select_output_folder(shell::invoke_call call, app_ptr app);
task select_parent_folder(shell::invoke_call call, app_ptr app);
task get_file_info(shell::invoke_call call, app_ptr app);
task scan_folders_recursive(shell::invoke_call call, app_ptr app);
task open_folder(shell::invoke_call call, app_ptr app);

}  // namespace commands
