#include "simulator/input/settings.hpp"

#include "platform/system/unicode.hpp"
#include "simulator/findings/describe.hpp"

#include <algorithm>
#include <cstddef>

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
  throw SettingError{code("request.device"), "no device named " + quoteText(name) +
                                                 suggestion(name, deviceProfileSlugs()) +
                                                 " (known: " + deviceProfileNames() + ")"};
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

Instants instantsOf(std::optional<sys::Date> at, std::optional<sys::Date> builtAt, sys::Date now) {
  return Instants{at.value_or(builtAt.value_or(now)), builtAt};
}

} // namespace simulator
