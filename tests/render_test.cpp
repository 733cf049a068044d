// The whole way from a content state to pictures: the presentations as the
// host stages them, golden images, the live views at an instant, and the
// render command.
#include "cli_test_support.hpp"
#include "comparison/image_compare.hpp"
#include "extension/dynamic_island_presentation.hpp"
#include "extension/lock_screen_presentation.hpp"
#include "extension/offer_activity_bundle.hpp"
#include "extension/offer_context.hpp"
#include "platform/host/dynamic_island.hpp"
#include "platform/system/date.hpp"
#include "platform/system/url.hpp"
#include "platform/toolkit/capsule.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/raster.hpp"
#include "platform/toolkit/text.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "platform/toolkit/view.hpp"
#include "simulator/device/device.hpp"
#include "simulator/findings/acceptance.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/presentation.hpp"
#include "simulator/show/show.hpp"
#include "simulator/stage/presentations.hpp"
#include "simulator/stage/stage.hpp"
#include "state/offer_activity_attributes.hpp"
#include "views/offer_badge_row.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace {

namespace sys = platform::system;
namespace ui = platform::toolkit;
namespace sim = simulator;
using ::testing::HasSubstr;
// A picture of the presentation table, by its slug.
using Kind = const sim::PictureInfo*;
Kind picture(std::string_view slug) { return sim::pictureWithSlug(slug); }

const sys::Date startedAt(819126000); // 2026-12-16T15:00:00Z
const sys::Date endsAt(819133200);    // two hours later

offer::ContentState state(std::optional<std::string> percent = "50% OFF") {
  return offer::ContentState{
      .startedAt = startedAt, .endsAt = endsAt, .perWeekText = "$4.99/week", .percentOffText = std::move(percent)};
}

sim::BuiltPresentations buildAt(const offer::ContentState& s, sys::Date builtAt) {
  sys::ScopedClock clock(builtAt);
  const offer::OfferActivityContext context(s, false);
  return {offer::lockScreenPresentation(context), sim::build(offer::dynamicIslandPresentation(context))};
}

const ui::TextMeasurer& measurer() {
  static const auto m = ui::makeSystemTextMeasurer();
  return *m;
}

sim::StageSettings drawnAt(sys::Date instant) { return {sim::defaultDeviceProfile(), &measurer(), instant}; }

std::string png(const sim::Stage& stage, double scale) {
  auto picture = ui::makePicture(ui::ImageFormat::png, stage.size, scale);
  sim::drawStage(stage, picture->canvas());
  return picture->finish();
}

// --- golden images -----------------------------------------------------------

using Image = ui::Raster;

Image decode(const std::string& bytes) { return ui::decodePng(bytes).value_or(Image{}); }

// The same rule, in the same code, as `offer-activity compare` applies to a
// team's goldens: its default tolerance.
::testing::AssertionResult matchesGolden(const std::string& name, const std::string& actual) {
  const auto path = std::filesystem::path(OFFER_GOLDEN_DIR) / (name + ".png");
  std::ifstream file(path, std::ios::binary);
  const bool update = std::getenv("OFFER_UPDATE_GOLDENS") != nullptr;
  if (!file && !update)
    return ::testing::AssertionFailure() << "no golden " << path << "; run with OFFER_UPDATE_GOLDENS=1";
  const comparison::ImageTolerance tolerance;
  const comparison::ImageComparison comparison =
      comparison::compareImages(std::string(std::istreambuf_iterator<char>(file), {}), actual, tolerance, true);
  const auto failure = comparison::failureOf(name, comparison, tolerance);
  // A golden is written only when it no longer holds: one that still does is
  // kept byte for byte, so an update changes only what changed.
  if (update) {
    if (!failure && file) return ::testing::AssertionSuccess();
    file.close();
    std::ofstream(path, std::ios::binary) << actual;
    return ::testing::AssertionSuccess() << "updated " << path;
  }
  if (failure) {
    const auto dir = std::filesystem::temp_directory_path();
    std::ofstream(dir / (name + ".actual.png"), std::ios::binary) << actual;
    if (!comparison.diffPng.empty()) std::ofstream(dir / (name + ".diff.png"), std::ios::binary) << comparison.diffPng;
    return ::testing::AssertionFailure() << failure->message << "; pictures in " << dir;
  }
  return ::testing::AssertionSuccess();
}

