// The process's shared text measurer on the real font: its cache, its font
// set, and drawing its layouts from several threads.
#include "extension/dynamic_island_presentation.hpp"
#include "extension/lock_screen_presentation.hpp"
#include "extension/offer_context.hpp"
#include "platform/system/date.hpp"
#include "platform/system/url.hpp"
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/pango_text_layout_internal.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "platform/toolkit/view.hpp"
#include "simulator/device/device.hpp"
#include "simulator/presentation.hpp"
#include "simulator/stage/presentations.hpp"
#include "simulator/stage/stage.hpp"
#include "state/offer_activity_attributes.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace {

namespace sys = platform::system;
namespace ui = platform::toolkit;

const sys::Date startedAt(819126000);

simulator::BuiltPresentations build() {
  sys::ScopedClock clock(startedAt.addingTimeInterval(60));
  const offer::OfferActivityContext context(offer::ContentState{.startedAt = startedAt,
                                                                .endsAt = startedAt.addingTimeInterval(7200),
                                                                .perWeekText = "$4.99/week",
                                                                .percentOffText = "50% OFF"},
                                            false);
  return {offer::lockScreenPresentation(context), simulator::build(offer::dynamicIslandPresentation(context))};
}

std::string png(const simulator::Stage& stage) {
  auto picture = ui::makePicture(ui::ImageFormat::png, stage.size, 3);
  simulator::drawStage(stage, picture->canvas());
  return picture->finish();
}

simulator::Stage lockScreen(const simulator::BuiltPresentations& views, const ui::TextMeasurer& measurer) {
  return simulator::makeStage(*simulator::pictureWithSlug("lock-screen"), views,
                              {simulator::defaultDeviceProfile(), &measurer, startedAt.addingTimeInterval(90)});
}

TEST(SystemTextMeasurer, IsOneCacheForTheWholeProcess) {
  EXPECT_EQ(ui::makeSystemTextMeasurer(), ui::makeSystemTextMeasurer());
}

// A card drawn again asks the shaper nothing, and a cached layout draws the
// same pixels as one shaped for the picture.
TEST(SystemTextMeasurer, SecondRenderMeasuresNothingAndDrawsTheSameBytes) {
  const auto views = build();
  const auto system = ui::makeSystemTextMeasurer();
  const ui::CachingTextMeasurer cache(system->measurer());

  const std::string first = png(lockScreen(views, cache));
  const auto measured = cache.measureCalls();
  EXPECT_GT(measured, 0u);
  EXPECT_GT(cache.counts().hits, 0u) << "one layout pass already asks for some texts twice";

  EXPECT_EQ(png(lockScreen(views, cache)), first);
  EXPECT_EQ(cache.measureCalls(), measured) << "the second render was served from the cache";
  EXPECT_EQ(png(lockScreen(views, *system->measurer())), first) << "the uncached measurer draws the same bytes";
}

// Rendering services draw on many threads with one measurer: layouts made on
// one thread and shared by all must draw the same picture everywhere.
TEST(SystemTextMeasurer, FourThreadsDrawingSharedLayoutsGetIdenticalPictures) {
  const auto views = build();
  const auto& measurer = *ui::makeSystemTextMeasurer();
  const simulator::Stage shared = lockScreen(views, measurer);
  const std::string want = png(shared);

  constexpr int threads = 4;
  constexpr int rounds = 3;
  std::vector<std::vector<std::string>> got(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        got[t].push_back(png(shared));                      // the very same layouts
        got[t].push_back(png(lockScreen(views, measurer))); // laid out here, from the shared cache
      }
    });
  }
  for (std::thread& w : workers)
    w.join();
  for (int t = 0; t < threads; ++t) {
    ASSERT_EQ(got[t].size(), 2u * rounds);
    for (const std::string& picture : got[t])
      EXPECT_EQ(picture, want) << "thread " << t;
  }
}

