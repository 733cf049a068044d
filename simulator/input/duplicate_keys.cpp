#include "simulator/input/duplicate_keys.hpp"

#include "simulator/findings/codes.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/presentation.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace simulator {

namespace {

using SaxJson = nlohmann::json; // the parser is only watched: key order does not matter

// Walks the document once, keeping for each open container its path step
// and, for objects, the keys seen so far.
class KeyWatcher final : public nlohmann::json_sax<SaxJson> {
public:
  explicit KeyWatcher(Diagnostics& out) : out_(out) {}

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool key(string_t& key) override {
    Level& level = levels_.back();
    level.pending = key;
    if (!level.keys.insert(key).second && level.reported.insert(key).second) {
      std::vector<std::string> path = pathHere();
      path.push_back(key);
      out_.push_back(Diagnostic{code("payload.duplicateKey"),
                                keyPath(path),
                                std::nullopt,
                                quoteText(key) + " is written twice in one object; only the last is read",
                                {{"key", key}}});
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
  struct Level {
    bool object = false;
    std::size_t index = 0; // in an array: the next element's index
    std::string pending;   // in an object: the key whose value comes next
    std::set<std::string> keys;
    std::set<std::string> reported;
  };

  std::vector<std::string> pathHere() const {
    std::vector<std::string> path;
    for (std::size_t i = 0; i + 1 < levels_.size(); ++i) {
      const Level& l = levels_[i];
      path.push_back(l.object ? l.pending : std::to_string(l.index));
    }
    return path;
  }

  // A value done: an array moves on to its next element.
  bool value() {
    if (!levels_.empty() && !levels_.back().object) ++levels_.back().index;
    return true;
  }
  bool open(bool object) {
    levels_.push_back(Level{object, 0, {}, {}, {}});
    return true;
  }
  bool close() {
    levels_.pop_back();
    return value();
  }

  Diagnostics& out_;
  std::vector<Level> levels_;
};

} // namespace

Diagnostics duplicateKeys(std::string_view json) {
  Diagnostics out;
  KeyWatcher watcher(out);
  // The input was already parsed once, within the same limits; this pass only
  // watches keys. A parse error ends it quietly.
  try {
    SaxJson::sax_parse(json.begin(), json.end(), &watcher);
  } catch (const std::exception&) {
  }
  return out;
}

} // namespace simulator
