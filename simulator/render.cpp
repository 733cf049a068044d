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

RenderResult render(const RenderRequest& request) {
  RenderResult result;
  const std::string suffix = "." + std::string(extension(request.format));
  std::vector<std::pair<PresentationKind, std::shared_ptr<const Stage>>> stages;
  for (PresentationKind kind : request.kinds) {
    auto stage = std::make_shared<const Stage>(makeStage(kind, request.views, request.stage));
    result.diagnostics.insert(result.diagnostics.end(), stage->diagnostics.begin(), stage->diagnostics.end());
    result.artifacts.push_back(Artifact{std::string(slug(kind)) + suffix, drawPicture(*stage, request.format, request.scale)});
    stages.emplace_back(kind, std::move(stage));
  }
  // The overview shows the stages already laid out, rather than laying them out again.
  if (request.overview) {
    result.artifacts.push_back(Artifact{"overview" + suffix, drawPicture(makeOverview(stages, request.stage), request.format, request.scale)});
  }
  return result;
}

} // namespace simulator