TEST(PresentationGolden, MatchesTheReferencePictures) {
  const sys::Date live = startedAt.addingTimeInterval(5 * 60);
  struct Case {
    const char* name;
    Kind kind;
    offer::ContentState state;
    sys::Date builtAt;
  };
  const Case cases[] = {
      {"lock-screen-live", picture("lock-screen"), state(), live},
      {"lock-screen-ended", picture("lock-screen"), state(), endsAt},
      {"lock-screen-no-percent", picture("lock-screen"), state(std::nullopt), live},
      {"expanded-live", picture("expanded"), state(), live},
      {"compact-live", picture("compact"), state(), live},
      {"minimal-live", picture("minimal"), state(), live},
  };
  for (const Case& c : cases) {
    const auto views = buildAt(c.state, c.builtAt);
    EXPECT_TRUE(matchesGolden(c.name, png(sim::makeStage(*c.kind, views, drawnAt(c.builtAt)), 2)));
  }
}

// --- the island, measured in its pixels -------------------------------------

struct Pixel {
  int r, g, b;
};
Pixel at(const Image& image, int x, int y) {
  const std::uint32_t p =
      image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)];
  return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}
bool isAccent(Pixel c) { return c.b > 200 && c.r < 120 && c.g < 170; }
bool isWhite(Pixel c) { return c.r > 200 && c.g > 200 && c.b > 200; }
bool isBackdrop(Pixel c) { return std::abs(c.r - 92) < 3 && std::abs(c.g - 99) < 3 && std::abs(c.b - 115) < 3; }

// Per row, the island's extent: from the first pixel that is not backdrop to the last.
std::optional<std::pair<int, int>> islandRow(const Image& image, int y) {
  int first = -1, last = -1;
  for (int x = 0; x < image.width; ++x) {
    if (isBackdrop(at(image, x, y))) continue;
    if (first < 0) first = x;
    last = x;
  }
  if (first < 0) return std::nullopt;
  return std::pair{first, last};
}

TEST(IslandPixels, ContentStaysInsideTheIslandAndClearOfTheCameraAndTheKeylineIsFaint) {
  constexpr double scale = 2;
  const sys::Date fewMinutesIn = startedAt.addingTimeInterval(5 * 60), lastHalfHour = endsAt.addingTimeInterval(-1800);
  for (const char* device : {"iPhone 15 Pro", "iPhone 15 Pro Max"}) {
    const sim::DeviceProfile d = *sim::findDeviceProfile(device);
    for (const char* percent : {"50% OFF", "SAVE 50% ON YOUR FIRST YEAR OF PRO"}) {
      for (const sys::Date builtAt : {fewMinutesIn, lastHalfHour}) {
        const std::string name = std::string(device) + ", " + percent + ", " + builtAt.iso8601();
        const auto views = buildAt(state(percent), builtAt);
        const sim::StageSettings settings{d, &measurer(), builtAt};
        for (const Kind kind : {picture("expanded"), picture("compact"), picture("minimal")}) {
          const Image image = decode(png(sim::makeStage(*kind, views, settings), scale));
          ASSERT_GT(image.width, 0) << name;
          const int islandTop = static_cast<int>(d.islandTop * scale);
          int contentPixels = 0;
          int widest = 0;
          for (int y = 0; y < image.height; ++y) {
            const auto row = islandRow(image, y);
            if (row) widest = std::max(widest, row->second - row->first + 1);
            for (int x = 0; x < image.width; ++x) {
              const Pixel c = at(image, x, y);
              if (!isAccent(c) && !isWhite(c)) continue;
              ++contentPixels;
              ASSERT_TRUE(row && x > row->first && x < row->second)
                  << name << " " << kind->slug << ": content at " << x << "," << y << " outside the island";
              if (kind == picture("expanded")) {
                const double cx = (d.screen.width - d.camera.width) / 2 * scale;
                const bool underCamera = x > cx + 1 && x < cx + d.camera.width * scale - 1 && y > islandTop + 1 &&
                                         y < islandTop + d.camera.height * scale - 1;
                ASSERT_FALSE(underCamera) << name << ": content under the camera at " << x << "," << y;
              }
            }
          }
          EXPECT_GT(contentPixels, 50) << name << " " << kind->slug;
          if (kind == picture("compact")) {
            // The island widened to its content, within the expanded width.
            EXPECT_GE(widest, static_cast<int>(d.compactDefaultWidth() * scale) - 2) << name;
            EXPECT_LE(widest, static_cast<int>(d.expandedWidth * scale) + 2) << name;
          }
          // The keyline, halfway down the island's leading edge, is far fainter than the accent.
          const int middle =
              islandTop + static_cast<int>((kind == picture("expanded") ? 60 : d.compactHeight / 2) * scale);
          const auto row = islandRow(image, middle);
          ASSERT_TRUE(row) << name;
          for (int x = row->first; x < row->first + 3; ++x)
            EXPECT_LT(at(image, x, middle).b, 255 / 2) << name << " " << kind->slug;
        }
      }
    }
  }
}

