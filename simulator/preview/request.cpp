#include "simulator/preview/request.hpp"

#include "platform/system/coder.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/unicode.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/layout.hpp"
#include "simulator/device/device.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/input/instant.hpp"
#include "simulator/presentation.hpp"
#include "simulator/rules.hpp"

#include "platform/system/base64.hpp"
#include "simulator/input/payload.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

namespace simulator::preview_detail {

namespace sys = platform::system;

namespace {

const std::set<std::string>& requestKeys() {
  static const std::set<std::string> keys{
      "document",     "at",    "builtAt", "device",          "systemVersion", "stale",      "format",    "pictures",
      "presentation", "scale", "ignore",  "layoutDirection", "surfaces",      "appearance", "context",   "layers",
      "guides",       "watch", "appName", "inspect",         "sentAs",        "backdrop",   "languages", "marks"};
  return keys;
}

// A comparison's keys besides a frame's.
const std::set<std::string>& compareKeys() {
  static const std::set<std::string> keys = [] {
    std::set<std::string> all = requestKeys();
    all.insert({"overlay", "golden", "offset"});
    return all;
  }();
  return keys;
}

Date instantAt(const Json& value, const std::string& key, Date today) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_number()) {
    text = sys::jsonText(value); // a number: plain ASCII digits
  } else {
    throw Refusal{PreviewOutcome::badRequest, code("request.typeMismatch"),
                  key + " must be an ISO 8601 instant or seconds since 2001", "/" + key};
  }
  const InstantReading reading = parseInstant(text, today);
  if (!reading.date)
    throw Refusal{PreviewOutcome::badRequest, code("request.instant"), key + ": " + reading.error, "/" + key};
  return *reading.date;
}

std::string stringAt(const Json& object, const std::string& key) {
  const Json& value = object.at(key);
  if (!value.is_string())
    throw Refusal{PreviewOutcome::badRequest, code("request.typeMismatch"), key + " must be a string", "/" + key};
  return value.get<std::string>();
}

bool boolAt(const Json& object, const std::string& key) {
  const Json& value = object.at(key);
  if (!value.is_boolean())
    throw Refusal{PreviewOutcome::badRequest, code("request.typeMismatch"), key + " must be true or false", "/" + key};
  return value.get<bool>();
}

// The body as a JSON object with only known keys: over the limit, not
// UTF-8 (a document whose bytes are not UTF-8 is the device's to refuse), not
// JSON or with a key no request has, it is refused.
Json requestObject(std::string_view body, std::size_t limit, const std::set<std::string>& keys) {
  if (body.size() > limit) {
    throw Refusal{PreviewOutcome::tooLarge, code("request.tooLarge"),
                  "the request is " + std::to_string(body.size()) + " bytes, over the limit of " +
                      std::to_string(limit),
                  std::nullopt};
  }
  if (const auto bad = sys::unicode::firstInvalidUTF8(body)) {
    // A request a script builds from a file's bytes: when it is whole but for
    // its document's text, that is a document the device cannot read, as the
    // same file would be on the command line.
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(body[*bad])));
    Json repaired;
    try {
      repaired = sys::JSONDecoder().parse(sys::unicode::repairedUTF8(body));
    } catch (const sys::CodingError&) {
    }
    if (repaired.is_object() && repaired.contains("document")) {
      throw Refusal{PreviewOutcome::cannotShow, code("payload.invalidJSON"),
                    std::string("cannot decode the document: it holds the byte ") + byte +
                        ", which is not UTF-8; the device decodes only UTF-8 text",
                    "/document"};
    }
    throw Refusal{PreviewOutcome::badRequest, code("request.invalidJSON"),
                  "the request is not UTF-8: byte " + std::string(byte) + " at offset " + std::to_string(*bad),
                  std::nullopt};
  }
  Json object;
  try {
    object = sys::JSONDecoder().parse(body);
  } catch (const sys::CodingError& e) {
    throw Refusal{PreviewOutcome::badRequest, code("request.invalidJSON"), unreadableJSON("the request", e),
                  std::nullopt};
  }
  if (!object.is_object())
    throw Refusal{PreviewOutcome::badRequest, code("request.typeMismatch"), "the request must be a JSON object",
                  std::nullopt};
  for (const auto& [key, value] : object.items()) {
    if (!keys.contains(key)) {
      std::vector<std::string> known(keys.begin(), keys.end());
      const auto near = closest(key, known);
      throw Refusal{PreviewOutcome::badRequest, code("request.unknownKey"),
                    "the request has no key \"" + key + "\"" + (near ? "; did you mean \"" + *near + "\"?" : ""),
                    "/" + key};
    }
  }
  return object;
}

