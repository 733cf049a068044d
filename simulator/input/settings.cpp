#include "simulator/input/settings.hpp"

#include "simulator/findings/describe.hpp"

#include <algorithm>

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

std::vector<std::string> surfaceSlugs() {
  std::vector<std::string> slugs;
  for (const PictureInfo* p : surfacePictures())
    slugs.emplace_back(p->slug);
  return slugs;
}

} // namespace

DeviceProfile readDevice(std::string_view name) {
  if (auto found = findDeviceProfile(name)) return *found;
  throw SettingError{"device", "no device named " + quoteText(name) + suggestion(name, deviceProfileSlugs()) +
                                   " (known: " + deviceProfileNames() + ")"};
}

sys::OperatingSystemVersion readSystemVersion(std::string_view text) {
  if (auto version = sys::OperatingSystemVersion::parse(text)) return *version;
  throw SettingError{"systemVersion", quoteText(text) + " is not a version such as 16.2"};
}

platform::toolkit::LayoutDirection readLayoutDirection(std::string_view text) {
  if (auto direction = layoutDirectionNamed(text)) return *direction;
  throw SettingError{"layoutDirection", "the layout direction must be \"ltr\" or \"rtl\", not " + quoteText(text)};
}

Appearance readAppearance(std::string_view text) {
  if (auto appearance = appearanceNamed(text)) return *appearance;
  throw SettingError{"appearance", "the appearance must be \"dark\" or \"light\", not " + quoteText(text)};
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
      throw SettingError{"surfaces", "no surface named " + quoteText(slug) + suggestion(slug, known) +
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
  throw SettingError{"presentation", "no presentation named " + quoteText(slug) + suggestion(slug, known) +
                                         " (known: " + joined(known) + ")"};
}

IgnoreRule readIgnore(std::string_view text) {
  std::string error;
  if (auto rule = parseIgnoreRule(text, error)) return *rule;
  throw SettingError{"ignore", error};
}

Instants instantsOf(std::optional<sys::Date> at, std::optional<sys::Date> builtAt, sys::Date now) {
  return Instants{at.value_or(builtAt.value_or(now)), builtAt};
}

} // namespace simulator
