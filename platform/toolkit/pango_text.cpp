#include "platform/system/unicode.hpp"
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/pango_text_layout_internal.hpp"
#include "platform/toolkit/text_measurer.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::toolkit {
namespace detail {
namespace {

constexpr const char* systemFamily = "Inter";
constexpr const char* emojiFamily = "Noto Color Emoji";

// Where Debian's fonts-inter, fonts-noto-color-emoji, fonts-noto-core and
// fonts-noto-cjk put their files. Only these are loaded: reading the whole
// system configuration and every font it lists cost more than the rest of a
// render, and a font that merely happens to be installed must not change a
// measurement. Fontconfig's cache of each folder (kept up to date by the
// packages' install triggers) spares scanning them.
// Inter stands in for the system font; the Noto sans faces stand in for the
// fonts the system falls back to for the scripts Inter lacks (Arabic, Hebrew,
// Thai, Devanagari, ... and CJK), in the two weights they come in. An accepted
// font cannot be rejected again, so the sans globs also take the few UI and
// mono cuts; fallback only ever reaches them for a script Inter lacks.
// Italics, Inter's display cut, the looped and serif faces are never asked for.
constexpr const char* fontConfiguration = R"(<?xml version="1.0"?>
<fontconfig>
  <dir>/usr/share/fonts/opentype/inter</dir>
  <dir>/usr/share/fonts/truetype/noto</dir>
  <dir>/usr/share/fonts/opentype/noto</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <selectfont>
    <acceptfont>
      <glob>/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf</glob>
      <glob>/usr/share/fonts/truetype/noto/NotoSans*-Regular.ttf</glob>
      <glob>/usr/share/fonts/truetype/noto/NotoSans*-Bold.ttf</glob>
      <glob>/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc</glob>
      <glob>/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc</glob>
    </acceptfont>
    <rejectfont>
      <glob>/usr/share/fonts/truetype/noto/*</glob>
      <glob>/usr/share/fonts/opentype/noto/*</glob>
      <glob>*/InterDisplay-*</glob>
      <glob>*Italic*</glob>
    </rejectfont>
  </selectfont>
  <!-- Colour emoji come as bitmaps of one size; scale them to the size asked for. -->
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <edit name="pixelsizefixupfactor" mode="assign">
      <divide><name target="pattern">pixelsize</name><name target="font">pixelsize</name></divide>
    </edit>
  </match>
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <test name="pixelsizefixupfactor" compare="not_eq"><double>1.0</double></test>
    <edit name="matrix" mode="assign">
      <times>
        <name>matrix</name>
        <matrix><name>pixelsizefixupfactor</name><double>0</double><double>0</double><name>pixelsizefixupfactor</name></matrix>
      </times>
    </edit>
    <edit name="size" mode="assign"><divide><name>size</name><name>pixelsizefixupfactor</name></divide></edit>
  </match>
</fontconfig>
)";

// A folder's path as XML text, for a <dir> element.
std::string xmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
    }
  }
  return out;
}

// The project's configuration with the user's folders listed first. Their
// fonts pass every selection rule but the one against italics, which the
// system font never asks for either.
std::string configurationWith(const std::vector<std::string>& dirs) {
  std::string xml = fontConfiguration;
  if (dirs.empty()) return xml;
  std::string listed;
  for (const std::string& dir : dirs)
    listed += "  <dir>" + xmlEscaped(dir) + "</dir>\n";
  const std::size_t first = xml.find("  <dir>");
  xml.insert(first, listed);
  return xml;
}

