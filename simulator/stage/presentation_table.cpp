#include "simulator/presentation.hpp"

#include "simulator/stage/stage.hpp"

#include <algorithm>
#include <stdexcept>

namespace simulator {

const std::vector<PresentationInfo>& presentationTable() {
  using P = Presentation;
  static const std::vector<PresentationInfo> table{
      {P::lockScreen, "lockScreen", "lock screen", "lock-screen", "Lock screen", "Lock screen", Place::lockScreen,
       Needs::nothing, false, lockScreenStage, Screen::portrait, lockScreenContext},
      {P::expanded, "expanded", "expanded", "expanded", "Dynamic Island, expanded", "Expanded", Place::island,
       Needs::dynamicIsland, false, expandedStage, Screen::portrait, plainContext},
      {P::compactLeading, "compactLeading", "compact leading", "compact", "Dynamic Island, compact leading and trailing",
       "Compact", Place::island, Needs::dynamicIsland, false, compactStage, Screen::portrait, compactContext},
      {P::compactTrailing, "compactTrailing", "compact trailing", "compact", "Dynamic Island, compact leading and trailing",
       "Compact", Place::island, Needs::dynamicIsland, false, compactStage, Screen::portrait, compactContext},
      {P::minimal, "minimal", "minimal", "minimal", "Dynamic Island, minimal", "Minimal", Place::island,
       Needs::dynamicIsland, false, minimalStage, Screen::portrait, plainContext},
      {P::standby, "standby", "StandBy", "standby", "StandBy, the lock-screen presentation at 2x", "StandBy",
       Place::lockScreen, Needs::standBy, true, standbyStage, Screen::landscape, plainContext},
      {P::standbyNight, "standbyNight", "StandBy at night", "standby-night", "StandBy in Night Mode", "StandBy night",
       Place::lockScreen, Needs::standBy, true, standbyNightStage, Screen::landscape, plainContext, "standby.nightTint"},
      {P::standbyMinimal, "standbyMinimal", "StandBy minimal", "standby-minimal", "StandBy, minimal at the top",
       "StandBy minimal", Place::island, Needs::standBy, true, standbyMinimalStage, Screen::landscape, plainContext},
      {P::alwaysOn, "alwaysOn", "Always-On", "always-on", "Always-On, reduced luminance (a model)", "Always-On",
       Place::lockScreen, Needs::alwaysOn, true, alwaysOnStage, Screen::portrait, alwaysOnContext, "alwaysOn.dimming"},
      {P::banner, "banner", "banner", "banner", "Banner over the Home Screen (an alert, no Dynamic Island)", "Banner",
       Place::lockScreen, Needs::alertWithoutIsland, true, bannerStage, Screen::portrait, bannerContext},
      {P::smartStack, "smartStack", "Smart Stack", "smart-stack", "Watch Smart Stack", "Smart Stack", Place::lockScreen,
       Needs::watch, true, smartStackStage, Screen::watch, plainContext},
  };
  return table;
}

const PresentationInfo& infoOf(Presentation presentation) {
  for (const PresentationInfo& info : presentationTable()) {
    if (info.presentation == presentation) return info;
  }
  throw std::logic_error("a presentation missing from the table");
}

std::string_view name(Presentation presentation) { return infoOf(presentation).key; }
std::string_view label(Presentation presentation) { return infoOf(presentation).label; }

std::optional<Presentation> presentationNamed(std::string_view key) {
  for (const PresentationInfo& info : presentationTable()) {
    if (info.key == key) return info.presentation;
  }
  return std::nullopt;
}

const std::vector<PictureInfo>& pictureTable() {
  static const std::vector<PictureInfo> pictures = [] {
    std::vector<PictureInfo> out;
    for (const PresentationInfo& info : presentationTable()) {
      auto it = std::find_if(out.begin(), out.end(), [&](const PictureInfo& p) { return p.slug == info.picture; });
      if (it == out.end()) {
        out.push_back(PictureInfo{info.picture, info.title, info.shortTitle, info.place, info.needs, info.surface, info.stage,
                                  info.screen, info.context, {}});
        it = out.end() - 1;
      }
      it->presentations.push_back(info.presentation);
    }
    return out;
  }();
  return pictures;
}

const PictureInfo* pictureWithSlug(std::string_view slug) {
  for (const PictureInfo& picture : pictureTable()) {
    if (picture.slug == slug) return &picture;
  }
  return nullptr;
}

std::vector<const PictureInfo*> allPictures() {
  std::vector<const PictureInfo*> out;
  for (const PictureInfo& picture : pictureTable()) {
    if (!picture.surface) out.push_back(&picture);
  }
  return out;
}

std::vector<const PictureInfo*> surfacePictures() {
  std::vector<const PictureInfo*> out;
  for (const PictureInfo& picture : pictureTable()) {
    if (picture.surface) out.push_back(&picture);
  }
  return out;
}

} // namespace simulator
