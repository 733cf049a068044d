#include "simulator/input/settings.hpp"

#include "platform/system/unicode.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace simulator {

namespace sys = platform::system;

namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names)
    out += (out.empty() ? "" : ", ") + n;
  return out;
}

std::string suggestion(std::string_view name, const std::vector<std::string>& known) {
  const auto near = closest(name, known);
  return near ? "; did you mean \"" + *near + "\"?" : "";
}

// Longer than any name a home screen or a watch could show, and short
// enough that an error quoting it stays readable.
constexpr std::size_t maxAppNameBytes = 256;

std::vector<std::string> surfaceSlugs() {
  std::vector<std::string> slugs;
  for (const PictureInfo* p : surfacePictures())
    slugs.emplace_back(p->slug);
  return slugs;
}

} // namespace

DeviceProfile readDevice(std::string_view name) {
  if (auto found = findDeviceProfile(name)) return *found;
  // A misspelling of a known model's name ("iphone-15-pr") is that model; a
  // model this tool does not know ("iphone-17") gets the nearest of its
  // family and size, which is what a designer would draw in its stead.
  const auto near = closest(name, deviceProfileSlugs());
  const auto nearest = nearestDeviceSlug(name);
  std::string hint;
  if (near && (!nearest || sameGeneration(name, *near))) {
    hint = "; did you mean \"" + *near + "\"?";
  } else if (nearest) {
    hint = "; the nearest known is \"" + *nearest + "\"";
  }
  throw SettingError{code("request.device"),
                     "no device named " + quoteText(name) + hint + " (known: " + deviceProfileNames() + ")"};
}

WatchProfile readWatch(std::string_view text) {
  if (auto found = findWatchProfile(text)) return *found;
  throw SettingError{code("request.watch"), "no watch of " + quoteText(text) + " (known: " + watchProfileNames() + ")"};
}

std::string readAppName(std::string_view text) {
  // The system sets a display name on one line: anything that would break
  // it, or that is not text, is no name a device could show.
  if (text.empty() || text.size() > maxAppNameBytes || !sys::unicode::isValidUTF8(text))
    throw SettingError{code("request.appName"), "the app's name must be 1 to " + std::to_string(maxAppNameBytes) +
                                                    " bytes of UTF-8 text, not " + quoteText(text)};
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f)
      throw SettingError{code("request.appName"), "the app's name must be one line of text, not " + quoteText(text)};
  }
  return std::string(text);
}

sys::OperatingSystemVersion readSystemVersion(std::string_view text) {
  if (auto version = sys::OperatingSystemVersion::parse(text)) return *version;
  throw SettingError{code("request.systemVersion"), quoteText(text) + " is not a version such as 16.2"};
}

platform::toolkit::LayoutDirection readLayoutDirection(std::string_view text) {
  if (auto direction = layoutDirectionNamed(text)) return *direction;
  throw SettingError{code("request.layoutDirection"),
                     "the layout direction must be \"ltr\" or \"rtl\", not " + quoteText(text)};
}

Appearance readAppearance(std::string_view text) {
  if (auto appearance = appearanceNamed(text)) return *appearance;
  throw SettingError{code("request.appearance"),
                     "the appearance must be \"dark\" or \"light\", not " + quoteText(text)};
}

Backdrop readBackdrop(std::string_view text) {
  if (auto backdrop = backdropNamed(text)) return *backdrop;
  std::vector<std::string> names;
  for (Backdrop b : allBackdrops())
    names.emplace_back(name(b));
  throw SettingError{code("request.backdrop"), "no backdrop named " + quoteText(text) + suggestion(text, names) +
                                                   " (known: " + joined(names) + ")"};
}

