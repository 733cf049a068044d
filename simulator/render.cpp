#include "simulator/render.hpp"

namespace simulator {

namespace ui = platform::toolkit;

namespace {
std::string draw(const Stage& stage, ui::ImageFormat format, double scale) {
  auto picture = ui::makePicture(format, stage.size, scale);
  drawStage(stage, picture->canvas());
  return picture->finish();
}
} // namespace

std::string_view extension(ui::ImageFormat format) { return format == ui::ImageFormat::svg ? "svg" : "png"; }

RenderResult render(const RenderRequest& request) {
  RenderResult result;
  const std::string suffix = "." + std::string(extension(request.format));
  for (PresentationKind kind : request.kinds) {
    Stage stage = makeStage(kind, request.views, request.stage);
    result.diagnostics.insert(result.diagnostics.end(), stage.diagnostics.begin(), stage.diagnostics.end());
    result.artifacts.push_back(Artifact{std::string(slug(kind)) + suffix, draw(stage, request.format, request.scale)});
  }
  if (request.overview) {
    const Stage overview = makeOverview(request.kinds, request.views, request.stage);
    result.artifacts.push_back(Artifact{"overview" + suffix, draw(overview, request.format, request.scale)});
  }
  return result;
}

} // namespace simulator
