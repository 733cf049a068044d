#include "simulator/stage/render.hpp"
#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/geometry.hpp"

#include <algorithm>
#include <memory>
#include <variant>

namespace simulator {

namespace ui = platform::toolkit;
using ui::Path;

std::string drawPicture(const Stage& stage, ui::ImageFormat format, double scale) {
  auto picture = ui::makePicture(format, stage.size, scale);
  drawStage(stage, picture->canvas());
  return picture->finish();
}

namespace {

// Whether a stage blends anywhere, in itself or a stage it nests.
bool blends(const Stage& stage) {
  return std::any_of(stage.items.begin(), stage.items.end(), [](const StageItem& item) {
    if (const auto* nested = std::get_if<stage::Nested>(&item)) return blends(*nested->stage);
    return std::holds_alternative<stage::Blend>(item);
  });
}

} // namespace

std::size_t pictureTextBytes(const Stage& stage) {
  // A picture's text grows with what is drawn in it, which its area bounds:
  // the largest sheet's SVG is about a megabyte, and its copies on the way
  // out about half its area's pixels at scale 1.
  return (std::size_t{256} << 10) + ui::pixelBytes(stage.size, 1) / 2;
}

std::size_t drawingBytes(const Stage& stage, ui::ImageFormat format, double scale) {
  if (format == ui::ImageFormat::png) {
    // The pixels, then the file made of them, at most about their size.
    return 2 * ui::pixelBytes(stage.size, scale) + pictureTextBytes(stage);
  }
  // Where a picture blends, Cairo draws it again at the fallback resolution
  // to blend with: measured, the whole picture's pixels there and half again
  // while the pixels in the blend's place are encoded into the text.
  return pictureTextBytes(stage) +
         (blends(stage) ? 3 * ui::pixelBytes(stage.size, ui::svgFallbackPixelsPerPoint) / 2 : 0);
}

std::string_view extension(ui::ImageFormat format) { return format == ui::ImageFormat::svg ? "svg" : "png"; }

SheetPictures drawSheetWithItsStages(const Stage& sheet, ui::ImageFormat format, double scale,
                                     const std::function<bool(const Stage*)>& wanted) {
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

  // Each stage's own file, then the sheet's.
  SheetPictures out;
  for (const StageItem& item : sheet.items) {
    const auto* nested = std::get_if<stage::Nested>(&item);
    if (nested == nullptr) continue;
    const bool file = !wanted || wanted(nested->stage.get());
    if (ui::Picture* band = bandOf(nested)) {
      drawStage(*nested->stage, band->canvas());
      if (file) {
        out.stages.emplace_back(nested->stage.get(), band->finish());
      } else {
        ui::closeBand(*band);
        out.stages.emplace_back(nested->stage.get(), std::string());
      }
    } else {
      out.stages.emplace_back(nested->stage.get(), file ? drawPicture(*nested->stage, format, scale) : std::string());
    }
  }
  bands.clear();
  out.sheet = picture->finish();
  return out;
}

namespace {
void addContexts(std::vector<Artifact>& artifacts, const std::vector<StagedPicture>& stages,
                 const StageSettings& settings, const PictureRequest& request) {
  if (!request.context) return;
  const std::string suffix = "." + std::string(extension(request.format));
  for (const auto& [picture, stage] : stages) {
    const Stage context = contextStage(*picture, stage, settings);
    artifacts.push_back(Artifact{std::string(picture->slug) + "-in-context" + suffix,
                                 drawPicture(context, request.format, request.scale), nullptr});
  }
}
} // namespace

namespace {
void addOthers(std::vector<Artifact>& artifacts, const std::vector<StagedPicture>& others,
               const StageSettings& settings, const PictureRequest& request) {
  const std::string suffix = "." + std::string(extension(request.format));
  for (const auto& [picture, stage] : others) {
    const Stage drawn = request.marks ? withModelMarks(*stage, settings) : *stage;
    artifacts.push_back(Artifact{std::string(picture->slug) + "-other-outcome" + suffix,
                                 drawPicture(drawn, request.format, request.scale), nullptr});
  }
}
} // namespace

std::vector<Artifact> drawPictures(const std::vector<StagedPicture>& asLaidOut, const StageSettings& settings,
                                   const PictureRequest& request, const std::vector<StagedPicture>& others) {
  const std::vector<StagedPicture> guided = request.guides ? withGuides(asLaidOut) : std::vector<StagedPicture>{};
  const std::vector<StagedPicture>& unmarked = request.guides ? guided : asLaidOut;
  const std::vector<StagedPicture> marked =
      request.marks ? withModelMarks(unmarked, settings) : std::vector<StagedPicture>{};
  const std::vector<StagedPicture>& stages = request.marks ? marked : unmarked;
  std::vector<Artifact> artifacts;
  const std::string suffix = "." + std::string(extension(request.format));
  if (!request.overview) {
    for (const auto& [picture, stage] : stages) {
      artifacts.push_back(
          Artifact{std::string(picture->slug) + suffix, drawPicture(*stage, request.format, request.scale), picture});
    }
    addContexts(artifacts, stages, settings, request);
    addOthers(artifacts, others, settings, request);
    return artifacts;
  }
  // The overview shows the stages already laid out and, where it can, the
  // very pixels of their own pictures.
  SheetPictures drawn = drawSheetWithItsStages(makeOverview(stages, settings), request.format, request.scale);
  for (const auto& staged : stages) {
    const PictureInfo* picture = staged.first;
    const Stage* stage = staged.second.get();
    const auto file =
        std::find_if(drawn.stages.begin(), drawn.stages.end(), [&](const auto& f) { return f.first == stage; });
    if (file != drawn.stages.end())
      artifacts.push_back(Artifact{std::string(picture->slug) + suffix, std::move(file->second), picture});
  }
  addContexts(artifacts, stages, settings, request);
  addOthers(artifacts, others, settings, request);
  artifacts.push_back(Artifact{"overview" + suffix, std::move(drawn.sheet), nullptr});
  return artifacts;
}

} // namespace simulator