// A phone set to a right-to-left language mirrors the card: the percent pill
// goes to the right half, and the bar fills from the right.
TEST(IslandPixels, RightToLeftMirrorsTheLockScreen) {
  const sys::Date live = startedAt.addingTimeInterval(5 * 60);
  const auto views = buildAt(state(), live);
  struct Seen {
    double headerAccentX;  // the mean x of the accent pixels in the card's top third
    int barFirst, barLast; // the accent run of the bar's row
  };
  auto look = [&](ui::LayoutDirection direction) {
    sim::StageSettings settings = drawnAt(live);
    settings.layoutDirection = direction;
    const Image image = decode(png(sim::makeStage(*picture("lock-screen"), views, settings), 2));
    Seen seen{0, image.width, -1};
    double sum = 0;
    int count = 0, barRow = -1, barCount = 0;
    for (int y = 0; y < image.height; ++y) {
      int rowCount = 0;
      for (int x = 0; x < image.width; ++x) {
        if (!isAccent(at(image, x, y))) continue;
        ++rowCount;
        if (y < image.height / 3) {
          sum += x;
          ++count;
        }
      }
      if (y > image.height * 2 / 3 && rowCount > barCount) {
        barCount = rowCount;
        barRow = y;
      }
    }
    seen.headerAccentX = count ? sum / count : 0;
    for (int x = 0; x < image.width && barRow >= 0; ++x) {
      if (!isAccent(at(image, x, barRow))) continue;
      seen.barFirst = std::min(seen.barFirst, x);
      seen.barLast = std::max(seen.barLast, x);
    }
    return std::pair{seen, image.width};
  };
  const auto [ltr, width] = look(ui::LayoutDirection::leftToRight);
  const auto [rtl, same] = look(ui::LayoutDirection::rightToLeft);
  ASSERT_EQ(width, same);
  EXPECT_LT(ltr.headerAccentX, width / 2.0);
  EXPECT_GT(rtl.headerAccentX, width / 2.0);
  // Five minutes into two hours the bar is nearly full; its empty end is on the trailing side.
  EXPECT_GT(rtl.barFirst, ltr.barFirst + 10);
  EXPECT_GT(rtl.barLast, ltr.barLast + 10);
}

// --- text the stand-in font cannot show, or shows only narrowly -------------

const sim::Diagnostic* findingOf(const sim::Stage& stage, const std::string& code) {
  for (const auto& d : stage.diagnostics) {
    if (d.code.id() == code) return &d;
  }
  return nullptr;
}

TEST(TextFindings, EmojiInColourPrivateUseAsAMissingGlyphNarrowWrapsAsNotes) {
  const sys::Date live = startedAt.addingTimeInterval(5 * 60);
  // An emoji is drawn from the colour font: inside the pill there are pixels
  // that are neither grey, white nor the accent.
  const sim::Stage fire = sim::makeStage(*picture("lock-screen"), buildAt(state("🔥 50% OFF"), live), drawnAt(live));
  EXPECT_FALSE(findingOf(fire, "text.missingGlyph"));
  const Image image = decode(png(fire, 2));
  int coloured = 0;
  for (int y = 0; y < image.height / 3; ++y) {
    for (int x = 0; x < image.width / 2; ++x) {
      const Pixel c = at(image, x, y);
      if (c.r > 150 && c.r > c.b + 60) ++coloured; // warm colours: nothing else on the card is
    }
  }
  EXPECT_GT(coloured, 20);

  const sim::Stage privateUse =
      sim::makeStage(*picture("lock-screen"), buildAt(state("50% \uE000 OFF"), live), drawnAt(live));
  const sim::Diagnostic* missing = findingOf(privateUse, "text.missingGlyph");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->severity(), sim::Severity::warning);
  EXPECT_THAT(missing->message, HasSubstr("U+E000"));
  EXPECT_THAT(missing->message, HasSubstr("lock screen"));

  // Inter sets the headline just too wide for one line: a note, never a warning.
  const sim::Diagnostic* near = findingOf(fire, "text.nearThreshold");
  ASSERT_TRUE(near);
  EXPECT_EQ(near->severity(), sim::Severity::note);
  EXPECT_THAT(near->message,
              HasSubstr("\"Your 3D studio is almost ready\" wraps to 2 lines, but would fit on one with"));
  EXPECT_LT(near->figures["moreRoom"].get<double>(), 0.02);
}

