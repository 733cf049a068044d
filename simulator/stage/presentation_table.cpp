#include "simulator/presentation.hpp"

#include "simulator/stage/stage.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace simulator {

namespace {

// Room for rows added after the built-in ones, so that adding one never
// moves a row a pointer already names.
constexpr std::size_t roomForRows = 32;

std::vector<PresentationInfo>& rows() {
  using P = Presentation;
  static std::vector<PresentationInfo> table = [] {
    std::vector<PresentationInfo> builtIn{
        {P::lockScreen, "lockScreen", "lock screen", "lock-screen", "Lock screen", "Lock screen", Place::lockScreen,
         Needs::nothing, false, lockScreenStage, Screen::portrait, lockScreenContext},
        {P::expanded, "expanded", "expanded", "expanded", "Dynamic Island, expanded", "Expanded", Place::island,
         Needs::dynamicIsland, false, expandedStage, Screen::portrait, plainContext},
        {P::compactLeading, "compactLeading", "compact leading", "compact",
         "Dynamic Island, compact leading and trailing", "Compact", Place::island, Needs::dynamicIsland, false,
         compactStage, Screen::portrait, compactContext},
        {P::compactTrailing, "compactTrailing", "compact trailing", "compact",
         "Dynamic Island, compact leading and trailing", "Compact", Place::island, Needs::dynamicIsland, false,
         compactStage, Screen::portrait, compactContext},
        {P::minimal, "minimal", "minimal", "minimal", "Dynamic Island, minimal", "Minimal", Place::island,
         Needs::dynamicIsland, false, minimalStage, Screen::portrait, plainContext},
        {P::standby, "standby", "StandBy", "standby", "StandBy, the lock-screen presentation at 2x", "StandBy",
         Place::lockScreen, Needs::standBy, true, standbyStage, Screen::landscape, standbyContext},
        {P::standbyNight, "standbyNight", "StandBy at night", "standby-night", "StandBy in Night Mode", "StandBy night",
         Place::lockScreen, Needs::standBy, true, standbyNightStage, Screen::landscape, standbyContext,
         "standby.nightTint"},
        {P::standbyMinimal, "standbyMinimal", "StandBy minimal", "standby-minimal", "StandBy, minimal at the top",
         "StandBy minimal", Place::island, Needs::standBy, true, standbyMinimalStage, Screen::landscape,
         standbyMinimalContext},
        {P::alwaysOn, "alwaysOn", "Always-On", "always-on", "Always-On, reduced luminance (a model)", "Always-On",
         Place::lockScreen, Needs::alwaysOn, true, alwaysOnStage, Screen::portrait, alwaysOnContext,
         "alwaysOn.dimming"},
        {P::banner, "banner", "banner", "banner", "Banner over the Home Screen (an alert, no Dynamic Island)", "Banner",
         Place::lockScreen, Needs::alertWithoutIsland, true, bannerStage, Screen::portrait, bannerContext},
        {P::smartStack, "smartStack", "Smart Stack", "smart-stack", "Watch Smart Stack", "Smart Stack",
         Place::lockScreen, Needs::watch, true, smartStackStage, Screen::watch, plainContext},
        {P::smartStackWristDown, "smartStackWristDown", "Smart Stack, wrist down", "smart-stack-wrist-down",
         "Watch Smart Stack, wrist down (a model)", "Wrist down", Place::lockScreen, Needs::watch, true,
         smartStackWristDownStage, Screen::watch, plainContext, "smartStack.wristDown"},
        {P::menuBar, "menuBar", "menu bar", "menu-bar", "Menu bar of a paired Mac (a model)", "Menu bar", Place::island,
         Needs::pairedMac, true, menuBarStage, Screen::mac, macContext, "menuBar.layout"},
        {P::carPlay, "carPlay", "CarPlay", "carplay", "CarPlay Home Screen (a model of its layout)", "CarPlay",
         Place::lockScreen, Needs::carPlay, true, carPlayStage, Screen::car, carContext, "carPlay.sizes"},
    };
    builtIn.reserve(roomForRows);
    return builtIn;
  }();
  return table;
}

void addPicture(std::vector<PictureInfo>& pictures, const PresentationInfo& info) {
  auto it =
      std::find_if(pictures.begin(), pictures.end(), [&](const PictureInfo& p) { return p.slug == info.picture; });
  if (it == pictures.end()) {
    pictures.push_back(PictureInfo{info.picture,
                                   info.title,
                                   info.shortTitle,
                                   info.place,
                                   info.needs,
                                   info.surface,
                                   info.stage,
                                   info.screen,
                                   info.context,
                                   {}});
    it = pictures.end() - 1;
  }
  it->presentations.push_back(info.presentation);
}

std::vector<PictureInfo>& pictureRows() {
  static std::vector<PictureInfo> pictures = [] {
    std::vector<PictureInfo> out;
    out.reserve(roomForRows);
    for (const PresentationInfo& info : rows())
      addPicture(out, info);
    return out;
  }();
  return pictures;
}

} // namespace

const std::vector<PresentationInfo>& presentationTable() { return rows(); }

void addPresentation(PresentationInfo info) {
  if (rows().size() >= roomForRows || presentationNamed(info.key)) {
    throw std::logic_error("a presentation that the table has no room for, or has already");
  }
  (void)pictureRows();
  rows().push_back(info);
  addPicture(pictureRows(), info);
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

const std::vector<PictureInfo>& pictureTable() { return pictureRows(); }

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
