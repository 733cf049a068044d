#include "platform/host/activity_modifiers.hpp"

#include "platform/toolkit/dump.hpp"

namespace platform::host {

using Json = nlohmann::ordered_json;

Json HostColorModifier::dumpValue() const { return color ? toolkit::toJson(*color) : Json(nullptr); }

Json WidgetURL::dumpValue() const { return url ? Json(url->absoluteString()) : Json(nullptr); }

namespace {
template <class M> std::optional<toolkit::Color> colorOf(const std::vector<toolkit::Modifier>& modifiers) {
  const M* last = toolkit::lastCustom<M>(modifiers);
  return last ? last->color : std::nullopt;
}
} // namespace

std::optional<toolkit::Color> backgroundTint(const toolkit::View& view) {
  return colorOf<ActivityBackgroundTint>(view.node().modifiers);
}

std::optional<toolkit::Color> keylineTint(const std::vector<toolkit::Modifier>& islandModifiers) {
  return colorOf<KeylineTint>(islandModifiers);
}

} // namespace platform::host
