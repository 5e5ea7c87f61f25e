#pragma once
// Unicode helpers over ICU: lower-case mapping, White_Space trimming and the quoted-text form
// used in error texts and debug lines.
#include <string>
#include <string_view>

namespace platform {

// Full Unicode lower-case mapping of UTF-8 text.
std::string to_lower(std::string_view utf8);

bool is_white_space(char32_t code_point);
// Removes White_Space characters from both ends.
std::string_view trim_white_space(std::string_view utf8);

// The text between double quotes: backslash, quote, \t \r \n \0 escaped; unprintable characters
// and Grapheme_Extend marks written as \u{hex}; everything else as itself.
std::string quoted_text(std::string_view utf8);

}  // namespace platform
