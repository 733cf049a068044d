#include "simulator/render.hpp"

#include <memory>

namespace simulator {

namespace ui = platform::toolkit;

std::string drawPicture(const Stage& stage, ui::ImageFormat format, double scale) {
  auto picture = ui::makePicture(format, stage.size, scale);
  drawStage(stage, picture->canvas());
  return picture->finish();
}

std::string_view extension(ui::ImageFormat format) { return format == ui::ImageFormat::svg ? "svg" : "png"; }

std::vector<std::string> drawSheetWithItsStages(const Stage& sheet, ui::ImageFormat format, double scale) {
  auto picture = ui::makePicture(format, sheet.size, scale);
  std::vector<std::string> files;
  for (const StageItem& item : sheet.items) {
    const auto* nested = std::get_if<stage::Nested>(&item);
    if (nested == nullptr) {
      drawStageItem(item, picture->canvas());
      continue;
    }
    std::unique_ptr<ui::Picture> band;
    if (nested->scale == 1) band = ui::makeBand(*picture, ui::Rect{nested->offset, nested->stage->size});
    if (band) {
      drawStage(*nested->stage, band->canvas());
      files.push_back(band->finish());
    } else {
      files.push_back(drawPicture(*nested->stage, format, scale));
      drawStageItem(item, picture->canvas());
    }
  }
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