bool hasFamily(FcConfig* config, const char* family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* fonts = FcFontList(config, pattern, objects);
  const bool found = fonts != nullptr && fonts->nfont > 0;
  if (fonts != nullptr) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using ConfigHandle = std::unique_ptr<FcConfig, ConfigDeleter>;

// A configuration named in the environment is someone's deliberate choice
// of fonts and is read as it is; otherwise only the project's fonts are.
ConfigHandle loadFontConfiguration(const std::vector<std::string>& dirs) {
  const char* file = std::getenv("FONTCONFIG_FILE");
  const char* path = std::getenv("FONTCONFIG_PATH");
  if ((file != nullptr && *file != '\0') || (path != nullptr && *path != '\0')) {
    ConfigHandle config(FcInitLoadConfigAndFonts());
    if (!config) throw std::runtime_error("cannot read the fontconfig configuration named in the environment");
    for (const std::string& dir : dirs) {
      if (!FcConfigAppFontAddDir(config.get(), reinterpret_cast<const FcChar8*>(dir.c_str())))
        throw std::runtime_error("cannot read the fonts in " + dir);
    }
    return config;
  }
  ConfigHandle config(FcConfigCreate());
  const std::string text = configurationWith(dirs);
  const auto* xml = reinterpret_cast<const FcChar8*>(text.c_str());
  if (!config || !FcConfigParseAndLoadFromMemory(config.get(), xml, FcTrue) || !FcConfigBuildFonts(config.get())) {
    throw std::runtime_error("cannot set up fontconfig for the system font");
  }
  return config;
}

// The families of the fonts under each folder, folder by folder, each once;
// the first name a font gives is its family, the others its styles' names.
std::vector<std::string> familiesIn(FcConfig* config, const std::vector<std::string>& dirs) {
  std::vector<std::string> families;
  if (dirs.empty()) return families;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, nullptr);
  FcFontSet* fonts = FcFontList(config, pattern, objects);
  for (const std::string& dir : dirs) {
    const std::string prefix = dir.ends_with('/') ? dir : dir + "/";
    std::vector<std::string> found;
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
      FcChar8* file = nullptr;
      FcChar8* family = nullptr;
      if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
          FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch)
        continue;
      if (!std::string_view(reinterpret_cast<const char*>(file)).starts_with(prefix)) continue;
      found.emplace_back(reinterpret_cast<const char*>(family));
    }
    std::sort(found.begin(), found.end());
    for (std::string& family : found) {
      if (std::find(families.begin(), families.end(), family) == families.end()) families.push_back(std::move(family));
    }
  }
  if (fonts != nullptr) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return families;
}

PangoWeight pangoWeight(std::optional<FontWeight> weight) {
  switch (weight.value_or(FontWeight::regular)) {
  case FontWeight::regular: return PANGO_WEIGHT_NORMAL;
  case FontWeight::semibold: return PANGO_WEIGHT_SEMIBOLD;
  case FontWeight::bold: return PANGO_WEIGHT_BOLD;
  case FontWeight::heavy: return PANGO_WEIGHT_ULTRABOLD;
  }
  return PANGO_WEIGHT_NORMAL;
}

// Pango units are ints; lengths past what they hold (no text is that wide)
// saturate rather than overflow.
int toPango(double points) {
  constexpr double limit = 1 << 30;
  const double units = points * PANGO_SCALE;
  if (!(units > -limit)) return -(1 << 30);
  if (!(units < limit)) return 1 << 30;
  return static_cast<int>(std::lround(units));
}

double fromPango(int units) { return static_cast<double>(units) / PANGO_SCALE; }

// Control characters (other than tab and line breaks) have no glyph and no
// advance on the device: they are drawn as nothing. Pango would cut the text
// at a NUL and draw the others as boxes, so each becomes a word joiner,
// which is invisible and keeps the words around it together.
std::string withControlsInvisible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c0 = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
    // C1 controls are U+0080 to U+009F, written C2 80 to C2 9F; U+0085 is a line break.
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F && static_cast<unsigned char>(text[i + 1]) != 0x85;
    if (c0 || c1) {
      out += "\u2060";
      if (c1) ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Private-use characters mean something only to the font that defines them;
// Inter's are its own, not the system font's, so they are shown as the device
// would show a character it has no glyph for: as a box. Each is set in the
// emoji font, which has none of them, with no fallback.
void withoutPrivateUseGlyphs(PangoAttrList* attributes, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    const bool privateUse = (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000;
    if (privateUse) {
      const auto start = static_cast<guint>(i), end = static_cast<guint>(std::min(text.size(), i + length));
      PangoAttribute* family = pango_attr_family_new(emojiFamily);
      family->start_index = start;
      family->end_index = end;
      pango_attr_list_insert(attributes, family);
      PangoAttribute* fallback = pango_attr_fallback_new(FALSE);
      fallback->start_index = start;
      fallback->end_index = end;
      pango_attr_list_insert(attributes, fallback);
    }
    i += length;
  }
}

// Pango marks a character that no font of the set can show with the unknown
// flag and the character itself, and draws it as a box of its hex digits.
// The runs as Pango's Cairo renderer would draw them (pango_cairo_show_layout:
// each line at its logical left and baseline, each run after the widths and
// offsets of those before it), or none where it would draw anything but
// plain glyphs: a glyph no font has (its box), a raised or shaped run, a
// vertical one. The caller holds the engine's lock.
// Lines the measurer placed itself (`baselines`, one a line) are drawn on
// those baselines instead of Pango's.
std::optional<std::vector<GlyphRun>> glyphRunsOf(PangoLayout* layout, const std::vector<int>& baselines) {
  std::vector<GlyphRun> runs;
  bool plain = true;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  std::size_t index = 0;
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    const int baseline = index < baselines.size() ? baselines[index] : pango_layout_iter_get_baseline(iter);
    ++index;
    int xOff = 0;
    for (GSList* l = line->runs; l != nullptr && plain; l = l->next) {
      auto* run = static_cast<PangoGlyphItem*>(l->data);
      if ((run->item->analysis.flags & PANGO_ANALYSIS_FLAG_CENTERED_BASELINE) != 0) plain = false;
      for (GSList* a = run->item->analysis.extra_attrs; a != nullptr; a = a->next) {
        const auto type = static_cast<PangoAttribute*>(a->data)->klass->type;
        if (type == PANGO_ATTR_RISE || type == PANGO_ATTR_SHAPE || type == PANGO_ATTR_UNDERLINE ||
            type == PANGO_ATTR_STRIKETHROUGH || type == PANGO_ATTR_OVERLINE || type == PANGO_ATTR_FOREGROUND ||
            type == PANGO_ATTR_BACKGROUND || type == PANGO_ATTR_FOREGROUND_ALPHA) {
          plain = false;
        }
      }
      cairo_scaled_font_t* font = run->item->analysis.font != nullptr
                                      ? pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font))
                                      : nullptr;
      if (font == nullptr || cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) plain = false;
      if (!plain) break;
      const int width = pango_glyph_string_get_width(run->glyphs);
      xOff += run->start_x_offset;
      GlyphRun drawn;
      drawn.font = cairo_scaled_font_reference(font);
      drawn.x = logical.x + xOff;
      drawn.y = baseline - run->y_offset;
      int position = 0;
      for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
        const PangoGlyphInfo& g = run->glyphs->glyphs[i];
        if (g.glyph != PANGO_GLYPH_EMPTY) {
          if ((g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0) plain = false;
          drawn.glyphs.push_back({g.glyph, position + g.geometry.x_offset, g.geometry.y_offset});
        }
        position += g.geometry.width;
      }
      runs.push_back(std::move(drawn));
      xOff += width + run->end_x_offset;
    }
  } while (plain && pango_layout_iter_next_line(iter) != 0);
  pango_layout_iter_free(iter);
  if (plain) return runs;
  for (GlyphRun& run : runs)
    cairo_scaled_font_destroy(run.font);
  return std::nullopt;
}

