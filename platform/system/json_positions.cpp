#include "platform/system/json_positions.hpp"

#include "platform/system/json_coder.hpp"

#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utf8proc.h>
#include <utility>

namespace platform::system {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Walks a JSON text once, with a stack of the containers open around it.
class Walker {
public:
  Walker(std::string_view text, std::size_t most, std::unordered_map<std::string, JsonSpan>& out)
      : text_(text), most_(most), out_(out) {}

  void run() {
    skipSpace();
    value("", std::nullopt);
  }

private:
  struct Frame {
    std::string pointer;
    std::size_t begin;
    std::optional<std::size_t> key;
    bool object;
    std::size_t index = 0;
  };

  // Values are read without recursion: the nesting a file may hold is not
  // the stack's to bound.
  void value(std::string pointer, std::optional<std::size_t> key) {
    std::vector<Frame> open;
    for (;;) {
      skipSpace();
      if (at_ >= text_.size()) return;
      const std::size_t begin = at_;
      const char c = text_[at_];
      if (c == '{' || c == '[') {
        // Each open container holds its pointer, as long as its depth: past
        // the deepest the decoder reads, that would grow with the square of
        // the nesting, and nothing there is pointed at.
        if (open.size() >= static_cast<std::size_t>(JSONDecoder::maxDepth)) return;
        ++at_;
        open.push_back(Frame{std::move(pointer), begin, key, c == '{'});
      } else {
        if (c == '"') {
          if (!readString(nullptr)) return;
        } else {
          while (at_ < text_.size() && !isSpace(text_[at_]) && text_[at_] != ',' && text_[at_] != '}' &&
                 text_[at_] != ']')
            ++at_;
          // Nothing where a value must be ("[}"): not JSON, and reading on
          // would find the same nothing for ever.
          if (at_ == begin) return;
        }
        keep(pointer, JsonSpan{begin, at_, key});
      }
      // After a value: close what ends here, then find the next value.
      for (;;) {
        if (open.empty()) return;
        Frame& f = open.back();
        skipSpace();
        if (at_ >= text_.size()) return;
        const char next = text_[at_];
        if (next == (f.object ? '}' : ']')) {
          ++at_;
          keep(f.pointer, JsonSpan{f.begin, at_, f.key});
          open.pop_back();
          continue;
        }
        if (next == ',') {
          ++at_;
          skipSpace();
        } else if (!isFirstAfterOpen(f)) {
          return; // not JSON: what was read so far stays
        }
        if (f.object) {
          skipSpace();
          if (at_ >= text_.size() || text_[at_] != '"') return;
          const std::size_t keyAt = at_;
          std::string name;
          if (!readString(&name)) return;
          skipSpace();
          if (at_ >= text_.size() || text_[at_] != ':') return;
          ++at_;
          pointer = f.pointer + "/" + jsonPointerStep(name);
          key = keyAt;
        } else {
          pointer = f.pointer + "/" + std::to_string(f.index++);
          key.reset();
        }
        break;
      }
    }
  }

  // Whether nothing but spacing lies between the container's opening and here.
  bool isFirstAfterOpen(const Frame& f) const {
    for (std::size_t i = f.begin + 1; i < at_; ++i) {
      if (!isSpace(text_[i])) return false;
    }
    return true;
  }

  void keep(const std::string& pointer, JsonSpan span) {
    if (out_.size() < most_) out_.insert_or_assign(pointer, span);
  }

  void skipSpace() {
    while (at_ < text_.size() && isSpace(text_[at_]))
      ++at_;
  }

  // A string from its opening quote; its text in `decoded` when asked.
  bool readString(std::string* decoded) {
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        if (decoded) *decoded += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      if (e != 'u') {
        if (decoded) {
          const char plain = e == 'n'   ? '\n'
                             : e == 't' ? '\t'
                             : e == 'r' ? '\r'
                             : e == 'b' ? '\b'
                             : e == 'f' ? '\f'
                                        : e;
          *decoded += plain;
        }
        continue;
      }
      long code = readHex();
      if (code < 0) return false;
      if (code >= 0xD800 && code <= 0xDBFF && at_ + 1 < text_.size() && text_[at_] == '\\' && text_[at_ + 1] == 'u') {
        at_ += 2;
        const long low = readHex();
        if (low < 0) return false;
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      }
      if (decoded) {
        utf8proc_uint8_t bytes[4];
        const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(code), bytes);
        decoded->append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
      }
    }
    return false;
  }

  long readHex() {
    if (at_ + 4 > text_.size()) return -1;
    long code = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = hexValue(text_[at_++]);
      if (v < 0) return -1;
      code = code * 16 + v;
    }
    return code;
  }

  std::string_view text_;
  std::size_t most_;
  std::unordered_map<std::string, JsonSpan>& out_;
  std::size_t at_ = 0;
};

} // namespace

JsonPositions JsonPositions::of(std::string_view text, std::size_t most) {
  JsonPositions positions;
  positions.text_ = text;
  Walker(text, most, positions.spans_).run();
  positions.lineStarts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') positions.lineStarts_.push_back(i + 1);
  }
  return positions;
}

const JsonSpan* JsonPositions::find(const std::string& pointer) const {
  const auto it = spans_.find(pointer);
  return it == spans_.end() ? nullptr : &it->second;
}

std::optional<std::string> JsonPositions::firstString(std::string_view value) const {
  const std::string* first = nullptr;
  std::size_t firstBegin = 0;
  for (const auto& [pointer, span] : spans_) {
    // A string written shorter than its quotes and its text cannot read as it.
    if (span.begin >= text_.size() || text_[span.begin] != '"' || span.end - span.begin < value.size() + 2 ||
        (first && span.begin >= firstBegin))
      continue;
    // Escapes read as what they stand for: "\u0025" is "%".
    const auto read = nlohmann::json::parse(text_.substr(span.begin, span.end - span.begin), nullptr, false);
    if (read.is_string() && read.get_ref<const std::string&>() == value) {
      first = &pointer;
      firstBegin = span.begin;
    }
  }
  return first ? std::optional(*first) : std::nullopt;
}

JsonPositions::LineColumn JsonPositions::lineColumn(std::size_t offset) const {
  std::size_t line = 0;
  for (std::size_t lo = 0, hi = lineStarts_.size(); lo < hi;) {
    const std::size_t mid = (lo + hi) / 2;
    if (lineStarts_[mid] <= offset) {
      line = mid;
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // A column counts characters, as editors do: continuation bytes are part
  // of the character before them.
  std::size_t column = 1;
  for (std::size_t i = lineStarts_[line]; i < offset && i < text_.size(); ++i) {
    if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
  }
  return {line + 1, column};
}

std::size_t jsonSentSize(std::string_view text) {
  std::size_t count = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
      ++count;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (!isSpace(c)) {
      ++count;
      inString = c == '"';
    }
  }
  return count;
}

std::string jsonPointerStep(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

} // namespace platform::system
