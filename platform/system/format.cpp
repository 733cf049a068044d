#include "platform/system/format.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>

namespace platform::system {

namespace {

// A width this large is a mistake in the format; capping it keeps a typo from
// asking for gigabytes of padding.
constexpr std::size_t maxWidth = 4096;

void appendInteger(std::string& out, std::int64_t value, std::size_t width, bool zeroPad) {
  char digits[24];
  // to_chars handles INT64_MIN, whose magnitude no int64 can hold.
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  std::string_view text(digits, static_cast<std::size_t>(result.ptr - digits));
  const std::size_t padding = width > text.size() ? width - text.size() : 0;
  if (zeroPad) {
    // printf's "%05d" of -42 is "-0042": the zeros go after the sign.
    if (!text.empty() && text[0] == '-') {
      out += '-';
      text.remove_prefix(1);
    }
    out.append(padding, '0');
  } else {
    out.append(padding, ' ');
  }
  out += text;
}

} // namespace

std::string formatIntegers(std::string_view format, std::initializer_list<std::int64_t> arguments) {
  std::string out;
  out.reserve(format.size() + 8 * arguments.size());
  auto next = arguments.begin();
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    std::size_t j = i + 1;
    bool zeroPad = false;
    if (j < format.size() && format[j] == '0') {
      zeroPad = true;
      ++j;
    }
    std::size_t width = 0;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
      width = std::min(maxWidth, width * 10 + static_cast<std::size_t>(format[j] - '0'));
      ++j;
    }
    if (j < format.size() && format[j] == 'd') {
      const std::int64_t value = next != arguments.end() ? *next++ : 0;
      appendInteger(out, value, width, zeroPad);
      i = j + 1;
    } else {
      // Not one of ours: the text stays as written and takes no argument.
      out.append(format.substr(i, j - i));
      i = j;
    }
  }
  return out;
}

std::string clockString(std::int64_t seconds, bool showsHours) {
  const std::int64_t s = seconds > 0 ? seconds : 0;
  if (showsHours && s >= 3600) return formatIntegers("%d:%02d:%02d", {s / 3600, (s % 3600) / 60, s % 60});
  return formatIntegers("%d:%02d", {s / 60, s % 60});
}

} // namespace platform::system