// The family of each face a run of the layout drew glyphs with, each once:
// a run made only of glyphs no font has drew nothing of its face's.
std::vector<std::string> facesOf(PangoLayout* layout) {
  std::vector<std::string> faces;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    const PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    if (run == nullptr || run->item->analysis.font == nullptr) continue;
    bool drew = false;
    for (int i = 0; i < run->glyphs->num_glyphs && !drew; ++i) {
      const PangoGlyph glyph = run->glyphs->glyphs[i].glyph;
      drew = glyph != PANGO_GLYPH_EMPTY && (glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0;
    }
    if (!drew) continue;
    PangoFontDescription* description = pango_font_describe(run->item->analysis.font);
    const char* family = pango_font_description_get_family(description);
    if (family != nullptr && std::find(faces.begin(), faces.end(), family) == faces.end()) faces.emplace_back(family);
    pango_font_description_free(description);
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
  return faces;
}

std::vector<char32_t> missingGlyphs(PangoLayout* layout) {
  std::vector<char32_t> missing;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    const PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    if (run == nullptr) continue;
    for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
      const PangoGlyph glyph = run->glyphs->glyphs[i].glyph;
      if ((glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0 || glyph == PANGO_GLYPH_EMPTY) continue;
      const auto c = static_cast<char32_t>(glyph & ~PANGO_GLYPH_UNKNOWN_FLAG);
      if (std::find(missing.begin(), missing.end(), c) == missing.end()) missing.push_back(c);
    }
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
  return missing;
}

// Text that reaches past the last line kept was dropped, even where Pango put
// no ellipsis (it caps lines per paragraph, not per layout).
bool droppedText(PangoLayout* layout, std::string_view text) {
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  while (pango_layout_iter_next_line(iter)) {
  }
  PangoLayoutLine* last = pango_layout_iter_get_line_readonly(iter);
  const auto end = static_cast<std::size_t>(last->start_index) + static_cast<std::size_t>(last->length);
  pango_layout_iter_free(iter);
  const auto rest = text.substr(std::min(end, text.size()));
  return rest.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

double lineHeights(PangoLayout* layout, int lines) {
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  int top = 0;
  int bottom = 0;
  pango_layout_iter_get_line_yrange(iter, &top, &bottom);
  for (int i = 1; i < lines && pango_layout_iter_next_line(iter);) {
    ++i;
    pango_layout_iter_get_line_yrange(iter, nullptr, &bottom);
  }
  pango_layout_iter_free(iter);
  return bottom - top;
}

// The tabular figures of Debian's Inter build are not all of one advance:
// in the semibold and heavier instances the 4 is a font unit or two narrower
// than the other nine. A countdown sized from one reading must fit every
// later one, so each tabular digit glyph is given the widest one's advance.
// Lines were broken with the font's own advances, which are never wider.
struct DigitAdvances {
  std::map<PangoGlyph, int> advances;
  int widest = 0;
};

DigitAdvances measureTabularDigits(PangoContext* context, const PangoFontDescription* description) {
  PangoLayout* digits = pango_layout_new(context);
  pango_layout_set_font_description(digits, description);
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_font_features_new("tnum 1"));
  pango_layout_set_attributes(digits, attributes);
  pango_attr_list_unref(attributes);
  pango_layout_set_text(digits, "0123456789", -1);

  DigitAdvances out;
  for (GSList* run = pango_layout_get_line_readonly(digits, 0)->runs; run != nullptr; run = run->next) {
    const PangoGlyphString* glyphs = static_cast<PangoGlyphItem*>(run->data)->glyphs;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
      const PangoGlyphInfo& g = glyphs->glyphs[i];
      out.advances[g.glyph] = g.geometry.width;
      out.widest = std::max(out.widest, g.geometry.width);
    }
  }
  g_object_unref(digits);
  return out;
}

