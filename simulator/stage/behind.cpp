#include "simulator/stage/behind.hpp"

#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/color_math.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "simulator/stage/stage_parts.hpp"

#include <cstdio>
#include <optional>
#include <vector>

namespace simulator {

namespace ui = platform::toolkit;
using ui::Color;
using ui::Point;

namespace {

// Draws everything but the texts and the system's blends: what is behind a
// text is then in the pixels under it, before the tints that the
// text and its background both go through afterwards.
class BehindCanvas final : public ui::Canvas {
public:
  explicit BehindCanvas(ui::Canvas& inner) : inner_(inner) {}
  void save() override { inner_.save(); }
  void restore() override { inner_.restore(); }
  void translate(double dx, double dy) override { inner_.translate(dx, dy); }
  void scale(double factor) override { inner_.scale(factor); }
  void clip(const ui::Path& path) override { inner_.clip(path); }
  void fill(const ui::Path& path, Color color) override { inner_.fill(path, color); }
  void blend(const ui::Path&, Color, ui::BlendMode) override {}
  void stroke(const ui::Path& path, Color color, ui::StrokeStyle style) override { inner_.stroke(path, color, style); }
  void drawText(const ui::TextLayout&, Point, Color) override {}

private:
  ui::Canvas& inner_;
};

// What a stage draws behind its texts, as calls kept to be played onto a
// raster, and as bytes naming them exactly: two stages that make the same
// calls draw the same pixels.
class Recording final : public ui::Canvas {
public:
  void save() override { ops_.push_back(Op{Verb::save}); }
  void restore() override { ops_.push_back(Op{Verb::restore}); }
  void translate(double dx, double dy) override { ops_.push_back(Op{.verb = Verb::translate, .a = dx, .b = dy}); }
  void scale(double factor) override { ops_.push_back(Op{.verb = Verb::scale, .a = factor}); }
  void clip(const ui::Path& path) override { ops_.push_back(Op{.verb = Verb::clip, .path = path}); }
  void fill(const ui::Path& path, Color color) override {
    ops_.push_back(Op{.verb = Verb::fill, .path = path, .color = color});
  }
  void blend(const ui::Path&, Color, ui::BlendMode) override {}
  void stroke(const ui::Path& path, Color color, ui::StrokeStyle style) override {
    ops_.push_back(Op{.verb = Verb::stroke, .a = style.width, .path = path, .color = color, .style = style});
  }
  void drawText(const ui::TextLayout&, Point, Color) override {}

  std::string key(ui::Size size) const {
    detail::KeyBytes key;
    key.number(size.width);
    key.number(size.height);
    for (const Op& op : ops_) {
      key.tag(static_cast<char>(op.verb));
      key.number(op.a);
      key.number(op.b);
      key.color(op.color);
      key.tag(static_cast<char>((op.style.roundCaps ? 1 : 0) | (op.style.roundJoins ? 2 : 0)));
      key.path(op.path);
    }
    return key.take();
  }

  void playOnto(ui::Canvas& canvas) const {
    for (const Op& op : ops_) {
      switch (op.verb) {
      case Verb::save: canvas.save(); break;
      case Verb::restore: canvas.restore(); break;
      case Verb::translate: canvas.translate(op.a, op.b); break;
      case Verb::scale: canvas.scale(op.a); break;
      case Verb::clip: canvas.clip(op.path); break;
      case Verb::fill: canvas.fill(op.path, op.color); break;
      case Verb::stroke: canvas.stroke(op.path, op.color, op.style); break;
      }
    }
  }

private:
  enum class Verb : char { save, restore, translate, scale, clip, fill, stroke };
  struct Op {
    Verb verb;
    double a = 0, b = 0;
    ui::Path path = {};
    Color color = {};
    ui::StrokeStyle style = {};
  };
  std::vector<Op> ops_;
};

} // namespace

std::shared_ptr<const ui::Raster> behindRaster(const Stage& stage, BehindCache* cache) {
  if (cache == nullptr) {
    return std::make_shared<const ui::Raster>(ui::drawRaster(stage.size, 1, [&](ui::Canvas& canvas) {
      BehindCanvas behind(canvas);
      drawStage(stage, behind);
    }));
  }
  Recording recording;
  drawStage(stage, recording);
  const std::string key = recording.key(stage.size);
  if (auto raster = cache->find(key)) return *raster;
  auto raster = std::make_shared<const ui::Raster>(
      ui::drawRaster(stage.size, 1, [&](ui::Canvas& canvas) { recording.playOnto(canvas); }));
  cache->keep(key, raster);
  return raster;
}

} // namespace simulator
