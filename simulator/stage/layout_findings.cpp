#include "simulator/stage/stage_parts.hpp"

#include "simulator/findings/describe.hpp"
#include "simulator/rules.hpp"

#include "platform/toolkit/color.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/text.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/presentation.hpp"
#include "simulator/stage/stage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// What a layout says about its content: texts that did not fit as set,
// content cut by the presentation's edges or squeezed over its padding, and
// content taller than the presentation may be. Apart from where things go.
namespace simulator::detail {

namespace ui = platform::toolkit;
using Json = nlohmann::ordered_json;
using ui::Rect;

namespace {

// The union of what a laid-out tree draws, each part cut to the clips above
// it: what a person can see of it, wherever it lies.
std::optional<Rect> inkBounds(const ui::LaidOutNode& node) {
  std::optional<Rect> ink;
  if (!std::holds_alternative<ui::drawable::Group>(node.drawable)) ink = node.frame;
  for (const ui::LaidOutNode& child : node.children) {
    if (auto c = inkBounds(child)) ink = ink ? ink->united(*c) : *c;
  }
  if (ink && node.clip) ink = ink->intersection(node.frame);
  return ink;
}

std::string codePoint(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// Inter stands in for the device's system font, whose widths differ from it by
// a few per cent: a text that less than this share more width would have kept
// whole on one line may be set otherwise on a device.
constexpr double standInFontMargin = 0.02;

} // namespace

namespace {
// Where a laid-out tree shows a text, the first place it does.
std::optional<Rect> frameOfText(const ui::LaidOutNode& node, const std::string& text) {
  if (const auto* t = std::get_if<ui::drawable::Text>(&node.drawable); t && t->string == text) return node.frame;
  for (const ui::LaidOutNode& child : node.children) {
    if (auto found = frameOfText(child, text)) return found;
  }
  return std::nullopt;
}
} // namespace

void addFits(const std::vector<ui::TextFit>& fits, const Where& where, const ui::TextMeasurer* measurer, Stage& stage,
             const ui::LaidOutNode* root) {
  // The margin is the stand-in's: the system font itself, where the user
  // gave it, decides as the device does.
  const std::optional<ui::FontSetReport> fonts = measurer != nullptr ? measurer->fonts() : std::nullopt;
  const bool standIn = !fonts || fonts->standIn;
  const std::string measuredBy = "a stand-in" + (fonts ? " (" + fonts->family + ")" : std::string()) + " measured it";
  for (const ui::TextFit& fit : fits) {
    const std::string text = "text " + quoteText(fit.text);
    // A hostile text may be a megabyte long; the figures keep what a person could read.
    const std::string kept = fit.text.size() > 1024 ? fit.text.substr(0, 1024) : fit.text;
    Json figures{{"text", kept}, {"scale", fit.scale}, {"truncated", fit.truncated}, {"lines", fit.lines}};
    // A countdown, or its width template, reads as the input's dates make it.
    if (fit.live || fit.hidden) figures["live"] = true;
    // A countdown, or the template that fixes its width, set on two lines
    // changes the presentation's shape: never silent.
    if ((fit.live || fit.hidden) && fit.lines > 1) {
      Json wrapped = figures;
      std::string widths;
      if (fit.proposedWidth && fit.moreWidthForOneLine) {
        const double needed = *fit.proposedWidth * (1 + *fit.moreWidthForOneLine);
        wrapped["needed"] = needed;
        wrapped["given"] = *fit.proposedWidth;
        widths = ": it needs " + points(needed) + " on one line and is given " + points(*fit.proposedWidth);
      }
      stage.diagnostics.push_back(
          Diagnostic{code("text.wrapped"), std::nullopt, where.presentation,
                     where.label + ": " + (fit.hidden ? "the width template " : "the countdown ") +
                         quoteText(fit.text) + " breaks onto " + std::to_string(fit.lines) + " lines" + widths,
                     wrapped});
      if (fit.hidden) continue;
    }
    if (fit.truncated || fit.scale < 1) {
      std::string what = where.label + ": " + text + " ";
      if (fit.scale < 1) what += "shrunk to " + percent(fit.scale);
      if (fit.scale < 1 && fit.truncated) what += " and ";
      if (fit.truncated) what += "truncated";
      stage.diagnostics.push_back(Diagnostic{fit.truncated ? code("text.truncated") : code("text.shrunk"), std::nullopt,
                                             where.presentation, what, figures});
    }
    if (standIn && fit.moreWidthForOneLine && *fit.moreWidthForOneLine < standInFontMargin) {
      const std::string more = percent(*fit.moreWidthForOneLine) + " more room";
      std::string what = where.label + ": " + text;
      if (fit.truncated) {
        what +=
            " is cut, but would fit whole with " + more + "; " + measuredBy + ", and the system font may show it whole";
      } else if (fit.scale < 1) {
        what += " shrinks to " + percent(fit.scale) + ", but would fit at full size with " + more + "; " + measuredBy +
                ", and the system font may not shrink it";
      } else {
        what += " wraps to " + std::to_string(fit.lines) + " lines, but would fit on one with " + more + "; " +
                measuredBy + ", and the system font may show one line";
      }
      Json near = figures;
      near["moreRoom"] = *fit.moreWidthForOneLine;
      stage.diagnostics.push_back(Diagnostic{code("text.nearThreshold"), std::nullopt, where.presentation, what, near});
      // On the picture: the text set as it is, which the system font may set
      // the other way (the other outcome is drawn beside it).
      if (const auto frame = root != nullptr ? frameOfText(*root, fit.text) : std::nullopt) {
        const std::string outcome = fit.truncated ? "whole" : fit.scale < 1 ? "at full size" : "on one line";
        markModel(stage, *frame, "text.standIn",
                  "stand-in font: " + outcome + " if " + more.substr(0, more.find(" more")) + " narrower",
                  where.label + ": " + text + " is set as the stand-in font sets it; the system font, " +
                      percent(*fit.moreWidthForOneLine) + " narrower, would set it " + outcome);
      }
    }
    if (!fit.missingGlyphs.empty()) {
      std::string points;
      Json codes = Json::array();
      for (char32_t c : fit.missingGlyphs) {
        points += (points.empty() ? "" : ", ") + codePoint(c);
        codes.push_back(codePoint(c));
      }
      Json missing = figures;
      missing["codePoints"] = codes;
      stage.diagnostics.push_back(Diagnostic{code("text.missingGlyph"), std::nullopt, where.presentation,
                                             where.label + ": " + text + " has no glyph for " + points +
                                                 " in any installed font; it is drawn as a box",
                                             missing});
    }
  }
}

// What of the content lies outside the area the presentation shows, or,
// still inside it, overflows the width it was given: then it is centred
// over its own margins, and the padding the design asked for is squeezed.
void checkCut(const ui::LaidOutNode& root, std::optional<double> given, Rect visible, const Where& where,
              Stage& stage) {
  const auto ink = inkBounds(root);
  if (!ink) return;
  constexpr double tolerance = rules::layoutTolerance;
  const double left = visible.minX() - ink->minX(), right = ink->maxX() - visible.maxX();
  if (left <= tolerance && right <= tolerance) {
    if (!given || !(root.frame.size.width > *given + tolerance)) return;
    const double over = root.frame.size.width - *given;
    const double marginLeft = std::min(ink->minX() - visible.minX(), visible.maxX() - ink->maxX());
    stage.diagnostics.push_back(Diagnostic{
        code("layout.overflowWidth"), std::nullopt, where.presentation,
        where.label + ": content is " + points(root.frame.size.width) + " wide, " + points(over) + " over the " +
            points(*given) + " it is given: it is centred over its own padding, and only " + points(marginLeft) +
            " is left between it and the edge",
        Json{{"width", root.frame.size.width}, {"available", *given}, {"overflow", over}, {"marginLeft", marginLeft}}});
    return;
  }
  // The figures add up: what is drawn is as wide as the room it is shown
  // in, plus what is cut on each side, less any room it leaves on a side
  // it does not reach.
  const double width = ink->size.width;
  const double cutLeft = std::max(0.0, left), cutRight = std::max(0.0, right);
  const double insetLeft = std::max(0.0, -left), insetRight = std::max(0.0, -right);
  std::string sides;
  if (left > tolerance && right > tolerance) {
    sides = points(cutLeft) + " cut on the left and " + points(cutRight) + " on the right";
  } else {
    const bool leftCut = left > tolerance;
    const double inset = leftCut ? insetRight : insetLeft;
    sides = points(leftCut ? cutLeft : cutRight) + " cut on the " + (leftCut ? "left" : "right");
    if (inset > tolerance) sides += ", with " + points(inset) + " left free on the " + (leftCut ? "right" : "left");
  }
  Json figures{{"width", width}, {"available", visible.size.width}, {"cutLeft", cutLeft}, {"cutRight", cutRight}};
  if (insetLeft > tolerance) figures["leftFree"] = insetLeft;
  if (insetRight > tolerance) figures["rightFree"] = insetRight;
  // What lays it out may be wider than what it draws: its own padding.
  if (root.frame.size.width > width + tolerance) figures["laidOutWidth"] = root.frame.size.width;
  stage.diagnostics.push_back(Diagnostic{code("layout.overflowWidth"), std::nullopt, where.presentation,
                                         where.label + ": what it draws is " + points(width) +
                                             " wide, wider than the " + points(visible.size.width) +
                                             " it is shown in: " + sides,
                                         std::move(figures)});
}

void overflowHeight(double ideal, double budget, const Where& where, Stage& stage) {
  if (ideal > budget + rules::layoutTolerance) {
    stage.diagnostics.push_back(Diagnostic{code("layout.overflowHeight"), std::nullopt, where.presentation,
                                           where.label + ": content is " + points(ideal) + " tall, " +
                                               points(ideal - budget) + " over the " + points(budget) + " it may take",
                                           Json{{"height", ideal}, {"available", budget}}});
  }
}

} // namespace simulator::detail