void equalizeTabularDigits(PangoLayout* layout, const DigitAdvances& digits) {
  // The writable lines keep Pango from caching extents measured before the
  // widening.
  for (GSList* line = pango_layout_get_lines(layout); line != nullptr; line = line->next) {
    for (GSList* run = static_cast<PangoLayoutLine*>(line->data)->runs; run != nullptr; run = run->next) {
      PangoGlyphString* glyphs = static_cast<PangoGlyphItem*>(run->data)->glyphs;
      for (int i = 0; i < glyphs->num_glyphs; ++i) {
        PangoGlyphInfo& g = glyphs->glyphs[i];
        if (const auto it = digits.advances.find(g.glyph); it != digits.advances.end()) {
          g.geometry.width += digits.widest - it->second;
        }
      }
    }
  }
}

// The height of one line of the system font at a description's size, and
// its baseline from the line's top, in Pango units: a line of a letter every
// cut of it has.
struct LineMetrics {
  int height = 0;
  int baseline = 0;
};

LineMetrics measureLine(PangoContext* context, const PangoFontDescription* description, const char* sample = "x") {
  PangoLayout* line = pango_layout_new(context);
  pango_layout_set_font_description(line, description);
  pango_layout_set_text(line, sample, -1);
  PangoRectangle logical;
  pango_layout_get_extents(line, nullptr, &logical);
  const LineMetrics metrics{logical.height, pango_layout_get_baseline(line) - logical.y};
  g_object_unref(line);
  return metrics;
}

// A line tall enough for the system font and for each language's script:
// the highest ascent over the deepest descent of a line of each, the script
// set in the face the system font falls back to for it (Pango's sample
// sentence of the language, which is in its script).
LineMetrics measureLineFor(PangoContext* context, const PangoFontDescription* description,
                           const std::vector<std::string>& languages) {
  LineMetrics line = measureLine(context, description);
  int ascent = line.baseline, descent = line.height - line.baseline;
  for (const std::string& language : languages) {
    const char* sample = pango_language_get_sample_string(pango_language_from_string(language.c_str()));
    if (sample == nullptr || *sample == '\0') continue;
    const LineMetrics script = measureLine(context, description, sample);
    ascent = std::max(ascent, script.baseline);
    descent = std::max(descent, script.height - script.baseline);
  }
  return LineMetrics{ascent + descent, ascent};
}

// Where each line's baseline goes when every line is one line of the system
// font tall, whatever font its characters fell back to: empty when Pango
// stacked them so already, as it does for text the system font covers.
std::vector<int> systemLineBaselines(PangoLayout* layout, const PangoRectangle& extents, LineMetrics line) {
  std::vector<int> baselines;
  bool differs = false;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    int top = 0, bottom = 0;
    pango_layout_iter_get_line_yrange(iter, &top, &bottom);
    const int index = static_cast<int>(baselines.size());
    const int wanted = extents.y + index * line.height;
    if (top != wanted || bottom - top != line.height || pango_layout_iter_get_baseline(iter) - top != line.baseline)
      differs = true;
    baselines.push_back(wanted + line.baseline);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  if (!differs) baselines.clear();
  return baselines;
}

