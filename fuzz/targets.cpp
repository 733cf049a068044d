#include "fuzz/targets.hpp"

#include "extension/offer_activity_bundle.hpp"
#include "fuzz/byte_reader.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/unicode.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/dump.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "simulator/device/device.hpp"
#include "simulator/findings/acceptance.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/activity_input.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/input/scenario.hpp"
#include "simulator/life/lifecycle.hpp"
#include "simulator/life/timeline.hpp"
#include "simulator/presentation.hpp"
#include "simulator/rules.hpp"
#include "simulator/show/show.hpp"
#include "simulator/stage/presentations.hpp"
#include "simulator/stage/render.hpp"

#include <algorithm>
#include <compare>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace fuzz {

namespace sys = platform::system;
namespace ui = platform::toolkit;
using simulator::Json;

namespace {

constexpr double offerStart = 819126000; // 2026-12-16T15:00:00Z, seconds since 2001

const platform::host::AnyWidget& widget() {
  static const auto widgets = offer::OfferActivityBundle{}.body();
  return widgets.front();
}

[[noreturn]] void broken(const char* invariant) {
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  std::abort();
}

// Pieces of text that have broken text stacks before.
std::string hostileText(ByteReader& in) {
  static const char* const pieces[] = {
      "50% OFF",
      "e\\u0301\\u0302\\u0303\\u0304",                            // a base with a pile of combining marks
      "\\u05e9\\u05dc\\u05d5\\u05dd 50%",                         // right to left
      "\\u0627\\u0644\\u0639\\u0631\\u0636 %",                    // Arabic, joined
      "\\ud83d\\udc69\\u200d\\ud83d\\udc69\\u200d\\ud83d\\udc67", // an emoji sequence
      "\\ud83c\\uddeb\\ud83c\\uddf7",                             // a flag
      "\\u0085",                                                  // the next-line control
      "\\u0000",                                                  // NUL
      "\\u001b[31m",                                              // a terminal escape
      "\\ue000",                                                  // private use
      "\\ud800",                                                  // a lone surrogate escape
      "\\udfff",
      "%",
      " ",
      "\\n",
      "\\t",
      "\\u202e", // right-to-left override
      "\\ufeff",
      "\\u2028",
      "WWWWWWWW",
      "iiiiiiii",
  };
  std::string out;
  const std::size_t count = in.below(12);
  for (std::size_t i = 0; i < count; ++i) {
    // Raw bytes as a JSON string; bytes that are not UTF-8 become U+FFFD, as
    // the decoder refuses them before any text is laid out.
    std::string piece = in.flag() ? std::string(in.pick(pieces))
                                  : Json(in.bytes(16)).dump(-1, ' ', false, Json::error_handler_t::replace);
    if (piece.size() >= 2 && piece.front() == '"') piece = piece.substr(1, piece.size() - 2);
    // Now and then a piece many times over, up to the size limit's reach.
    const std::size_t repeat = in.below(16) == 0 ? 1 + in.below(40000) : 1;
    for (std::size_t r = 0; r < repeat && out.size() < 900000; ++r)
      out += piece;
  }
  return out;
}

std::string number(double d) { return Json(d).dump(); }

} // namespace

int decodeAndBuild(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const sys::Date now(offerStart + 60);
  const simulator::ActivityInput input =
      simulator::readActivityInput(widget(), bytes, {now, sys::SystemVersion::defaultVersion});
  // Findings quote what they were handed; none may carry a byte that is not UTF-8.
  for (const simulator::Diagnostic& d : input.diagnostics) {
    if (!sys::unicode::isValidUTF8(d.message)) broken("a finding's message is not UTF-8");
  }
  if (simulator::toJson(input.diagnostics).dump().empty()) broken("findings dump to nothing");
  if (!input.activity) return 0;
  const auto views = simulator::buildPresentations(*input.activity, {now, sys::SystemVersion::defaultVersion, false});
  const std::string dump = simulator::toJson(views).dump();
  if (dump.empty()) broken("a built view dumps to nothing");
  return 0;
}

int hostileRender(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const double started = in.number(offerStart);
  const double ends = in.flag() ? started : in.number(offerStart + 7200);
  std::string state = "{\"startedAt\":" + number(started) + ",\"endsAt\":" + number(ends) + ",\"perWeekText\":\"" +
                      hostileText(in) + "\"";
  if (in.flag()) state += ",\"percentOffText\":\"" + hostileText(in) + "\"";
  state += "}";
  std::string document = state;
  if (in.flag()) {
    document = "{\"aps\":{\"event\":\"update\",\"timestamp\":" + number(in.number(1797433200)) +
               ",\"content-state\":" + state + (in.flag() ? ",\"stale-date\":" + number(in.number(1797440400)) : "") +
               "}}";
  }
  const sys::Date at(in.number(offerStart + 300));
  const sys::Date builtAt = in.flag() ? at : sys::Date(in.number(offerStart + 60));
  const sys::OperatingSystemVersion versions[] = {{16, 1, 0}, {16, 2, 0}, {17, 2, 0}, {18, 0, 0}};
  const sys::OperatingSystemVersion version = in.pick(versions);
  const simulator::ActivityInput input = simulator::readActivityInput(widget(), document, {builtAt, version});
  if (!input.activity) return 0;

  static const auto measurer = ui::makeSystemTextMeasurer();
  const simulator::DeviceProfile devices[] = {*simulator::findDeviceProfile("iPhone 15 Pro"),
                                              *simulator::findDeviceProfile("iPhone 15 Pro Max")};
  simulator::ShowOptions options;
  options.at = at;
  options.builtAt = builtAt;
  options.systemVersion = version;
  options.hostMarksStale = in.flag();
  options.device = in.pick(devices);
  options.measurer = measurer.get();
  options.draw = simulator::PictureRequest{.format = ui::ImageFormat::svg, .scale = 1, .overview = false};
  const simulator::Shown shown = simulator::showInput(input, options);
  for (const simulator::Artifact& a : shown.artifacts) {
    if (a.bytes.find("<svg") == std::string::npos) broken("a presentation drew no SVG");
  }
  return 0;
}

