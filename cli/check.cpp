// `check`: decodes a content state or push payload as the device would and
// reports every field, when each date falls, the stale mark and why, and
// what the activity shows.
#include "cli/common.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/show/show.hpp"
#include "platform/system/json_coder.hpp"

#include <algorithm>
#include <ostream>

namespace cli {

namespace {

namespace sys = platform::system;
using simulator::Json;
using sys::CodedField;
using sys::Date;

// A date of the content, worded by what it is to the activity: the start or
// the end of its span, or any other date.
std::string relative(const std::string& key, Date date, Date now, const std::optional<platform::host::ActiveRange>& range) {
  const double ahead = date.timeIntervalSince(now);
  const std::string span = simulator::describeDuration(ahead);
  if (range && key == range->endKey) return ahead > 0 ? "ends in " + span : (ahead == 0 ? "ends now" : "ended " + span + " ago");
  if (range && key == range->startKey) {
    return ahead > 0 ? "starts in " + span : (ahead == 0 ? "started just now" : "started " + span + " ago");
  }
  return simulator::describeRelative(date, now);
}

std::string quoted(const std::string& text) { return platform::system::jsonText(Json(text)); }

class Table {
public:
  Table(std::ostream& out, std::size_t width) : out_(out), width_(width) {}
  void row(const std::string& key, const std::string& value) {
    out_ << "  " << key << std::string(width_ > key.size() ? width_ - key.size() + 2 : 2, ' ') << value << '\n';
  }

private:
  std::ostream& out_;
  std::size_t width_;
};

void printPayload(const simulator::PushPayload& p, Date now, Table& table) {
  auto date = [&](const std::optional<Date>& d) {
    return simulator::describeDate(*d, simulator::Epoch::unixSeconds) + "  (" + simulator::describeRelative(*d, now) + "; UNIX " +
           simulator::number(d->timeIntervalSince1970()) + ")";
  };
  if (p.event) table.row("event", std::string(name(*p.event)));
  if (p.timestamp) table.row("timestamp", date(p.timestamp));
  if (p.staleDate) table.row("stale-date", date(p.staleDate));
  if (p.dismissalDate) table.row("dismissal-date", date(p.dismissalDate));
  if (p.relevanceScore) table.row("relevance-score", simulator::number(*p.relevanceScore));
  if (p.alert) table.row("alert", platform::system::jsonText(*p.alert));
  if (p.attributesType) table.row("attributes-type", quoted(*p.attributesType));
  if (p.attributes) table.row("attributes", platform::system::jsonText(*p.attributes));
  if (p.inputPushToken) {
    table.row("input-push-token", simulator::number(*p.inputPushToken) +
                                      (*p.inputPushToken == 1 ? " (the app receives the new activity's push token)" : ""));
  }
  if (p.inputPushChannel) table.row("input-push-channel", quoted(*p.inputPushChannel));
  if (!p.contentState) table.row("content-state", "absent (the activity keeps its last content)");
}

class CheckCommand final : public Command {
public:
  CommandDescription describe() override {
    CommandDescription check{"check", "decode a content state or push payload as the device would and report it"};
    addInputOptions(check, options_);
    check.option("--device", device_, "the device it is shown on, which decides what it shows: " +
                                          simulator::deviceProfileNames())
        .offers(simulator::deviceProfileSlugs());
    check.flag("--json", json_,
               "print {\"state\", \"displayFlag\", \"warnings\", \"staleMark\", \"staleMarkReason\", \"activity\", "
               "\"payload\", \"diagnostics\", \"accepted\"} as JSON");
    check.footer = "Example:\n  offer-activity check examples/offer-state.json --now 2026-12-16T15:01:00Z";
    return check;
  }

  int run(const Environment& env) override {
    const LoadedInput loaded = loadInput(env, options_);
    const simulator::ActivityInput& input = loaded.input;
    // Laid out as every other command lays it out, so its findings are theirs.
    const auto measurer = textMeasurer("checking the layout", layoutAddressSpace);
    simulator::ShowOptions show = showOptions(loaded, options_, measurer.get());
    show.device = deviceOption(device_);
    show.pictures = picturesAsked("all", options_.surfaces, show.device);
    const simulator::Shown shown = simulator::showInput(input, show);
    const simulator::StaleMark& stale = shown.staleMark;
    const std::optional<bool>& flag = shown.displayFlag;
    const bool failed = simulator::hasErrors(shown.diagnostics);
    const Judgement judgement = judge(env, shown.diagnostics, options_.verdict);
    const simulator::Diagnostics& diagnostics = judgement.verdict.reported;

    if (json_) {
      Json warnings = Json::array();
      for (const simulator::Diagnostic& d : diagnostics) {
        if (d.severity == simulator::Severity::warning) warnings.push_back(d.message);
      }
      Json out{
          {"state", input.activity && !failed ? sys::toJson(input.activity->fields) : Json(nullptr)},
          {"displayFlag", flag && !failed ? Json(*flag) : Json(nullptr)},
          {"warnings", warnings},
          {"staleMark", stale.value ? Json(*stale.value) : Json(nullptr)},
          {"staleMarkReason", stale.reason},
          {"activity", failed || !shown.activity ? Json(nullptr) : Json(simulator::name(*shown.activity))},
          {"payload", input.payload ? toJson(*input.payload) : Json(nullptr)},
      };
      addVerdictJson(out, judgement.verdict);
      env.io.out << platform::system::jsonText(out, 2) << '\n';
      return judgement.status;
    }
    if (failed) return judgement.status;

    std::ostream& out = env.io.out;
    std::size_t width = std::string("displayFlag").size();
    if (input.activity) {
      for (const CodedField& f : input.activity->fields) width = std::max(width, f.key.size());
    }
    if (input.payload) {
      width = std::max(width, std::string(input.payload->inputPushChannel ? "input-push-channel"
                                          : input.payload->inputPushToken ? "input-push-token"
                                                                          : "dismissal-date")
                                  .size());
    }
    Table table(out, width);

    out << "decoded " << (input.payload ? "push payload" : "content state") << " from " << loaded.source << " ("
        << input.bytes << " bytes) at " << simulator::describeDate(loaded.now) << '\n';
    if (input.payload) printPayload(*input.payload, loaded.now, table);
    if (input.activity) {
      for (const CodedField& f : input.activity->fields) {
        switch (f.kind) {
        case CodedField::Kind::date:
          table.row(f.key, simulator::describeDate(f.date, simulator::Epoch::referenceSeconds) + "  (" +
                               relative(f.key, f.date, loaded.now, input.activity->activeRange) + ")");
          break;
        case CodedField::Kind::string: table.row(f.key, quoted(f.text)); break;
        case CodedField::Kind::absent: table.row(f.key, "absent"); break;
        }
      }
    }
    table.row("staleMark", stale.value ? std::string(*stale.value ? "true" : "false") + " (" + stale.reason + ")"
                                       : stale.reason);
    if (flag) table.row("displayFlag", *flag ? "true (the ended form is shown)" : "false (the live form is shown)");
    if (input.payload) {
      table.row("activity", (shown.activity ? std::string(simulator::name(*shown.activity)) + ": " : std::string()) + shown.presence);
    }
    return judgement.status;
  }

private:
  InputOptions options_;
  std::string device_;
  bool json_ = false;
};

} // namespace

std::unique_ptr<Command> makeCheckCommand() { return std::make_unique<CheckCommand>(); }

} // namespace cli
