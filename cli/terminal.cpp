#include "cli/terminal.hpp"

#include "platform/system/unicode.hpp"

#include <algorithm>
#include <cstddef>
#include <streambuf>

namespace cli {

namespace {

// How many bytes at the end of `text` begin a UTF-8 character that is not
// finished yet, and may be finished by the next write.
std::size_t unfinishedTail(const std::string& text) {
  const std::size_t look = std::min<std::size_t>(3, text.size());
  for (std::size_t back = 1; back <= look; ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue; // a continuation: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// Past this, pending bytes go on even without a line end.
constexpr std::size_t pendingLimit = 1 << 16;

} // namespace

DisplayFilter::~DisplayFilter() { pass(true); }

bool DisplayFilter::pass(bool all) {
  std::size_t upto = pending_.size();
  if (!all) upto -= unfinishedTail(pending_);
  if (upto == 0) return !failed_;
  const std::string shown =
      platform::system::unicode::escapedForDisplay(std::string_view(pending_).substr(0, upto), true);
  pending_.erase(0, upto);
  if (target_ == nullptr || target_->sputn(shown.data(), static_cast<std::streamsize>(shown.size())) !=
                                static_cast<std::streamsize>(shown.size())) {
    failed_ = true;
  }
  return !failed_;
}

DisplayFilter::int_type DisplayFilter::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_ += traits_type::to_char_type(c);
  if (c == '\n' || pending_.size() >= pendingLimit) {
    if (!pass(false)) return traits_type::eof();
  }
  return c;
}

std::streamsize DisplayFilter::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<std::size_t>(n));
  if (pending_.find('\n') != std::string::npos || pending_.size() >= pendingLimit) {
    if (!pass(false)) return 0;
  }
  return n;
}

int DisplayFilter::sync() {
  if (!pass(false)) return -1;
  return target_ != nullptr && target_->pubsync() == 0 ? 0 : -1;
}

std::string quotedName(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    switch (c) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    default: out += c;
    }
  }
  return out + "\"";
}

std::string shownName(std::string_view name) {
  return name.find_first_of("\n\r\t\"\\") == std::string_view::npos ? std::string(name) : quotedName(name);
}

} // namespace cli
