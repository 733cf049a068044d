#include "cli/options.hpp"

#include <cstddef>
#include <sstream>
#include <type_traits>

namespace cli {

OptionDescription& OptionDescription::oneOf(std::vector<std::string> values) {
  choices = std::move(values);
  return *this;
}

OptionDescription& OptionDescription::oneOf(std::initializer_list<int> values) {
  choices.clear();
  for (int v : values)
    choices.push_back(std::to_string(v));
  return *this;
}

OptionDescription& OptionDescription::offers(std::vector<std::string> values) {
  offered = std::move(values);
  return *this;
}

OptionDescription& OptionDescription::between(double least, double most) {
  range = {least, most};
  return *this;
}

OptionDescription& OptionDescription::valueShownAs(std::string name) {
  valueName = std::move(name);
  return *this;
}

OptionDescription& OptionDescription::showDefault() {
  // Numbers as a stream writes them, as the help always showed them: 0.5, 24.
  shownDefault = std::visit(
      [](auto value) -> std::string {
        using T = std::remove_pointer_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return *value;
        } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, double>) {
          std::ostringstream text;
          text << *value;
          return text.str();
        } else {
          return {};
        }
      },
      field);
  return *this;
}

OptionDescription& OptionDescription::showDefault(std::string text) {
  shownDefault = std::move(text);
  return *this;
}

OptionDescription& OptionDescription::mustBeGiven() {
  required = true;
  return *this;
}

// {"files", "diagnostics"}: keys as a reader meets them.
std::string keyList(const std::vector<std::string>& keys) {
  std::string out = "{";
  for (std::size_t i = 0; i < keys.size(); ++i)
    out += (i == 0 ? "\"" : ", \"") + keys[i] + "\"";
  return out + "}";
}

OptionDescription& CommandDescription::jsonFlag(bool& field, const std::string& more) {
  std::string text = "print " + keyList(jsonKeys) + " as JSON";
  for (const auto& [key, with] : jsonKeysWith)
    text += ", and \"" + key + "\" with " + with;
  return flag("--json", field, text + more);
}

OptionDescription& CommandDescription::add(std::string name, OptionField field, std::string text) {
  OptionDescription& added = options.emplace_back();
  added.names = {std::move(name)};
  added.field = field;
  added.help = std::move(text);
  return added;
}

} // namespace cli
