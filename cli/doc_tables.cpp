#include "cli/doc_tables.hpp"

#include "cli/command.hpp"
#include "cli/reference.hpp"
#include "platform/system/coded_fields.hpp"
#include "platform/system/date.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/geometry.hpp"
#include "simulator/device/device.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/presentation.hpp"
#include "simulator/stage/presentations.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace cli {

namespace {

namespace sys = platform::system;

// A table cell: a pipe would end it.
std::string cell(std::string_view text) {
  std::string out;
  for (char c : text)
    out += c == '|' ? std::string("\\|") : std::string(1, c);
  return out;
}

std::string code(std::string_view text) { return "`" + std::string(text) + "`"; }

std::string joinedBy(const std::vector<std::string>& words, std::string_view between = ", ") {
  std::string out;
  for (const std::string& w : words)
    out += (out.empty() ? "" : std::string(between)) + w;
  return out;
}

std::string usage(const ToolDescription& tool) { return "```\n" + usageBlock(tool) + "```\n"; }

std::string exitStatuses() {
  std::string out = "| status | meaning |\n|---|---|\n";
  for (const ExitStatusMeaning& e : exitStatusMeanings)
    out += "| " + std::to_string(e.status) + " | " + cell(e.meaning) + " |\n";
  return out;
}

std::string jsonKeys(const ToolDescription& tool) {
  std::string out = "| command | `--json` prints | and |\n|---|---|---|\n";
  for (const CommandDescription& c : tool.commands) {
    if (c.jsonKeys.empty()) continue;
    std::vector<std::string> with;
    for (const auto& [key, option] : c.jsonKeysWith)
      with.push_back(code("\"" + key + "\"") + " with " + option);
    out += "| `" + c.name + "` | `" + cell(keyList(c.jsonKeys)) + "` | " + cell(joinedBy(with, "; ")) + " |\n";
  }
  return out;
}

std::string devices() {
  std::string out = "| slug | device | screen (pt) | card (pt) | Dynamic Island | Always-On | StandBy | Live "
                    "Activities from |\n|---|---|---|---|---|---|---|---|\n";
  const simulator::DeviceProfile& byDefault = simulator::defaultDeviceProfile();
  for (const simulator::DeviceProfile& d : simulator::deviceProfiles()) {
    const auto pt = [](double v) { return simulator::number(v); };
    out += "| " + code(d.slug) + (d.slug == byDefault.slug ? " (the default)" : "") + " | " + cell(d.name) + " | " +
           pt(d.screen.width) + " × " + pt(d.screen.height) + " | " + pt(d.lockScreenWidth) + " | " +
           (d.dynamicIsland ? "yes (compact " + pt(d.compactDefaultWidth()) + " wide)" : std::string("no")) + " | " +
           (d.alwaysOn ? "yes" : "no") + " | " + (d.standBy ? "yes" : "no") + " | " + d.liveActivitiesSince().string() +
           " |\n";
  }
  return out;
}

std::string surfaces() {
  std::string out = "| surface | where | shown while |\n|---|---|---|\n";
  for (const simulator::PictureInfo& p : simulator::pictureTable()) {
    if (!p.surface) continue;
    const std::string shownWhile = p.needs == simulator::Needs::alertWithoutIsland ? "an update's alert is up"
                                   : p.place == simulator::Place::island           ? "in the island"
                                                                                   : "on the lock screen";
    out += "| " + code(p.slug) + " | " + cell(p.title) + " | " + shownWhile + " |\n";
  }
  return out;
}

std::string apsKeys() {
  using T = simulator::ApsKey::Type;
  const auto typeOf = [](T type) -> std::string {
    switch (type) {
    case T::event: return "`\"start\"`, `\"update\"`, `\"end\"`";
    case T::unixDate: return "UNIX seconds";
    case T::number: return "number";
    case T::contentState: return "dictionary: the content state";
    case T::object: return "dictionary";
    case T::alert: return "`{\"title\", \"body\", \"sound\"}`";
    case T::string: return "string";
    case T::attributesType: return "the attributes type's name";
    }
    return "";
  };
  std::string out = "| `aps` key | type | what the device does with it | required for | has effect on |\n"
                    "|---|---|---|---|---|\n";
  for (const simulator::ApsKey& k : simulator::apsKeys()) {
    std::vector<std::string> required, applies;
    for (const simulator::ApsKey::Requirement& r : k.requiredFor)
      required.push_back(r.event ? code(simulator::name(*r.event)) : std::string("every push"));
    for (simulator::PushEvent e : k.appliesTo)
      applies.push_back(code(simulator::name(e)));
    out += "| " + code(k.name) + " | " + typeOf(k.type) + " | " + cell(k.description) + " | " +
           (required.empty() ? "" : joinedBy(required)) + " | " +
           (applies.empty() ? "every event" : joinedBy(applies)) + " |\n";
  }
  return out;
}

std::string contentState(const std::vector<platform::host::AnyWidget>& widgets) {
  std::string out = "| key | type | |\n|---|---|---|\n";
  if (widgets.empty()) return out;
  for (const sys::CodedField& f : widgets.front().stateShape) {
    const std::string type =
        f.kind == sys::CodedField::Kind::date ? "a date: seconds since 2001-01-01T00:00:00Z" : "a string";
    out += "| " + code(f.key) + " | " + type + " | " + (f.optional ? "may be left out, or null" : "required") + " |\n";
  }
  return out;
}

std::string fieldsShown(const std::vector<platform::host::AnyWidget>& widgets) {
  std::string out = "| presentation | shows |\n|---|---|\n";
  if (widgets.empty()) return out;
  // Any instant will do: what each shows does not depend on it.
  const auto shown = simulator::fieldsShown(widgets.front(), sys::Date(819126000));
  std::vector<std::string> anywhere;
  for (const auto& [presentation, fields] : shown) {
    std::vector<std::string> names;
    for (const std::string& f : fields) {
      names.push_back(code(f));
      if (std::find(anywhere.begin(), anywhere.end(), f) == anywhere.end()) anywhere.push_back(f);
    }
    out += "| " + std::string(simulator::label(presentation)) + " | " + (names.empty() ? "none" : joinedBy(names)) +
           " |\n";
  }
  std::vector<std::string> never;
  for (const sys::CodedField& f : widgets.front().stateShape) {
    if (std::find(anywhere.begin(), anywhere.end(), f.key) == anywhere.end()) never.push_back(code(f.key));
  }
  if (!never.empty()) out += "\nNo presentation shows " + joinedBy(never, " or ") + ".\n";
  return out;
}

struct Topic {
  const char* name;
  std::function<std::string(const ToolDescription&, const std::vector<platform::host::AnyWidget>&)> make;
};

const std::vector<Topic>& topics() {
  using Widgets = std::vector<platform::host::AnyWidget>;
  static const std::vector<Topic> all{
      {"usage", [](const ToolDescription& t, const Widgets&) { return usage(t); }},
      {"exit-statuses", [](const ToolDescription&, const Widgets&) { return exitStatuses(); }},
      {"json-keys", [](const ToolDescription& t, const Widgets&) { return jsonKeys(t); }},
      {"devices", [](const ToolDescription&, const Widgets&) { return devices(); }},
      {"surfaces", [](const ToolDescription&, const Widgets&) { return surfaces(); }},
      {"aps-keys", [](const ToolDescription&, const Widgets&) { return apsKeys(); }},
      {"content-state", [](const ToolDescription&, const Widgets& w) { return contentState(w); }},
      {"fields-shown", [](const ToolDescription&, const Widgets& w) { return fieldsShown(w); }},
  };
  return all;
}

} // namespace

std::vector<std::string> docTopics() {
  std::vector<std::string> names;
  for (const Topic& t : topics())
    names.emplace_back(t.name);
  names.emplace_back("usage:COMMAND");
  return names;
}

std::optional<std::string> docTopic(std::string_view topic, const ToolDescription& tool,
                                    const std::vector<platform::host::AnyWidget>& widgets) {
  // "usage:timeline": one command's synopsis.
  if (topic.starts_with("usage:")) {
    const std::string_view name = topic.substr(6);
    const bool known = std::any_of(tool.commands.begin(), tool.commands.end(),
                                   [&](const CommandDescription& c) { return c.name == name; });
    if (!known) return std::nullopt;
    return "```\n" + usageBlock(tool, name) + "```\n";
  }
  for (const Topic& t : topics()) {
    if (topic == t.name) return t.make(tool, widgets);
  }
  return std::nullopt;
}

} // namespace cli
