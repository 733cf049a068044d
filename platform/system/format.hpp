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

// Whole seconds as a clock reads them: "m:ss", or "h:mm:ss" from an hour on
// when hours are shown, hours never wrapped; anything below zero reads "0:00".
std::string clockString(std::int64_t seconds, bool showsHours = true);

} // namespace platform::system