// Inter has no emoji; they come from the colour emoji font at the text's size.
TEST(SystemTextMeasurer, DrawsEmojiInColourAtTheTextSize) {
  const auto& measurer = *ui::makeSystemTextMeasurer();
  const ui::Font font = ui::Font::system(20);
  const auto emoji = measurer.layout(
      ui::TextRequest{"\xF0\x9F\x94\xA5", font, 0, std::nullopt, std::nullopt, ui::TextAlignment::leading});
  const auto letter =
      measurer.layout(ui::TextRequest{"M", font, 0, std::nullopt, std::nullopt, ui::TextAlignment::leading});
  EXPECT_GT(emoji->size().width, 0.8 * 20);
  EXPECT_LT(emoji->size().width, 1.6 * 20);
  EXPECT_LT(emoji->size().height, 1.5 * letter->size().height) << "not the emoji font's own bitmap size";

  auto picture = ui::makePicture(ui::ImageFormat::png, emoji->size(), 2);
  ui::draw(
      ui::LaidOutNode{{{0, 0}, emoji->size()}, ui::drawable::Text{emoji, "fire", ui::Color::white()}, std::nullopt, {}},
      picture->canvas());
  const std::string bytes = picture->finish();
  struct Reader {
    const std::string& bytes;
    std::size_t at;
  } reader{bytes, 0};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->at + length > r->bytes.size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes.data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  int colourful = 0;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) {
      std::uint32_t p;
      std::memcpy(&p, data + y * stride + x * 4, 4);
      const int r = static_cast<int>((p >> 16) & 0xff), g = static_cast<int>((p >> 8) & 0xff),
                b = static_cast<int>(p & 0xff);
      if (std::max({r, g, b}) - std::min({r, g, b}) > 100) ++colourful;
    }
  }
  cairo_surface_destroy(surface);
  EXPECT_GT(colourful, 50) << "drawn in the font's colours, not the text colour";
}

// The system falls back to its own fonts for the scripts its font lacks; the
// stand-ins do too, so such a text is measured on real glyphs, not boxes, and
// only a character no font has is missing.
TEST(SystemTextMeasurer, FallsBackForEveryScriptThePhoneShows) {
  const auto& measurer = *ui::makeSystemTextMeasurer();
  struct Case {
    const char* script;
    const char* text;
    bool missing;
  };
  const Case cases[] = {
      {"Arabic", "\u062E\u0635\u0645 \u0665\u0660\u066A", false},
      {"Hebrew", "\u05D4\u05E0\u05D7\u05D4 50%", false},
      {"Chinese", "\u4E94\u6298\u4F18\u60E0", false},
      {"Japanese", "\u534A\u984D\u30BB\u30FC\u30EB", false},
      {"Thai", "\u0E25\u0E14 50%", false},
      {"Devanagari", "\u091B\u0942\u091F 50%", false},
      {"a private-use character", "50% \uE000", true},
  };
  for (const Case& c : cases) {
    for (const ui::FontWeight weight : {ui::FontWeight::regular, ui::FontWeight::bold}) {
      const auto layout = measurer.layout(ui::TextRequest{c.text, ui::Font::system(14, weight), 0, std::nullopt,
                                                          std::nullopt, ui::TextAlignment::leading});
      EXPECT_EQ(!layout->missingGlyphs().empty(), c.missing) << c.script;
      EXPECT_GT(layout->size().width, 0) << c.script;
    }
  }
}

// Fontconfig is set up once per process, so each check runs in a fresh one
// whose environment names a configuration with only some of the fonts.
TEST(SystemTextMeasurerDeathTest, MissingEmojiFontNamesThePackageToInstall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "offer-no-emoji";
  std::filesystem::create_directories(dir / "cache");
  const std::filesystem::path config = dir / "fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>/usr/share/fonts/opentype/inter</dir><cachedir>"
                        << (dir / "cache").string() << "</cachedir></fontconfig>\n";
  EXPECT_EXIT(
      {
        setenv("FONTCONFIG_FILE", config.c_str(), 1);
        try {
          ui::makeSystemTextMeasurer();
        } catch (const ui::FontMissing& e) {
          std::cerr << e.what() << std::endl;
          std::exit(0);
        }
        std::exit(1);
      },
      testing::ExitedWithCode(0), "fonts-noto-color-emoji");
}

} // namespace