// Whether a text's setting was a close call is the stage's to judge, by how
// far Inter may stray from the system font: under 2 % more width is a note.
TEST(TextFindings, NearThresholdIsNotedOnlyWithinTheStandInFontsMargin) {
  // 5 points a character: "aaaa bbbb" is 45 wide on one line.
  static const ui::FixedAdvanceTextMeasurer fixed;
  const sim::StageSettings settings{sim::defaultDeviceProfile(), &fixed, startedAt};
  const auto text = [](const char* s) { return ui::Text(s).font(ui::Font::system(10)); };
  struct Case {
    const char* name;
    ui::View view;
    double width;     // proposed to the text
    const char* note; // absent: no note
  };
  const Case cases[] = {
      {"wrapped, 1.1 % short", text("aaaa bbbb"), 44.5, "wraps to 2 lines, but would fit on one with 1.1 % more room"},
      {"wrapped, 1.8 % short", text("aaaa bbbb"), 44.2, "wraps to 2 lines, but would fit on one with 1.8 % more room"},
      {"wrapped, 2.3 % short", text("aaaa bbbb"), 44, nullptr},
      {"shrunk", text("aaaaaaaaa").lineLimit(1).minimumScaleFactor(0.5), 44.5,
       "%, but would fit at full size with 1.1 % more room"}, // the scale is the search's
      {"cut", text("aaaa bbbb").lineLimit(1), 44.5, "is cut, but would fit whole with 1.1 % more room"},
      {"cut, 2.3 % short", text("aaaa bbbb").lineLimit(1), 44, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sim::BuiltPresentations views{c.view.frame(c.width, std::nullopt), {}};
    const sim::Stage stage = sim::makeStage(*picture("lock-screen"), views, settings);
    const sim::Diagnostic* near = findingOf(stage, "text.nearThreshold");
    if (!c.note) {
      EXPECT_FALSE(near);
      continue;
    }
    ASSERT_TRUE(near);
    EXPECT_EQ(near->severity(), sim::Severity::note);
    EXPECT_THAT(near->message, HasSubstr(c.note));
    EXPECT_DOUBLE_EQ(near->figures["moreRoom"].get<double>(), 45 / c.width - 1);
  }
}

// Content wider than the width it is given is never squeezed silently: cut
// beyond the card, or still inside it but over its own padding.
TEST(LayoutFindings, ContentWiderThanItsWidthIsAWarningWithWhatIsLeft) {
  static const ui::FixedAdvanceTextMeasurer fixed;
  const sim::StageSettings settings{sim::defaultDeviceProfile(), &fixed, startedAt}; // a card 371 pt wide
  const auto content = [](double width) {
    return ui::Capsule(ui::RoundedCornerStyle::continuous, ui::Color::white()).frame(width, 20).padding(16);
  };
  struct Case {
    const char* name;
    double width;
    const char* says; // absent: no finding
    double marginLeft;
  };
  const Case cases[] = {
      {"fits with its padding", 330, nullptr, 0},
      {"over its padding, inside the card", 350, "382 pt wide, 11 pt over the 371 pt it is given", 10.5},
      {"wider than the card", 400, "cut on the left and 14.5 pt on the right", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sim::Stage stage =
        sim::makeStage(*picture("lock-screen"), sim::BuiltPresentations{content(c.width), {}}, settings);
    const sim::Diagnostic* overflow = findingOf(stage, "layout.overflowWidth");
    if (!c.says) {
      EXPECT_FALSE(overflow);
      continue;
    }
    ASSERT_TRUE(overflow);
    EXPECT_EQ(overflow->severity(), sim::Severity::warning);
    EXPECT_THAT(overflow->message, HasSubstr(c.says));
    if (c.marginLeft > 0) {
      EXPECT_DOUBLE_EQ(overflow->figures["marginLeft"].get<double>(), c.marginLeft);
    }
  }
}

// --- the live views at an instant ---------------------------------------------

void collectTexts(const ui::LaidOutNode& node, std::vector<std::string>& out) {
  if (const auto* text = std::get_if<ui::drawable::Text>(&node.drawable)) out.push_back(text->string);
  for (const auto& child : node.children)
    collectTexts(child, out);
}

// What a stage shows of every presentation on it, read as the timeline and
// the preview read it.
std::vector<std::string> shownTexts(const sim::Stage& stage) {
  std::vector<std::string> texts;
  for (const sim::PresentationInfo& info : sim::presentationTable()) {
    const auto content = sim::contentOf(stage, info.presentation);
    texts.insert(texts.end(), content.texts.begin(), content.texts.end());
  }
  return texts;
}

double barFraction(const sim::Stage& stage) {
  for (const sim::PresentationInfo& info : sim::presentationTable()) {
    if (const auto progress = sim::contentOf(stage, info.presentation).progress) return *progress;
  }
  return -1; // no bar
}

TEST(LivePresentation, ShowsTheCountdownAndBarAtTheInstantDrawn) {
  // Built a minute before the start, so the views are live whatever is drawn.
  const auto views = buildAt(state(), startedAt.addingTimeInterval(-60));
  struct Case {
    const char* name;
    double at; // seconds after startedAt
    const char* timer;
    double fraction;
  };
  const Case cases[] = {
      {"before the start: the whole span", -30, "2:00:00", 1},
      {"at the start", 0, "2:00:00", 1},
      {"exactly an hour left", 3600, "1:00:00", 0.5},
      {"at the end", 7200, "0:00", 0},
      {"after the end", 9000, "0:00", 0},
  };
  for (const Case& c : cases) {
    const auto stage = sim::makeStage(*picture("lock-screen"), views, drawnAt(startedAt.addingTimeInterval(c.at)));
    EXPECT_THAT(shownTexts(stage), ::testing::Contains(c.timer)) << c.name;
    EXPECT_NEAR(barFraction(stage), c.fraction, 1e-9) << c.name;
  }
  const auto justUnder = sim::makeStage(*picture("compact"), views, drawnAt(startedAt.addingTimeInterval(3600.2)));
  EXPECT_THAT(shownTexts(justUnder), ::testing::Contains("1:00:00")) << "59:59.8 left reads as a whole hour";
}

TEST(LivePresentation, ViewBuiltBeforeTheEndAndDrawnAfterItStopsAtZeroButKeepsItsHeadline) {
  const auto views = buildAt(state(), endsAt.addingTimeInterval(-60));
  const auto stage = sim::makeStage(*picture("lock-screen"), views, drawnAt(endsAt.addingTimeInterval(600)));
  const auto texts = shownTexts(stage);
  EXPECT_THAT(texts, ::testing::Contains("0:00"));
  EXPECT_THAT(texts, ::testing::Contains("Your 3D studio is almost ready"));
  EXPECT_EQ(barFraction(stage), 0);

  const auto ended = sim::makeStage(*picture("lock-screen"), buildAt(state(), endsAt), drawnAt(endsAt));
  EXPECT_THAT(shownTexts(ended), ::testing::Contains("Offer ended"));
  EXPECT_EQ(barFraction(ended), -1) << "the ended form has no bar";
}

// Warnings only: notes (a narrow wrap, a grown island) never ask for action.
std::vector<std::string> messages(const sim::Stage& stage) {
  std::vector<std::string> out;
  for (const sim::Diagnostic& d : stage.diagnostics) {
    if (d.severity() != sim::Severity::note) out.push_back(d.message);
  }
  return out;
}

TEST(PresentationBudget, WarnsWhereContentNeedsMoreRoomThanItsPresentationGives) {
  const auto live = startedAt.addingTimeInterval(60);
  const auto fits = buildAt(state(), live);
  EXPECT_THAT(messages(sim::makeStage(*picture("lock-screen"), fits, drawnAt(live))), ::testing::IsEmpty());
  EXPECT_THAT(messages(sim::makeStage(*picture("minimal"), fits, drawnAt(live))), ::testing::IsEmpty());

  const auto wide = buildAt(state("EVERYTHING 75% OFF TODAY ONLY FOR NEW MEMBERS"), live);
  const auto compact = messages(sim::makeStage(*picture("compact"), wide, drawnAt(live)));
  EXPECT_THAT(compact, ::testing::Contains(HasSubstr("compact leading: content is")));
  const auto lock = messages(sim::makeStage(*picture("lock-screen"), wide, drawnAt(live)));
  EXPECT_THAT(lock, ::testing::Contains(HasSubstr("\"LIMITED TIME\" shrunk to"))) << "the label gives way to the pill";

  // A header wider than the card is cut on both sides, and says so.
  const auto header = sim::makeStage(*picture("lock-screen"),
                                     buildAt(state("SAVE 50% ON YOUR FIRST YEAR OF PRO"), live), drawnAt(live));
  const auto overflow = std::find_if(header.diagnostics.begin(), header.diagnostics.end(),
                                     [](const sim::Diagnostic& d) { return d.code.id() == "layout.overflowWidth"; });
  ASSERT_NE(overflow, header.diagnostics.end()) << ::testing::PrintToString(messages(header));
  EXPECT_EQ(overflow->severity(), sim::Severity::warning);
  EXPECT_EQ(overflow->presentation, sim::Presentation::lockScreen);
  EXPECT_GT(overflow->figures["cutLeft"].get<double>(), 1);
  EXPECT_NEAR(overflow->figures["cutLeft"].get<double>(), overflow->figures["cutRight"].get<double>(), 1e-6);
  EXPECT_THAT(overflow->message, HasSubstr("cut on the left and"));
}

// The label gives way to a long pill: it shrinks, down to 70 %, and only
// then is it cut; it never takes a second line.
TEST(BadgeRowOnTheSystemFont, LabelShrinksToSeventyPercentBeforeItTruncates) {
  const ui::View row = offer::OfferBadgeRow{.percentOffText = "EVERYTHING 75% OFF", .compact = false};
  ui::LayoutOptions options;
  options.measurer = &measurer();
  const ui::LayoutResult ideal = ui::layout(row, ui::ProposedSize{}, options);
  EXPECT_THAT(ideal.fits, ::testing::IsEmpty());
  double labelWidth = 0;
  for (const auto& child : ideal.root.children) {
    std::vector<std::string> texts;
    collectTexts(child, texts);
    if (texts == std::vector<std::string>{"LIMITED TIME"}) labelWidth = child.frame.size.width;
  }
  ASSERT_GT(labelWidth, 0);
  const double rest = ideal.root.frame.size.width - labelWidth; // the pill and the spacing

  struct Case {
    double labelShare; // of its natural width
    double minScale, maxScale;
    bool truncated;
  };
  for (const Case c : {Case{0.85, 0.8, 0.86, false}, Case{0.72, 0.7, 0.73, false}, Case{0.5, 0.7, 0.7, true}}) {
    const ui::LayoutResult r =
        ui::layout(row, ui::ProposedSize{rest + c.labelShare * labelWidth, std::nullopt}, options);
    ASSERT_EQ(r.fits.size(), 1u) << c.labelShare;
    EXPECT_EQ(r.fits[0].text, "LIMITED TIME");
    EXPECT_GE(r.fits[0].scale, c.minScale - 1e-9) << c.labelShare;
    EXPECT_LE(r.fits[0].scale, c.maxScale + 1e-9) << c.labelShare;
    EXPECT_EQ(r.fits[0].truncated, c.truncated) << c.labelShare;
    EXPECT_NEAR(r.root.frame.size.height, ideal.root.frame.size.height, 1e-9) << "one line, whatever the width";
  }
}

// --- the render command ------------------------------------------------------

using HostRun = testing_support::CliRun;
using Json = simulator::Json;

HostRun render(std::vector<std::string> args) {
  args.insert(args.begin(), "render");
  return testing_support::runCli(std::move(args));
}

class RenderCommand : public testing_support::ScratchDirTest {
protected:
  std::string example = std::string(OFFER_EXAMPLES_DIR) + "/offer-state.json";
};

TEST_F(RenderCommand, WritesEveryPresentationAndAnOverviewDeterministically) {
  const HostRun first = render({example, "--now", "2026-12-16T15:05:00Z", "--out", dir.string()});
  ASSERT_EQ(first.status, 0) << first.err;
  for (const char* name : {"lock-screen", "expanded", "compact", "minimal", "overview"}) {
    EXPECT_THAT(first.out, HasSubstr((dir / (std::string(name) + ".png")).string()));
  }
  const Image lock = decode(read("lock-screen.png"));
  EXPECT_EQ(lock.width, 393 * 3) << "the default scale is 3";
  const std::string bytes = read("overview.png");
  ASSERT_EQ(render({example, "--now", "2026-12-16T15:05:00Z", "--out", dir.string()}).status, 0);
  EXPECT_EQ(read("overview.png"), bytes) << "the same inputs give the same bytes";
}

// Several files in one run: each file's pictures in a folder of its name,
// compared with the goldens' folder of that name; the findings judged as one
// run, the worst status, and a line of JSON per file.
TEST_F(RenderCommand, SeveralFilesEachDrawIntoAFolderOfTheirNameAndCompareWithTheirGoldens) {
  const std::string examples = OFFER_EXAMPLES_DIR;
  std::filesystem::create_directories(dir / "other");
  std::filesystem::copy_file(examples + "/push-update.json", dir / "other" / "push-update.json");
  const std::vector<std::string> files{examples + "/push-update.json", examples + "/push-start.json",
                                       (dir / "other" / "push-update.json").string()};
  const auto run = [&](const std::string& out, std::vector<std::string> extra) {
    std::vector<std::string> args = files;
    args.insert(args.end(), {"--now", "2026-12-16T15:05:00Z", "--scale", "1", "--out", (dir / out).string()});
    args.insert(args.end(), extra.begin(), extra.end());
    return render(args);
  };
  const HostRun goldens = run("goldens", {});
  ASSERT_EQ(goldens.status, 0) << goldens.err;
  for (const char* folder : {"push-update", "push-start", "push-update-2"})
    EXPECT_TRUE(std::filesystem::exists(dir / "goldens" / folder / "overview.png")) << folder;
  EXPECT_THAT(goldens.err, HasSubstr("3 files: 0 with errors"));

  const HostRun same = run("again", {"--compare", (dir / "goldens").string(), "--json"});
  EXPECT_EQ(same.status, 0) << same.err;
  std::istringstream lines(same.out);
  std::vector<Json> objects;
  for (std::string line; std::getline(lines, line);)
    objects.push_back(Json::parse(line));
  ASSERT_EQ(objects.size(), files.size() + 1);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(objects[i].at("file"), files[i]);
    EXPECT_EQ(objects[i].at("comparisons").size(), 6u) << "four presentations, the other outcome and the overview";
  }

  // A file that cannot be read is one finding; the others are still drawn.
  std::vector<std::string> args = files;
  args.insert(args.end(), {(dir / "missing.json").string(), "--now", "2026-12-16T15:05:00Z", "--scale", "1", "--format",
                           "svg", "--out", (dir / "svg").string()});
  const HostRun missing = render(args);
  EXPECT_EQ(missing.status, 66);
  EXPECT_THAT(missing.err, HasSubstr("missing.json: error: cannot read"));
  EXPECT_TRUE(std::filesystem::exists(dir / "svg" / "push-start" / "overview.svg"));
}

TEST_F(RenderCommand, HonoursFormatScaleDeviceAndPresentation) {
  const HostRun r = render({example, "--now", "2026-12-16T15:05:00Z", "--out", dir.string(), "--format", "svg",
                            "--presentation", "minimal", "--device", "iphone-15-pro-max"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "minimal.svg"));
  EXPECT_FALSE(std::filesystem::exists(dir / "lock-screen.svg"));
  EXPECT_THAT(read("minimal.svg"), HasSubstr("width=\"430pt\""));

  ASSERT_EQ(render({example, "--now", "2026-12-16T15:05:00Z", "--out", dir.string(), "--scale", "1", "--presentation",
                    "lock-screen"})
                .status,
            0);
  EXPECT_EQ(decode(read("lock-screen.png")).width, 393);
}

TEST_F(RenderCommand, StrictTurnsBudgetWarningsIntoFailure) {
  const std::string wide = (std::filesystem::temp_directory_path() / "offer-wide-state.json").string();
  std::ofstream(wide) << R"({"startedAt":819126000,"endsAt":819133200,"perWeekText":"w",)"
                         R"("percentOffText":"EVERYTHING 75% OFF TODAY ONLY FOR NEW MEMBERS"})";
  const HostRun lax = render({wide, "--now", "2026-12-16T15:05:00Z", "--out", dir.string()});
  EXPECT_EQ(lax.status, 0);
  EXPECT_THAT(lax.err, HasSubstr("warning: compact leading: content is"));
  const HostRun strict = render({wide, "--now", "2026-12-16T15:05:00Z", "--out", dir.string(), "--strict"});
  EXPECT_EQ(strict.status, 1);
  std::filesystem::remove(wide);
}

// A push drawn long after its activity went has nothing to draw: the
// command still succeeds, writes nothing, and says why rather than nothing.
TEST_F(RenderCommand, SaysWhyWhenNothingIsDrawn) {
  const std::string push = std::string(OFFER_EXAMPLES_DIR) + "/push-start.json";
  const HostRun r = render({push, "--now", "2026-12-20T12:00:00Z", "--out", dir.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("note: nothing drawn at 2026-12-20T12:00:00Z: removed"));
  EXPECT_FALSE(std::filesystem::exists(dir / "lock-screen.png"));
}

// A state is the app's start of the activity no later than its offer's
// start: drawn long after, what is shown is what the system's own end left,
// said once in a note and picture by picture in `absent`, as a timeline of
// that start shows it.
TEST_F(RenderCommand, AStateDrawnLongAfterItsOfferShowsWhatTheSystemsEndLeft) {
  struct Case {
    const char* now;
    std::vector<std::string> drawn, absent;
    bool note;
  };
  const Case cases[] = {
      {"2026-12-16T22:59:00Z", {"lock-screen", "expanded", "compact", "minimal"}, {}, false},
      {"2026-12-16T23:00:00Z", {"lock-screen"}, {"expanded", "compact", "minimal"}, true},
      {"2026-12-17T02:59:00Z", {"lock-screen"}, {"expanded", "compact", "minimal"}, true},
      {"2026-12-17T10:00:00Z", {}, {"lock-screen", "expanded", "compact", "minimal"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    std::filesystem::remove_all(dir);
    const HostRun r = render({example, "--now", c.now, "--out", dir.string(), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = nlohmann::json::parse(r.out);
    for (const std::string& slug : c.drawn)
      EXPECT_TRUE(std::filesystem::exists(dir / (slug + ".png"))) << slug;
    for (const std::string& slug : c.absent) {
      EXPECT_FALSE(std::filesystem::exists(dir / (slug + ".png"))) << slug;
      EXPECT_TRUE(out["absent"].contains(slug)) << slug;
    }
    const bool noted = std::any_of(out["diagnostics"].begin(), out["diagnostics"].end(),
                                   [](const auto& d) { return d["code"] == "lifecycle.endedBySystem"; });
    EXPECT_EQ(noted, c.note);
  }
  // The views on show stay the ones built at the instant asked, while the
  // activity runs: after the offer's end, its ended form.
  const HostRun ended =
      render({example, "--now", "2026-12-16T18:00:00Z", "--presentation", "compact", "--json", "--out", dir.string()});
  EXPECT_THAT(ended.out, HasSubstr("0:00"));
}

TEST_F(RenderCommand, ReportsBadOptionsAndUnwritableOutput) {
  EXPECT_EQ(render({"--device", "Pixel 9"}).status, 64);
  EXPECT_EQ(render({"--scale", "4"}).status, 64);
  EXPECT_EQ(render({"--format", "gif"}).status, 64);
  std::ofstream(dir.string() + ".file") << "x";
  const HostRun r = render({example, "--now", "2026-12-16T15:05:00Z", "--out", dir.string() + ".file/sub"});
  EXPECT_EQ(r.status, 74) << r.err;
  EXPECT_THAT(r.err, HasSubstr("cannot create"));
  EXPECT_FALSE(std::filesystem::exists(dir.string() + ".file/sub"));
  std::filesystem::remove(dir.string() + ".file");
}

} // namespace