class PangoTextMeasurer final : public TextMeasurer {
public:
  explicit PangoTextMeasurer(const FontSetOptions& options)
      : engine_(std::make_shared<PangoTextEngine>(options)), tracking_(options.tracking),
        displayFromSize_(options.displayFromSize) {
    // The user's families other than the system font's come straight after
    // the system family, so fallback looks in them before the stand-ins.
    std::string others;
    for (const std::string& family : engine_->report.dirFamilies) {
      if (family != engine_->textFamily && family != engine_->displayFamily) others += "," + family;
    }
    const std::string standIn = std::string(systemFamily) + others;
    for (std::size_t cut = 0; cut < 2; ++cut) {
      const std::string& system = cut == 0 ? engine_->textFamily : engine_->displayFamily;
      const std::string family = system.empty() ? standIn : system + "," + standIn;
      for (FontWeight weight : {FontWeight::regular, FontWeight::semibold, FontWeight::bold, FontWeight::heavy}) {
        PangoFontDescription* description = pango_font_description_new();
        pango_font_description_set_family(description, family.c_str());
        pango_font_description_set_weight(description, pangoWeight(weight));
        pango_font_description_set_style(description, PANGO_STYLE_NORMAL);
        pango_font_description_set_stretch(description, PANGO_STRETCH_NORMAL);
        descriptions_[cut][static_cast<std::size_t>(weight)] = description;
      }
    }
  }
  ~PangoTextMeasurer() override {
    std::lock_guard lock(engine_->mutex);
    for (auto& cut : descriptions_) {
      for (PangoFontDescription* description : cut)
        pango_font_description_free(description);
    }
  }
  std::optional<FontSetReport> fonts() const override { return engine_->report; }
  PangoTextMeasurer(const PangoTextMeasurer&) = delete;
  PangoTextMeasurer& operator=(const PangoTextMeasurer&) = delete;

  std::shared_ptr<const TextLayout> layout(const TextRequest& request) const override {
    std::string text = withControlsInvisible(request.text);
    // A paragraph reads in the direction of its first strong character, as
    // the platform's natural direction does; one with none (digits, signs)
    // reads in the interface's direction, set by an invisible mark.
    using system::unicode::StrongDirection;
    const StrongDirection strong = system::unicode::firstStrongDirection(text);
    const bool rightToLeftParagraph =
        strong == StrongDirection::rightToLeft || (strong == StrongDirection::none && request.rightToLeft);
    if (strong == StrongDirection::none && request.rightToLeft) text.insert(0, "\u200F");
    std::lock_guard lock(engine_->mutex);
    PangoLayout* layout = pango_layout_new(engine_->context);

    const double size = std::max(request.font.size, 0.0);
    const std::size_t cut = size < displayFromSize_ ? 0 : 1;
    PangoFontDescription* description =
        descriptions_[cut][static_cast<std::size_t>(request.font.weight.value_or(FontWeight::regular))];
    // Points are user-space units: no resolution scaling.
    pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    // The system font is tracked by its size as the platform does; a text's
    // own tracking takes the place of that default. The stand-in's spacing
    // is its own, so it gets none.
    const double tracking =
        request.tracking != 0 || engine_->report.standIn ? request.tracking : trackingAt(tracking_, size);

    PangoAttrList* attributes = pango_attr_list_new();
    if (request.font.monospacedDigit) pango_attr_list_insert(attributes, pango_attr_font_features_new("tnum 1"));
    if (tracking != 0) pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(toPango(tracking)));
    withoutPrivateUseGlyphs(attributes, text);
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);

    pango_layout_set_text(layout, text.data(),
                          static_cast<int>(std::min<std::size_t>(text.size(), std::numeric_limits<int>::max())));
    // Leading is the interface's side. Pango swaps left and right for a
    // paragraph that reads against the context's left-to-right direction, so
    // the side is given swapped there, and lands where the interface wants it.
    const bool interfaceRight = request.rightToLeft != (request.alignment == TextAlignment::trailing);
    const PangoAlignment side = request.alignment == TextAlignment::center ? PANGO_ALIGN_CENTER
                                : interfaceRight != rightToLeftParagraph   ? PANGO_ALIGN_RIGHT
                                                                           : PANGO_ALIGN_LEFT;
    pango_layout_set_alignment(layout, side);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);

    const bool bounded = request.maxWidth && std::isfinite(*request.maxWidth);
    // A text set narrower (or wider) by a share is broken at the width that
    // share leaves it, and drawn scaled across by it.
    const double widthScale = request.widthScale > 0 && std::isfinite(request.widthScale) ? request.widthScale : 1;
    // Pango fits a line with the spacing after its last cluster counted, as
    // the reported width counts it, so the limit needs no adjusting.
    if (bounded) pango_layout_set_width(layout, std::max(toPango(*request.maxWidth / widthScale), 0));
    if (request.maxLines && *request.maxLines > 0) capLines(layout, request.maxLines, tracking, bounded);
    if (request.font.monospacedDigit) equalizeTabularDigits(layout, tabularDigits(description));

    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const int lines = pango_layout_get_line_count(layout);
    const bool truncated = pango_layout_is_ellipsized(layout) || droppedText(layout, text);
    double baseline = fromPango(pango_layout_get_baseline(layout) - logical.y);
    double height = fromPango(logical.height);
    // A line is as tall as the system font's line, in every script, or as
    // the typesetting languages' scripts need: Pango would make it as tall
    // as the tallest fallback font on it.
    const LineMetrics line = lineMetrics(description, request.typesettingLanguages);
    std::vector<int> baselines = systemLineBaselines(layout, logical, line);
    if (!baselines.empty()) {
      baseline = fromPango(line.baseline);
      height = fromPango(line.height) * lines;
    }
    // Pango spaces clusters apart but leaves nothing after a line's last one;
    // the toolkit's tracking follows every cluster, so each line owes one more.
    double width = logical.width > 0 ? (fromPango(logical.width) + tracking) * widthScale : 0;
    if (bounded) width = std::min(width, *request.maxWidth);
    const Size box{std::max(width, 0.0), height};
    const Point offset{fromPango(logical.x), fromPango(logical.y)};
    auto made =
        std::make_shared<PangoTextLayout>(engine_, layout, box, offset, lines, truncated, baseline,
                                          missingGlyphs(layout), lineTexts(layout, lines), std::move(baselines));
    made->setWidthScale(widthScale);
    return made;
  }