// The user's own fonts: a folder made here holds an installed font copied
// under a name of its own, as a designer's download would sit in a folder.
namespace user_font_dirs {

namespace ui = platform::toolkit;

class UserFontDirs : public ::testing::Test {
protected:
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("offer-fonts-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  void SetUp() override {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void copy(const char* installed, const char* as) {
    std::filesystem::copy_file(std::string("/usr/share/fonts/truetype/noto/") + installed, dir / as);
  }
  // A font set of the folder, with the system font's names and tracking as given.
  ui::FontSetOptions set(std::vector<std::string> systemFamilies = {},
                         std::vector<std::pair<double, double>> tracking = {}) const {
    ui::FontSetOptions options;
    options.dirs = {dir.string()};
    options.systemFamilies = std::move(systemFamilies);
    options.tracking = std::move(tracking);
    return options;
  }
  static double width(const ui::TextMeasurer& m, const std::string& text, double size = 13, double tracking = 0) {
    return m
        .layout(ui::TextRequest{text, ui::Font::system(size, ui::FontWeight::regular), tracking, std::nullopt,
                                std::nullopt, ui::TextAlignment::leading})
        ->size()
        .width;
  }
};

// A folder without the system font goes before the stand-ins only for
// what Inter lacks: Latin is still Inter's, Hebrew is the folder's.
TEST_F(UserFontDirs, AFolderWithoutTheSystemFontComesFirstForOtherScripts) {
  copy("NotoSerifHebrew-Regular.ttf", "House-Hebrew.ttf");
  const auto standIn = ui::makeSystemTextMeasurer();
  const auto withDir = ui::detail::makePangoTextMeasurer(set());

  const ui::FontSetReport fonts = *withDir->fonts();
  EXPECT_TRUE(fonts.standIn);
  EXPECT_EQ(fonts.family, "Inter");
  EXPECT_EQ(fonts.dirFamilies, std::vector<std::string>{"Noto Serif Hebrew"});
  EXPECT_EQ(ui::describe(fonts), "Inter (stand-in); first for other scripts: Noto Serif Hebrew from " + dir.string());
  EXPECT_EQ(ui::describe(*standIn->fonts()), "Inter (stand-in)");

  EXPECT_EQ(width(*withDir, "Your 3D studio"), width(*standIn, "Your 3D studio"));
  const std::string hebrew = "\u05D4\u05E0\u05D7\u05D4 \u05DC\u05DE\u05E0\u05D5\u05D9\u05D9\u05DD";
  EXPECT_NE(width(*withDir, hebrew), width(*standIn, hebrew)) << "the folder's Hebrew, not Noto Sans Hebrew";
}

// Found under a system family's name, the folder's font measures every text,
// tracked by size from the table; a text's own tracking takes the table's
// place, and the stand-in is never tracked.
TEST_F(UserFontDirs, TheSystemFontFoundMeasuresTheTextsWithItsTracking) {
  copy("NotoSerif-Regular.ttf", "SystemFont-Copy.ttf");
  const std::vector<std::pair<double, double>> loose{{6, 100}, {80, 100}}; // a tenth of an em at every size
  const auto standIn = ui::makeSystemTextMeasurer();
  const auto system = ui::detail::makePangoTextMeasurer(set({"Noto Serif"}));
  const auto tracked = ui::detail::makePangoTextMeasurer(set({"Noto Serif"}, loose));
  const auto standInTracked = ui::detail::makePangoTextMeasurer(set({}, loose));

  const ui::FontSetReport fonts = *system->fonts();
  EXPECT_FALSE(fonts.standIn);
  EXPECT_EQ(fonts.family, "Noto Serif");
  EXPECT_EQ(ui::describe(fonts), "Noto Serif from " + dir.string());

  const std::string text = "illicit"; // 7 clusters, narrow in Inter and serifed wide in the copy
  EXPECT_GT(width(*system, text), 1.1 * width(*standIn, text)) << "set in the folder's serif, not in Inter";
  EXPECT_NEAR(width(*tracked, text, 10), width(*system, text, 10) + 7 * 1.0, 0.01) << "0.1 em at 10 pt";
  EXPECT_NEAR(width(*tracked, text, 10, 2), width(*system, text, 10, 2), 0.01) << "its own tracking replaces it";
  EXPECT_EQ(width(*standInTracked, "Your 3D studio"), width(*standIn, "Your 3D studio"));
}

// Found as its two optical cuts, the system font is set in the text cut
// below the display size and in the display cut from it.
TEST_F(UserFontDirs, TheTextCutBelowTheDisplaySizeAndTheDisplayCutFromIt) {
  copy("NotoSerif-Regular.ttf", "Text.ttf");
  copy("NotoSans-Regular.ttf", "Display.ttf");
  ui::FontSetOptions cuts = set({"Variable", "Noto Serif", "Noto Sans"});
  cuts.textFamily = "Noto Serif";
  cuts.displayFamily = "Noto Sans";
  const auto system = ui::detail::makePangoTextMeasurer(cuts);
  const auto serif = ui::detail::makePangoTextMeasurer(set({"Noto Serif"}));
  const auto sans = ui::detail::makePangoTextMeasurer(set({"Noto Sans"}));
  EXPECT_EQ(system->fonts()->family, "Noto Serif, Noto Sans");
  EXPECT_EQ(width(*system, "illicit", 19.5), width(*serif, "illicit", 19.5));
  EXPECT_EQ(width(*system, "illicit", 20), width(*sans, "illicit", 20));
  EXPECT_NE(width(*serif, "illicit", 20), width(*sans, "illicit", 20));
}

TEST(SystemTracking, ReadsTheTableBySizeInPoints) {
  const std::vector<std::pair<double, double>> table{{6, 41}, {12, 0}, {17, -26}, {80, 0}};
  const struct {
    double size, points;
  } cases[] = {
      {12, 0},                     // a size listed, at zero
      {17, -26 * 17 / 1000.0},     // a size listed
      {14.5, -13 * 14.5 / 1000.0}, // half-way between 12 and 17
      {4, 41 * 4 / 1000.0},        // below the table: its first value
      {100, 0},                    // above it: its last
  };
  for (const auto& c : cases)
    EXPECT_NEAR(ui::trackingAt(table, c.size), c.points, 1e-12) << c.size;
  EXPECT_EQ(ui::trackingAt({}, 13), 0);
}

// A line in a script the stand-in lacks is as tall as a Latin line: Noto
// Sans Arabic's own line is half as tall again, which alone overflowed the
// card. A wrapped Arabic text stacks Latin-height lines on Latin baselines.
TEST(ScriptLineHeight, EveryScriptTakesTheSystemFontsLine) {
  const auto& measurer = *ui::makeSystemTextMeasurer();
  const auto layout = [&](const std::string& text, std::optional<double> width = std::nullopt) {
    return measurer.layout(ui::TextRequest{text, ui::Font::system(13, ui::FontWeight::bold), 0, width, std::nullopt,
                                           ui::TextAlignment::leading});
  };
  const auto latin = layout("50% OFF");
  const struct {
    const char* script;
    std::string text;
  } cases[] = {
      {"Arabic", "\u062E\u0635\u0645 \u0665\u0660\u066A"},
      {"Thai", "\u0E25\u0E14 50%"},
      {"Devanagari", "\u091B\u0942\u091F 50%"},
      {"Arabic beside Latin", "50% \u062E\u0635\u0645"},
  };
  for (const auto& c : cases) {
    const auto one = layout(c.text);
    EXPECT_EQ(one->size().height, latin->size().height) << c.script;
    EXPECT_EQ(one->firstBaseline(), latin->firstBaseline()) << c.script;
  }
  const std::string arabic = "\u062E\u0635\u0645 \u0665\u0660\u066A \u0644\u0645\u062F\u0629 "
                             "\u0645\u062D\u062F\u0648\u062F\u0629";
  const auto wrapped = layout(arabic, 40.0);
  ASSERT_GT(wrapped->lineCount(), 1);
  EXPECT_DOUBLE_EQ(wrapped->size().height, wrapped->lineCount() * latin->size().height);
}

// Drawn, each line lands in its own band of the box the measurer reported,
// whether the glyphs are drawn directly or (with a glyph no font has, drawn
// as a box) through Pango line by line.
TEST(ScriptLineHeight, EachLineIsDrawnInItsOwnBand) {
  const auto& measurer = *ui::makeSystemTextMeasurer();
  const std::string arabic = "\u062E\u0635\u0645 \u0665\u0660\u066A \u0644\u0645\u062F\u0629 "
                             "\u0645\u062D\u062F\u0648\u062F\u0629";
  for (const std::string& text : {arabic, arabic + " \uE000"}) {
    const auto layout = measurer.layout(ui::TextRequest{text, ui::Font::system(13, ui::FontWeight::bold), 0, 40.0,
                                                        std::nullopt, ui::TextAlignment::leading});
    const int lines = layout->lineCount();
    ASSERT_GT(lines, 1);
    constexpr int scale = 4;
    const int width = static_cast<int>(std::ceil(layout->size().width)) * scale;
    const double band = layout->size().height / lines;
    // Room above and below the box, to see ink that strays out of it.
    const int margin = static_cast<int>(band) * scale;
    const int height = static_cast<int>(std::ceil(layout->size().height)) * scale + 2 * margin;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    cairo_set_source_rgb(cr, 1, 1, 1);
    dynamic_cast<const ui::detail::PangoTextLayout&>(*layout).show(cr, {0, static_cast<double>(margin) / scale});
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    std::vector<int> inkPerBand(static_cast<std::size_t>(lines) + 2, 0);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (data[y * cairo_image_surface_get_stride(surface) + x * 4 + 3] < 128) continue;
        const double inBox = (static_cast<double>(y) / scale) - static_cast<double>(margin) / scale;
        const int b = inBox < 0 ? 0 : inBox >= layout->size().height ? lines + 1 : 1 + static_cast<int>(inBox / band);
        ++inkPerBand[static_cast<std::size_t>(b)];
      }
    }
    cairo_surface_destroy(surface);
    for (int line = 1; line <= lines; ++line)
      EXPECT_GT(inkPerBand[static_cast<std::size_t>(line)], 20) << "line " << line << (text == arabic ? "" : ", boxed");
    EXPECT_LT(inkPerBand.front() + inkPerBand.back(), inkPerBand[1] / 4) << "little ink outside the box";
  }
}

} // namespace user_font_dirs

