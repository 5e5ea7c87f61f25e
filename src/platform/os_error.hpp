#pragma once
// Operating-system error texts in the system's one form: the message, " (os error ", the number, ")".
#include <string>
#include <system_error>

namespace platform {

std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

}  // namespace platform