private:
  // Each line's text, without the direction mark the measurer may have put
  // first; only for a text set on several lines.
  static std::vector<std::string> lineTexts(PangoLayout* layout, int count) {
    std::vector<std::string> out;
    if (count < 2) return out;
    const std::string_view all = pango_layout_get_text(layout);
    for (GSList* l = pango_layout_get_lines_readonly(layout); l != nullptr; l = l->next) {
      const auto* line = static_cast<const PangoLayoutLine*>(l->data);
      const auto start = static_cast<std::size_t>(std::max(line->start_index, 0));
      std::string text(all.substr(std::min(start, all.size()), static_cast<std::size_t>(std::max(line->length, 0))));
      if (text.starts_with("\u200F")) text.erase(0, 3);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
      out.push_back(std::move(text));
    }
    return out;
  }

  // Pango's negative height caps lines per paragraph; a positive one caps the
  // whole layout, so text with line breaks is laid out again to the height of
  // the lines it may keep.
  void capLines(PangoLayout* layout, std::optional<std::int64_t> cap, double tracking, bool bounded) const {
    const auto maxLines = static_cast<int>(std::min<std::int64_t>(*cap, std::numeric_limits<int>::max()));
    if (!bounded) {
      // Ellipsizing needs a width; the widest unbroken line, with the spacing
      // Pango counts after its last cluster, is as wide as the text can be.
      PangoRectangle logical;
      pango_layout_get_extents(layout, nullptr, &logical);
      pango_layout_set_width(layout, std::max(logical.x + logical.width + toPango(tracking), 0));
    }
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_height(layout, -maxLines);
    if (pango_layout_get_line_count(layout) > maxLines) {
      pango_layout_set_height(layout, static_cast<int>(lineHeights(layout, maxLines)));
    }
  }

  using DescriptionKey = std::pair<const PangoFontDescription*, int>;
  static DescriptionKey keyOf(const PangoFontDescription* description) {
    return {description, pango_font_description_get_size(description)};
  }

  // Once per cut, weight and size; the caller holds the engine's lock.
  const DigitAdvances& tabularDigits(const PangoFontDescription* description) const {
    const DescriptionKey key = keyOf(description);
    if (const auto it = digits_.find(key); it != digits_.end()) return it->second;
    // The shrink search tries many sizes; a countdown keeps only a few.
    if (digits_.size() >= 256) digits_.clear();
    return digits_.emplace(key, measureTabularDigits(engine_->context, description)).first->second;
  }

  LineMetrics lineMetrics(const PangoFontDescription* description, const std::vector<std::string>& languages) const {
    const LineKey key{keyOf(description), languages};
    if (const auto it = lines_.find(key); it != lines_.end()) return it->second;
    if (lines_.size() >= 256) lines_.clear();
    return lines_.emplace(key, measureLineFor(engine_->context, description, languages)).first->second;
  }

  std::shared_ptr<PangoTextEngine> engine_;
  std::vector<std::pair<double, double>> tracking_;
  double displayFromSize_;
  // By cut (text, display) and weight; each layout takes a copy with its
  // size. Guarded by the engine's lock.
  PangoFontDescription* descriptions_[2][4] = {};
  mutable std::map<DescriptionKey, DigitAdvances> digits_;
  using LineKey = std::pair<DescriptionKey, std::vector<std::string>>;
  mutable std::map<LineKey, LineMetrics> lines_;
};

} // namespace