namespace {

// Every text of a stage's content and labels, with the width it was laid out at.
void textWidths(const ui::LaidOutNode& node, std::map<std::string, double>& out) {
  if (const auto* text = std::get_if<ui::drawable::Text>(&node.drawable)) out[text->string] = node.frame.size.width;
  for (const ui::LaidOutNode& child : node.children)
    textWidths(child, out);
}
std::map<std::string, double> textWidths(const simulator::Stage& stage) {
  std::map<std::string, double> out;
  for (const simulator::StageItem& item : stage.items) {
    if (const auto* content = std::get_if<simulator::stage::Content>(&item)) textWidths(content->root, out);
  }
  return out;
}

} // namespace

namespace user_font_dirs {

// The watch sets its Smart Stack in its own system font where the user has
// it: the watch's texts are that font's, the phone's pictures stay the
// phone font's.
TEST_F(UserFontDirs, TheWatchsTextsAreMeasuredInTheWatchsOwnFont) {
  copy("NotoSerif-Regular.ttf", "WatchFont.ttf");
  const auto phone = ui::makeSystemTextMeasurer();
  const auto watch = ui::detail::makePangoTextMeasurer(set({"Noto Serif"}));
  const auto views = build();
  simulator::StageSettings settings{simulator::defaultDeviceProfile(), phone.get(), startedAt.addingTimeInterval(90)};
  settings.appName = "illicit"; // narrow in Inter, wide in the serif
  const auto* smartStack = simulator::pictureWithSlug("smart-stack");
  const auto* compact = simulator::pictureWithSlug("compact");
  const auto standInWatch = textWidths(simulator::makeStage(*smartStack, views, settings));
  const auto standInCompact = textWidths(simulator::makeStage(*compact, views, settings));
  settings.watchMeasurer = watch.get();
  const auto ownWatch = textWidths(simulator::makeStage(*smartStack, views, settings));
  const auto ownCompact = textWidths(simulator::makeStage(*compact, views, settings));
  ASSERT_TRUE(ownWatch.contains("illicit"));
  EXPECT_GT(ownWatch.at("illicit"), standInWatch.at("illicit") + 1.5) << "set in the watch's serif";
  EXPECT_EQ(ownCompact, standInCompact) << "the phone's island is the phone font's";
}

} // namespace user_font_dirs
