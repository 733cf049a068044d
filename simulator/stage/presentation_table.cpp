#include "simulator/presentation.hpp"

#include "simulator/stage/stage.hpp"

#include <algorithm>
#include <stdexcept>

namespace simulator {

const std::vector<PresentationInfo>& presentationTable() {
  static const std::vector<PresentationInfo> table{
      {Presentation::lockScreen, "lockScreen", "lock screen", "lock-screen", "Lock screen", "Lock screen", Place::lockScreen,
       lockScreenStage},
      {Presentation::expanded, "expanded", "expanded", "expanded", "Dynamic Island, expanded", "Expanded", Place::island,
       expandedStage},
      {Presentation::compactLeading, "compactLeading", "compact leading", "compact",
       "Dynamic Island, compact leading and trailing", "Compact", Place::island, compactStage},
      {Presentation::compactTrailing, "compactTrailing", "compact trailing", "compact",
       "Dynamic Island, compact leading and trailing", "Compact", Place::island, compactStage},
      {Presentation::minimal, "minimal", "minimal", "minimal", "Dynamic Island, minimal", "Minimal", Place::island,
       minimalStage},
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
        out.push_back(PictureInfo{info.picture, info.title, info.shortTitle, info.place, info.stage, {}});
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
  for (const PictureInfo& picture : pictureTable()) out.push_back(&picture);
  return out;
}

} // namespace simulator
