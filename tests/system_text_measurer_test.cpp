// The process's shared text measurer on the real font: its cache, its font
// set, and drawing its layouts from several threads.
#include "extension/dynamic_island_presentation.hpp"
#include "extension/lock_screen_presentation.hpp"
#include "platform/toolkit/drawing.hpp"
#include "simulator/stage/stage.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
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
