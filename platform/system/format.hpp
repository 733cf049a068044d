#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform::system {

// printf-style formatting of signed 64-bit integers: "%d", "%0Nd", "%Nd" and
// "%%". Every argument is an int64_t, so the width of each value is never
// mismatched with its conversion as in C's varargs. Missing arguments format
// as 0; a conversion other than these is copied through as it stands.
std::string formatIntegers(std::string_view format, std::initializer_list<std::int64_t> arguments);

} // namespace platform::system
