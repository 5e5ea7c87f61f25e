#pragma once
// A value or the system's error text. Errors never cross a module edge as exceptions.
#include <string>
#include <utility>

#include <tl/expected.hpp>

template <typename T = void>
using result = tl::expected<T, std::string>;

inline tl::unexpected<std::string> fail(std::string message) { return tl::unexpected<std::string>(std::move(message)); }