// The device, system, direction, appearance and surfaces.
void readSettings(const Json& object, Request& request) {
  // Each setting is read by the reader every way in shares; a mistake is a
  // refusal at the key that named it.
  const auto read = [](const std::string& at, auto reading) {
    try {
      return reading();
    } catch (const SettingError& e) {
      throw Refusal{PreviewOutcome::badRequest, e.code, e.message, at};
    }
  };
  Settings& settings = request.settings;
  if (object.contains("device"))
    settings.device = read("/device", [&] { return readDevice(stringAt(object, "device")); });
  if (object.contains("layoutDirection")) {
    settings.layoutDirection =
        read("/layoutDirection", [&] { return readLayoutDirection(stringAt(object, "layoutDirection")); });
  }
  if (object.contains("systemVersion")) {
    const std::string text = stringAt(object, "systemVersion");
    if (!text.empty()) settings.systemVersion = read("/systemVersion", [&] { return readSystemVersion(text); });
  }
  if (object.contains("appearance"))
    settings.appearance = read("/appearance", [&] { return readAppearance(stringAt(object, "appearance")); });
  if (object.contains("watch")) settings.watch = read("/watch", [&] { return readWatch(stringAt(object, "watch")); });
  if (object.contains("appName"))
    settings.appName = read("/appName", [&] { return readAppName(stringAt(object, "appName")); });
  if (object.contains("backdrop"))
    settings.backdrop = read("/backdrop", [&] { return readBackdrop(stringAt(object, "backdrop")); });
  if (object.contains("languages")) {
    const std::string text = stringAt(object, "languages");
    if (!text.empty()) settings.languages = read("/languages", [&] { return readLanguages(text); });
  }
  if (object.contains("sentAs"))
    settings.sentAs = read("/sentAs", [&] { return readSentAs(stringAt(object, "sentAs")); });
  if (object.contains("surfaces")) {
    const Json& surfaces = object.at("surfaces");
    if (surfaces == "all") {
      settings.surfaces = surfacePictures();
    } else if (surfaces.is_array()) {
      std::vector<std::string> slugs;
      for (std::size_t i = 0; i < surfaces.size(); ++i) {
        const std::string at = "/surfaces/" + std::to_string(i);
        if (!surfaces[i].is_string())
          throw Refusal{PreviewOutcome::badRequest, code("request.typeMismatch"), "surfaces' entries must be strings",
                        at};
        // Each entry alone first, so that a mistake names its own index.
        read(at, [&] { return readSurfaces({surfaces[i].get<std::string>()}); });
        slugs.push_back(surfaces[i].get<std::string>());
      }
      settings.surfaces = readSurfaces(slugs);
    } else {
      throw Refusal{PreviewOutcome::badRequest, code("request.typeMismatch"),
                    "surfaces must be \"all\" or a list of surfaces", "/surfaces"};
    }
  }
}

// What the answer is to hold and in what form, and what it accepts.
void readAnswerForm(const Json& object, Request& request) {
  const auto read = [](const std::string& at, auto reading) {
    try {
      return reading();
    } catch (const SettingError& e) {
      throw Refusal{PreviewOutcome::badRequest, e.code, e.message, at};
    }
  };
  Settings& settings = request.settings;
  if (object.contains("context")) request.context = boolAt(object, "context");
  if (object.contains("guides")) {
    const Json& guides = object.at("guides");
    if (guides.is_array()) {
      for (std::size_t i = 0; i < guides.size(); ++i) {
        const std::string at = "/guides/" + std::to_string(i);
        if (!guides[i].is_string())
          throw Refusal{PreviewOutcome::badRequest, code("request.typeMismatch"),
                        "guides' entries must be pictures' names", at};
        request.guided.push_back(read(at, [&] { return readPicture(guides[i].get<std::string>()); }));
      }
    } else {
      request.guides = boolAt(object, "guides");
    }
  }
  if (object.contains("inspect")) request.inspect = boolAt(object, "inspect");
  if (object.contains("marks")) request.marks = boolAt(object, "marks");
  if (object.contains("layers")) request.layers = boolAt(object, "layers");
  if (object.contains("stale")) request.stale = boolAt(object, "stale");
  if (object.contains("pictures")) {
    const Json& pictures = object.at("pictures");
    if (pictures == "svg" || pictures == "png") {
      request.pictureFormat = pictures == "png" ? ReplyFormat::png : ReplyFormat::svg;
    } else if (!pictures.is_boolean()) {
      throw Refusal{PreviewOutcome::badRequest, code("request.typeMismatch"),
                    "pictures must be true, false, \"svg\" or \"png\"", "/pictures"};
    } else {
      request.pictures = pictures.get<bool>();
    }
  }
  if (object.contains("format")) {
    const std::string format = stringAt(object, "format");
    if (format == "json") {
      request.format = ReplyFormat::json;
    } else if (format == "png") {
      request.format = ReplyFormat::png;
    } else if (format == "svg") {
      request.format = ReplyFormat::svg;
    } else {
      throw Refusal{PreviewOutcome::badRequest, code("request.format"),
                    "format \"" + format + "\" is none of json, png and svg", "/format"};
    }
  }
  if (object.contains("presentation")) {
    const std::string slugText = stringAt(object, "presentation");
    if (slugText != "overview") settings.named = read("/presentation", [&] { return readPicture(slugText); });
  }
  if (object.contains("ignore")) {
    const Json& rules = object.at("ignore");
    if (!rules.is_array()) {
      throw Refusal{PreviewOutcome::badRequest, code("request.typeMismatch"),
                    "ignore must be a list of \"CODE[@PRESENTATION]\"", "/ignore"};
    }
    for (std::size_t i = 0; i < rules.size(); ++i) {
      const std::string at = "/ignore/" + std::to_string(i);
      if (!rules[i].is_string())
        throw Refusal{PreviewOutcome::badRequest, code("request.typeMismatch"), "ignore's entries must be strings", at};
      request.acceptance.ignored.push_back(read(at, [&] { return readIgnore(rules[i].get<std::string>()); }));
    }
  }
  if (object.contains("scale")) {
    const Json& scale = object.at("scale");
    if (!scale.is_number() || (scale != 1 && scale != 2 && scale != 3)) {
      throw Refusal{PreviewOutcome::badRequest, code("request.scale"), "scale must be 1, 2 or 3", "/scale"};
    }
    request.scale = scale.get<double>();
  }
}

