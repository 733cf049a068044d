#include "simulator/stage/render.hpp"

#include <algorithm>
#include <memory>

namespace simulator {

namespace ui = platform::toolkit;
using ui::Path;

std::string drawPicture(const Stage& stage, ui::ImageFormat format, double scale) {
  auto picture = ui::makePicture(format, stage.size, scale);
  drawStage(stage, picture->canvas());
  return picture->finish();
}

std::string_view extension(ui::ImageFormat format) { return format == ui::ImageFormat::svg ? "svg" : "png"; }

std::vector<std::string> drawSheetWithItsStages(const Stage& sheet, ui::ImageFormat format, double scale) {
  auto picture = ui::makePicture(format, sheet.size, scale);
  // The bands are taken first, and the sheet's own items are drawn around
  // them: a band's pixels are then written by its stage alone, instead of
  // being filled by the sheet's background, cleared and drawn again.
  std::vector<std::pair<const stage::Nested*, std::unique_ptr<ui::Picture>>> bands;
  Path around = Path::rect(ui::Rect{{0, 0}, sheet.size});
  for (const StageItem& item : sheet.items) {
    const auto* nested = std::get_if<stage::Nested>(&item);
    if (nested == nullptr || nested->scale != 1) continue;
    const ui::Rect area{nested->offset, nested->stage->size};
    if (auto band = ui::makeBand(*picture, area)) {
      // Wound against the sheet's outline, so the band is a hole in it.
      around.moveTo({area.minX(), area.minY()})
          .lineTo({area.minX(), area.maxY()})
          .lineTo({area.maxX(), area.maxY()})
          .lineTo({area.maxX(), area.minY()})
          .close();
      bands.emplace_back(nested, std::move(band));
    }
  }
  const auto bandOf = [&](const stage::Nested* nested) {
    const auto at = std::find_if(bands.begin(), bands.end(), [&](const auto& b) { return b.first == nested; });
    return at == bands.end() ? nullptr : at->second.get();
  };

  ui::Canvas& canvas = picture->canvas();
  canvas.save();
  if (!bands.empty()) canvas.clip(around);
  for (const StageItem& item : sheet.items) {
    const auto* nested = std::get_if<stage::Nested>(&item);
    if (nested == nullptr || bandOf(nested) == nullptr) drawStageItem(item, canvas);
  }
  canvas.restore();

  // Each stage's own file, in the stages' order, then the sheet's.
  std::vector<std::string> files;
  for (const StageItem& item : sheet.items) {
    const auto* nested = std::get_if<stage::Nested>(&item);
    if (nested == nullptr) continue;
    if (ui::Picture* band = bandOf(nested)) {
      drawStage(*nested->stage, band->canvas());
      files.push_back(band->finish());
    } else {
      files.push_back(drawPicture(*nested->stage, format, scale));
    }
  }
  bands.clear();
  files.push_back(picture->finish());
  return files;
}

RenderResult render(const RenderRequest& request) {
  RenderResult result;
  const std::string suffix = "." + std::string(extension(request.format));
  std::vector<std::pair<PresentationKind, std::shared_ptr<const Stage>>> stages;
  for (PresentationKind kind : request.kinds) {
    auto stage = std::make_shared<const Stage>(makeStage(kind, request.views, request.stage));
    result.diagnostics.insert(result.diagnostics.end(), stage->diagnostics.begin(), stage->diagnostics.end());
    stages.emplace_back(kind, std::move(stage));
  }
  if (!request.overview) {
    for (const auto& [kind, stage] : stages) {
      result.artifacts.push_back(Artifact{std::string(slug(kind)) + suffix, drawPicture(*stage, request.format, request.scale)});
    }
    return result;
  }
  // The overview shows the stages already laid out and, where it can, the
  // very pixels of their own pictures.
  std::vector<std::string> files = drawSheetWithItsStages(makeOverview(stages, request.stage), request.format, request.scale);
  for (std::size_t i = 0; i < stages.size(); ++i) {
    result.artifacts.push_back(Artifact{std::string(slug(stages[i].first)) + suffix, std::move(files[i])});
  }
  result.artifacts.push_back(Artifact{"overview" + suffix, std::move(files.back())});
  return result;
}

} // namespace simulator