std::mutex& fontMutex() {
  static std::mutex mutex;
  return mutex;
}

PangoTextEngine::PangoTextEngine(const FontSetOptions& options) {
  ConfigHandle config = loadFontConfiguration(options.dirs);
  report.family = systemFamily;
  report.dirs = options.dirs;
  report.dirFamilies = familiesIn(config.get(), options.dirs);
  const auto found = [&](const std::string& family) {
    return !family.empty() &&
           std::find(report.dirFamilies.begin(), report.dirFamilies.end(), family) != report.dirFamilies.end();
  };
  std::string any;
  for (const std::string& family : options.systemFamilies) {
    if (found(family)) {
      any = family;
      break;
    }
  }
  if (!any.empty()) {
    textFamily = found(options.textFamily) ? options.textFamily : any;
    displayFamily = found(options.displayFamily) ? options.displayFamily : any;
    report.family = textFamily == displayFamily ? textFamily : textFamily + ", " + displayFamily;
    report.standIn = false;
  }
  if (!hasFamily(config.get(), systemFamily)) {
    throw FontMissing("the system font Inter is not installed; install the Debian package fonts-inter");
  }
  if (!hasFamily(config.get(), emojiFamily)) {
    throw FontMissing(
        "the emoji font Noto Color Emoji is not installed; install the Debian package fonts-noto-color-emoji");
  }
  // Pango's font map loads fontconfig's default configuration on a thread of
  // its own unless the process already has one, so this one is made the
  // process's before the font map exists.
  FcConfigSetCurrent(config.get());
  fontMap = pango_cairo_font_map_new();
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), config.get());
  context = pango_font_map_create_context(fontMap);
  // Measuring must not depend on a device: no hinting, unhinted metrics and
  // fractional glyph positions, so a layout is the same for every surface
  // and scale it is later drawn on.
  fontOptions = cairo_font_options_create();
  cairo_font_options_set_antialias(fontOptions, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(fontOptions, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(fontOptions, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_subpixel_order(fontOptions, CAIRO_SUBPIXEL_ORDER_DEFAULT);
  pango_cairo_context_set_font_options(context, fontOptions);
  pango_cairo_context_set_resolution(context, 72);
  pango_context_set_round_glyph_positions(context, FALSE);
  // The process locale must not change line breaking or font fallback.
  pango_context_set_language(context, pango_language_from_string("en-us"));
  pango_context_set_base_dir(context, PANGO_DIRECTION_LTR);
}

PangoTextEngine::~PangoTextEngine() {
  cairo_font_options_destroy(fontOptions);
  g_object_unref(context);
  g_object_unref(fontMap);
}

std::shared_ptr<const TextMeasurer> makePangoTextMeasurer(const FontSetOptions& options) {
  return std::make_shared<PangoTextMeasurer>(options);
}

PangoTextLayout::PangoTextLayout(std::shared_ptr<PangoTextEngine> engine, PangoLayout* layout, Size size, Point offset,
                                 int lineCount, bool truncated, double firstBaseline,
                                 std::vector<char32_t> missingGlyphs, std::vector<std::string> lines,
                                 std::vector<int> lineBaselines)
    : engine_(std::move(engine)), layout_(layout), size_(size), offset_(offset), lineCount_(lineCount),
      truncated_(truncated), firstBaseline_(firstBaseline), missing_(std::move(missingGlyphs)),
      lines_(std::move(lines)), faces_(facesOf(layout)), lineBaselines_(std::move(lineBaselines)),
      runs_(glyphRunsOf(layout, lineBaselines_)) {}

PangoTextLayout::~PangoTextLayout() {
  if (runs_) {
    for (GlyphRun& run : *runs_)
      cairo_scaled_font_destroy(run.font);
  }
  std::lock_guard lock(engine_->mutex);
  g_object_unref(layout_);
}

void PangoTextLayout::show(cairo_t* cr, Point origin) const {
  if (widthScale_ == 1) {
    draw(cr, origin);
    return;
  }
  // Drawn as laid out at the unscaled width, then squeezed across.
  cairo_save(cr);
  cairo_translate(cr, origin.x, origin.y);
  cairo_scale(cr, widthScale_, 1);
  draw(cr, Point{0, 0});
  cairo_restore(cr);
}

void PangoTextLayout::draw(cairo_t* cr, Point origin) const {
  cairo_move_to(cr, origin.x - offset_.x, origin.y - offset_.y);
  if (!runs_ && lineBaselines_.empty()) {
    std::lock_guard lock(engine_->mutex);
    pango_cairo_show_layout(cr, layout_);
    return;
  }
  if (!runs_) {
    // Pango draws the lines, each on the baseline the measurer gave it.
    double x = 0, y = 0;
    cairo_get_current_point(cr, &x, &y);
    std::lock_guard lock(engine_->mutex);
    PangoLayoutIter* iter = pango_layout_get_iter(layout_);
    std::size_t index = 0;
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      const int baseline = index < lineBaselines_.size() ? lineBaselines_[index] : pango_layout_iter_get_baseline(iter);
      ++index;
      cairo_move_to(cr, x + fromPango(logical.x), y + fromPango(baseline));
      pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return;
  }
  // The renderer's own arithmetic, step by step, so every glyph lands on the
  // very same double it would: the start read back as the current point,
  // then the run's place, then the glyph's.
  double x = 0, y = 0;
  cairo_get_current_point(cr, &x, &y);
  std::vector<cairo_glyph_t> glyphs;
  for (const GlyphRun& run : *runs_) {
    const double baseX = x + static_cast<double>(run.x) / PANGO_SCALE;
    const double baseY = y + static_cast<double>(run.y) / PANGO_SCALE;
    glyphs.clear();
    for (const GlyphRun::Glyph& g : run.glyphs) {
      glyphs.push_back(cairo_glyph_t{g.index, baseX + static_cast<double>(g.x) / PANGO_SCALE,
                                     g.y == 0 ? baseY : baseY + static_cast<double>(g.y) / PANGO_SCALE});
    }
    cairo_save(cr);
    cairo_set_scaled_font(cr, run.font);
    cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_restore(cr);
  }
}

} // namespace detail

// Fontconfig 2.14 loses a few hundred bytes for good while parsing its
// configuration, once per process. Leak checking in sanitizer builds would
// fail every program that measures text, so the sanitizer is told to ignore
// what fontconfig itself allocates; the hook is inert in other builds.
extern "C" const char* __lsan_default_suppressions();  // NOLINT(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions() { // NOLINT(bugprone-reserved-identifier)
  return "leak:libfontconfig.so\n";
}