Request readFrom(const Json& object, Date today) {
  Request request;
  if (!object.contains("document")) {
    throw Refusal{PreviewOutcome::badRequest, code("request.keyNotFound"),
                  "the request needs a document: the state, payload or scenario as JSON text", "/document"};
  }
  const Json& document = object.at("document");
  if (document.is_string()) {
    request.document = document.get<std::string>();
  } else if (document.is_object()) {
    request.document = sys::jsonText(document);
  } else {
    throw Refusal{PreviewOutcome::badRequest, code("request.typeMismatch"), "document must be JSON text or an object",
                  "/document"};
  }
  if (object.contains("at")) request.at = instantAt(object.at("at"), "at", today);
  if (object.contains("builtAt")) request.builtAt = instantAt(object.at("builtAt"), "builtAt", today);
  readSettings(object, request);
  readAnswerForm(object, request);
  return request;
}

} // namespace

Request readRequest(std::string_view body, Date today) {
  return readFrom(requestObject(body, previewBodyLimit, requestKeys()), today);
}

CompareRequest readCompareRequest(std::string_view body, Date today) {
  const Json object = requestObject(body, rules::previewUploadLimit, compareKeys());
  CompareRequest out{readFrom(object, today), {}, 0, 0};
  if (!object.contains("presentation") || out.frame.settings.named == nullptr) {
    throw Refusal{PreviewOutcome::badRequest, code("request.keyNotFound"),
                  "a comparison names the picture it compares: lock-screen, expanded, compact, minimal or a surface",
                  "/presentation"};
  }
  const bool golden = object.contains("golden") && boolAt(object, "golden");
  if (object.contains("overlay")) {
    if (golden) {
      throw Refusal{PreviewOutcome::badRequest, code("request.typeMismatch"),
                    "a comparison is with a picture sent (overlay) or with the golden one, not both", "/golden"};
    }
    const Json& overlay = object.at("overlay");
    std::optional<std::string> bytes;
    if (overlay.is_string()) {
      std::string_view text = overlay.get_ref<const std::string&>();
      // A data: URL as a browser reads a file, or the bare Base64.
      if (text.rfind("data:", 0) == 0) text.remove_prefix(std::min(text.size(), text.find(',') + 1));
      bytes = sys::base64Decode(text);
    }
    if (!bytes || bytes->empty()) {
      throw Refusal{PreviewOutcome::badRequest, code("request.typeMismatch"),
                    "overlay must be a PNG picture in Base64, or as a data: URL", "/overlay"};
    }
    out.overlay = std::move(*bytes);
  } else if (!golden) {
    throw Refusal{PreviewOutcome::badRequest, code("request.keyNotFound"),
                  "a comparison needs a picture to compare with: overlay (a PNG in Base64) or \"golden\": true",
                  "/overlay"};
  }
  if (object.contains("offset")) {
    const Json& offset = object.at("offset");
    const auto whole = [](const Json& v) {
      return v.is_number_integer() && v.get<std::int64_t>() > -100000 && v.get<std::int64_t>() < 100000;
    };
    if (!offset.is_array() || offset.size() != 2 || !whole(offset[0]) || !whole(offset[1])) {
      throw Refusal{PreviewOutcome::badRequest, code("request.typeMismatch"),
                    "offset must be [x, y], whole pixels the picture compared with lies from ours", "/offset"};
    }
    out.dx = offset[0].get<int>();
    out.dy = offset[1].get<int>();
  }
  if (out.frame.format != ReplyFormat::json) {
    throw Refusal{PreviewOutcome::badRequest, code("request.format"), "a comparison is answered in JSON", "/format"};
  }
  return out;
}

} // namespace simulator::preview_detail