std::vector<std::string> readLanguages(std::string_view text) {
  // A language tag's shape (BCP 47): a primary subtag of two or three
  // letters, then subtags of letters and digits, joined by hyphens.
  constexpr std::size_t mostLanguages = 16, longestTag = 35;
  std::vector<std::string> out;
  std::string tag;
  const auto take = [&] {
    if (tag.empty()) return;
    const auto bad = [&] {
      return SettingError{code("request.languages"), quoteText(tag) +
                                                         " is not a language tag such as \"en\", \"th\" or "
                                                         "\"pt-BR\""};
    };
    if (tag.size() > longestTag) throw bad();
    std::size_t start = 0;
    for (std::size_t part = 0; start <= tag.size(); ++part) {
      const std::size_t end = std::min(tag.find('-', start), tag.size());
      const std::string_view sub = std::string_view(tag).substr(start, end - start);
      const bool letters =
          std::all_of(sub.begin(), sub.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
      const bool alnum =
          std::all_of(sub.begin(), sub.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
      if (part == 0 ? !(letters && sub.size() >= 2 && sub.size() <= 3) : !(alnum && !sub.empty() && sub.size() <= 8))
        throw bad();
      start = end + 1;
    }
    // The primary subtag in lower case, as tags compare.
    for (std::size_t i = 0; i < tag.size() && tag[i] != '-'; ++i)
      tag[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(tag[i])));
    if (std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(tag);
    if (out.size() > mostLanguages)
      throw SettingError{code("request.languages"), "at most " + std::to_string(mostLanguages) + " languages"};
    tag.clear();
  };
  for (char c : text) {
    if (c == ',' || c == ' ') {
      take();
    } else {
      tag += c;
    }
  }
  take();
  if (out.empty())
    throw SettingError{code("request.languages"), "no language in " + quoteText(text) + "; give them as \"en,th\""};
  return out;
}

std::vector<const PictureInfo*> readSurfaces(const std::vector<std::string>& slugs) {
  const std::vector<std::string> known = surfaceSlugs();
  std::vector<const PictureInfo*> out;
  for (const std::string& slug : slugs) {
    if (slug == "all") {
      out = surfacePictures();
      continue;
    }
    const PictureInfo* picture = pictureWithSlug(slug);
    if (picture == nullptr || !picture->surface) {
      throw SettingError{code("request.surfaces"), "no surface named " + quoteText(slug) + suggestion(slug, known) +
                                                       " (known: all, " + joined(known) + ")"};
    }
    out.push_back(picture);
  }
  // Each once, in the table's order, whatever order they were named in.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

const PictureInfo* readPicture(std::string_view slug) {
  if (const PictureInfo* picture = pictureWithSlug(slug)) return picture;
  std::vector<std::string> known;
  for (const PictureInfo& p : pictureTable())
    known.emplace_back(p.slug);
  throw SettingError{code("request.presentation"), "no presentation named " + quoteText(slug) +
                                                       suggestion(slug, known) + " (known: " + joined(known) + ")"};
}

IgnoreRule readIgnore(std::string_view text) {
  std::string error;
  if (auto rule = parseIgnoreRule(text, error)) return *rule;
  throw SettingError{code("request.ignore"), error};
}

SentAs readSentAs(std::string_view text) {
  if (const auto sentAs = sentAsNamed(text)) return *sentAs;
  throw SettingError{code("request.sentAs"),
                     "how the server sends a file must be \"written\" (its bytes as they are) or \"compact\" (the "
                     "server re-encodes it without spacing), not " +
                         quoteText(text)};
}

const std::vector<SettingRow>& settingRows() {
  static const std::vector<SettingRow> rows = [] {
    std::vector<SettingChoice> devices;
    for (const DeviceProfile& d : deviceProfiles())
      devices.push_back({d.name, d.name});
    // The versions at which the rulebook says what a phone shows changes,
    // each labelled with what starts there, and the default.
    std::map<sys::OperatingSystemVersion, std::string> gates;
    for (const rules::Rule& r : rules::table) {
      if (r.unit != rules::Unit::version) continue;
      std::string& what = gates[r.version];
      what += (what.empty() ? "" : "; ") + std::string(r.what);
    }
    gates.try_emplace(sys::SystemVersion::defaultVersion, "the default");
    std::vector<SettingChoice> versions;
    for (const auto& [version, what] : gates)
      versions.push_back({version.string(), version.string() + ": " + what});
    std::vector<SettingChoice> watches;
    for (const WatchProfile& w : watchProfiles())
      watches.push_back({std::to_string(w.millimetres), w.name});
    std::vector<SettingChoice> backdrops;
    for (Backdrop b : allBackdrops())
      backdrops.push_back({std::string(name(b)), std::string(describe(b))});
    std::vector<SettingChoice> languages{{"en", "English"}};
    for (const std::string_view tall : {"th", "ar", "hi"}) {
      languages.push_back({"en," + std::string(tall), "English, " + tallScriptLanguageName(tall)});
    }
    using Direction = platform::toolkit::LayoutDirection;
    return std::vector<SettingRow>{
        {.key = "device",
         .option = "--device",
         .label = "Device",
         .choices = devices,
         .defaultValue = defaultDeviceProfile().name,
         .dimension = true},
        {.key = "systemVersion",
         .option = "--system-version",
         .label = "System version",
         .choices = versions,
         .closed = false,
         .defaultValue = sys::SystemVersion::defaultVersion.string(),
         .dimension = true},
        {.key = "layoutDirection",
         .option = "--layout-direction",
         .label = "Layout direction",
         .choices = {{std::string(name(Direction::leftToRight)), "left to right"},
                     {std::string(name(Direction::rightToLeft)), "right to left"}},
         .defaultValue = std::string(name(Direction::leftToRight)),
         .dimension = true},
        {.key = "appearance",
         .option = "--appearance",
         .label = "Appearance",
         .choices = {{std::string(name(Appearance::dark)), "dark"}, {std::string(name(Appearance::light)), "light"}},
         .defaultValue = std::string(name(Appearance::dark)),
         .dimension = true},
        {.key = "watch",
         .option = "--watch",
         .label = "Watch",
         .choices = watches,
         .defaultValue = std::to_string(defaultWatchProfile().millimetres)},
        {.key = "appName",
         .option = "--app-name",
         .label = "App name",
         .choices = {},
         .closed = false,
         .defaultValue = std::string(defaultAppName)},
        {.key = "backdrop",
         .option = "--backdrop",
         .label = "Backdrop",
         .choices = backdrops,
         .defaultValue = std::string(name(Backdrop::plain)),
         .dimension = true},
        // Any list of language tags will do; those offered show a script
        // with taller lines beside one without.
        {.key = "languages",
         .option = "--languages",
         .label = "Preferred languages",
         .choices = languages,
         .closed = false,
         .defaultValue = "en",
         .dimension = true},
        {.key = "sentAs",
         .option = "--sent-as",
         .label = "Your server sends",
         .choices = {{std::string(name(SentAs::written)), "the file's bytes as written"},
                     {std::string(name(SentAs::compact)), "the document re-encoded compactly"}},
         .defaultValue = std::string(name(SentAs::written))},
    };
  }();
  return rows;
}

const SettingRow& settingRow(std::string_view key) {
  for (const SettingRow& row : settingRows()) {
    if (row.key == key) return row;
  }
  throw std::out_of_range("no setting " + std::string(key));
}

std::vector<std::string> choiceValues(const SettingRow& row) {
  std::vector<std::string> values;
  for (const SettingChoice& c : row.choices)
    values.push_back(c.value);
  return values;
}

Instants instantsOf(std::optional<sys::Date> at, std::optional<sys::Date> builtAt, sys::Date now) {
  return Instants{at.value_or(builtAt.value_or(now)), builtAt};
}

} // namespace simulator