std::shared_ptr<const CachingTextMeasurer> makeSystemTextMeasurer() { return makeSystemTextMeasurer({}); }

std::shared_ptr<const CachingTextMeasurer> makeSystemTextMeasurer(const FontSetOptions& options) {
  // One per process and font set: the font set, Pango's font caches and the
  // measured texts are the same for every caller, and building them is the
  // slow part. Without folders of the user's the set is the project's alone,
  // however the system font would have been recognised.
  static std::mutex mutex;
  static std::vector<std::pair<FontSetOptions, std::shared_ptr<const CachingTextMeasurer>>> shared;
  const FontSetOptions key = options.dirs.empty() ? FontSetOptions{} : options;
  std::lock_guard lock(mutex);
  for (const auto& [set, measurer] : shared) {
    if (set == key) return measurer;
  }
  auto measurer = std::make_shared<const CachingTextMeasurer>(detail::makePangoTextMeasurer(key));
  shared.emplace_back(key, measurer);
  return measurer;
}

double trackingAt(const std::vector<std::pair<double, double>>& table, double size) {
  if (table.empty()) return 0;
  double thousandths = table.front().second;
  if (size >= table.back().first) {
    thousandths = table.back().second;
  } else if (size > table.front().first) {
    const auto next = std::upper_bound(table.begin(), table.end(), size,
                                       [](double s, const std::pair<double, double>& row) { return s < row.first; });
    const auto& [s1, t1] = *next;
    const auto& [s0, t0] = *(next - 1);
    thousandths = t0 + (t1 - t0) * (size - s0) / (s1 - s0);
  }
  return thousandths * size / 1000;
}

std::string describe(const FontSetReport& fonts) {
  std::string out = fonts.family + (fonts.standIn ? " (stand-in)" : "");
  std::string dirs;
  for (const std::string& dir : fonts.dirs)
    dirs += (dirs.empty() ? "" : ", ") + dir;
  if (!fonts.standIn) out += " from " + dirs;
  std::string others;
  for (const std::string& family : fonts.dirFamilies) {
    if (fonts.standIn || fonts.family.find(family) == std::string::npos)
      others += (others.empty() ? "" : ", ") + family;
  }
  if (!others.empty())
    out += "; first for other scripts: " + others + (fonts.standIn ? " from " + dirs : "");
  else if (fonts.standIn && !dirs.empty())
    out += "; no font found in " + dirs;
  return out;
}

} // namespace platform::toolkit