int lifecycle(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const sys::OperatingSystemVersion versions[] = {{16, 1, 0}, {16, 2, 0}, {17, 0, 0}, {17, 2, 0}, {18, 0, 0}};
  const simulator::LifecycleContext context{in.pick(versions)};
  const double base = offerStart;
  // Instants within a day of the start, in whole minutes now and then equal.
  auto instant = [&] { return sys::Date(base + static_cast<double>(in.below(24 * 60)) * 60 - 3600); };
  auto content = [&] {
    return Json{{"startedAt", base},
                {"endsAt", base + static_cast<double>(in.below(20 * 60)) * 60 - 600},
                {"perWeekText", "w"},
                {"percentOffText", in.flag() ? "50% OFF" : "10%"}};
  };
  // Decoded as a scenario's reader decodes it, where the lifecycle expects it.
  auto decoded = [](const Json& state) { return simulator::Content{state, widget().decode(state, {})}; };
  auto payload = [&](simulator::PushEvent event) {
    simulator::PushPayload p;
    p.event = in.below(10) == 0 ? std::nullopt : std::optional(event);
    if (in.below(10) != 0) p.timestamp = instant();
    if (event != simulator::PushEvent::end || in.flag()) p.contentState = content();
    if (in.flag()) p.staleDate = instant();
    if (in.flag()) p.dismissalDate = instant();
    return p;
  };
  const simulator::PushEvent events[] = {simulator::PushEvent::start, simulator::PushEvent::update,
                                         simulator::PushEvent::update, simulator::PushEvent::end};
  auto push = [&](sys::Date at, simulator::PushPayload p, std::vector<std::string> path) {
    std::optional<simulator::Content> carried;
    if (p.contentState) carried = decoded(*p.contentState);
    return simulator::event::Push{at, std::move(p), std::move(carried), std::move(path), std::nullopt};
  };
  const sys::Date startAt = instant();
  simulator::Scenario scenario{
      std::nullopt, simulator::event::LocalStart{startAt, decoded(content()), std::nullopt, {"start"}}, {}};
  bool startedByPush = false;
  if (in.flag()) {
    const sys::Date at = instant();
    scenario.start = push(at, payload(simulator::PushEvent::start), {"start"});
    startedByPush = true;
  } else if (in.flag()) {
    std::get<simulator::event::LocalStart>(scenario.start).staleDate = instant();
  }
  const std::size_t pushes = in.below(12);
  for (std::size_t i = 0; i < pushes; ++i) {
    const sys::Date at = instant();
    scenario.pushes.push_back(push(at, payload(in.pick(events)), {"pushes", std::to_string(i)}));
  }
  std::stable_sort(scenario.pushes.begin(), scenario.pushes.end(),
                   [](const auto& a, const auto& b) { return a.receivedAt < b.receivedAt; });

  const simulator::Timeline timeline = simulator::runTimeline(scenario, context);
  static const ui::FixedAdvanceTextMeasurer measurer;
  simulator::ShowOptions options;
  options.systemVersion = context.systemVersion;
  options.measurer = &measurer;
  simulator::BuiltViews views;
  // Before push-to-start, no push can start the activity, so nothing ever shows.
  const bool neverStarts = startedByPush && context.systemVersion < simulator::rules::pushToStartSince;
  std::optional<sys::Date> lastTimestamp;
  for (const simulator::TimelineEvent& e : timeline.events) {
    if (e.after && e.applied && e.after->lastTimestamp && e.after->lastTimestamp != lastTimestamp) {
      if (lastTimestamp && !(*e.after->lastTimestamp > *lastTimestamp)) broken("an applied push's timestamp went back");
      lastTimestamp = e.after->lastTimestamp;
    }
    options.at = e.at;
    const simulator::Shown frame = simulator::showFrame(timeline, options, views);
    if (neverStarts && frame.activity) broken("a push started an activity on a system without push-to-start");
    if (frame.activity == simulator::ActivityStatus::dismissed) {
      for (const auto& [p, shown] : frame.presentations) {
        if (shown) broken("a dismissed activity shows something");
      }
    }
    if (frame.activity == simulator::ActivityStatus::ended) {
      for (const auto& [p, shown] : frame.presentations) {
        if (shown && p != simulator::Presentation::lockScreen) broken("an ended activity shows in the island");
      }
    }
  }
  return 0;
}

} // namespace fuzz
