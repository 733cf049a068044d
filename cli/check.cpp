// `check`: decodes a content state or push payload as the device would and
// reports every field, when each date falls, the stale mark and why, and
// what the activity shows.
#include "cli/common.hpp"
#include "platform/system/json_coder.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/show/show.hpp"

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
std::string relative(const std::string& key, Date date, Date now,
                     const std::optional<platform::host::ActiveRange>& range) {
  const double ahead = date.timeIntervalSince(now);
  const std::string span = simulator::describeDuration(ahead);
  if (range && key == range->endKey)
    return ahead > 0 ? "ends in " + span : (ahead == 0 ? "ends now" : "ended " + span + " ago");
  if (range && key == range->startKey) {
    return ahead > 0 ? "starts in " + span : (ahead == 0 ? "started just now" : "started " + span + " ago");
  }
  return simulator::describeRelative(date, now);
}

std::string quotedName(const std::string& text) { return platform::system::jsonText(Json(text)); }

// The rows a report prints, key and value, laid out in one column as wide
// as the widest key.
class Rows {
public:
  void add(std::string key, std::string value) { rows_.emplace_back(std::move(key), std::move(value)); }
  void print(std::ostream& out) const {
    std::size_t width = 0;
    for (const auto& [key, value] : rows_)
      width = std::max(width, key.size());
    for (const auto& [key, value] : rows_)
      out << "  " << key << std::string(width - key.size() + 2, ' ') << value << '\n';
  }

private:
  std::vector<std::pair<std::string, std::string>> rows_;
};

// Each aps key as its row in the reading's table says it is written; the
// content state is shown field by field after them, as the widget decoded it.
void addPayloadRows(const simulator::PushPayload& p, Date now, Rows& rows) {
  for (const simulator::ApsKey& key : simulator::apsKeys()) {
    std::optional<std::string> value = std::visit(
        [&](auto member) -> std::optional<std::string> {
          const auto& v = p.*member;
          if (!v) return std::nullopt;
          using V = std::decay_t<decltype(*v)>;
          if constexpr (std::is_same_v<V, simulator::PushEvent>) {
            return std::string(name(*v));
          } else if constexpr (std::is_same_v<V, Date>) {
            return simulator::describeDate(*v, simulator::Epoch::unixSeconds) + "  (" +
                   simulator::describeRelative(*v, now) + "; UNIX " + simulator::number(v->timeIntervalSince1970()) +
                   ")";
          } else if constexpr (std::is_same_v<V, double>) {
            return simulator::number(*v) + (*v == 1 && !key.whenOne.empty() ? " " + std::string(key.whenOne) : "");
          } else if constexpr (std::is_same_v<V, std::string>) {
            return quotedName(*v);
          } else {
            if (key.type == simulator::ApsKey::Type::contentState) return std::nullopt;
            return platform::system::jsonText(*v);
          }
        },
        key.member);
    const bool absent = std::visit([&](auto member) { return !(p.*member).has_value(); }, key.member);
    if (absent && !key.whenAbsent.empty()) value = std::string(key.whenAbsent);
    if (value) rows.add(std::string(key.name), *value);
  }
}

class CheckCommand final : public Command {
public:
  CommandDescription describe() override {
    CommandDescription check{"check", "decode a content state or push payload as the device would and report it"};
    addInputOptions(check, options_);
    check.flag("--json", json_,
               "print {\"state\", \"displayFlag\", \"warnings\", \"staleMark\", \"staleMarkReason\", \"activity\", "
               "\"presence\", \"payload\", \"diagnostics\", \"accepted\"} as JSON");
    check.footer = "Example:\n  offer-activity check examples/offer-state.json --now 2026-12-16T15:01:00Z";
    return check;
  }

  int run(const Environment& env) override {
    const LoadedInput loaded = loadInput(env, options_);
    const simulator::ActivityInput& input = loaded.input;
    // Laid out as every other command lays it out, so its findings are theirs.
    const auto measurer = textMeasurer("checking the layout", layoutAddressSpace);
    simulator::Shown shown = simulator::showInput(input, showOptions(loaded, options_, measurer.get()));
    locate(shown.diagnostics, loaded);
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
          {"presence", failed ? Json(nullptr) : Json(shown.presence)},
          {"payload", input.payload ? toJson(*input.payload) : Json(nullptr)},
      };
      addVerdictJson(out, judgement.verdict);
      env.io.out << platform::system::jsonText(out, 2) << '\n';
      return judgement.status;
    }
    if (failed) return judgement.status;

    std::ostream& out = env.io.out;
    Rows rows;
    out << "decoded " << (input.payload ? "push payload" : "content state") << " from " << loaded.source << " ("
        << input.bytes << " bytes) at " << simulator::describeDate(loaded.now) << '\n';
    if (input.payload) addPayloadRows(*input.payload, loaded.now, rows);
    if (input.activity) {
      for (const CodedField& f : input.activity->fields) {
        switch (f.kind) {
        case CodedField::Kind::date:
          rows.add(f.key, simulator::describeDate(f.date, simulator::Epoch::referenceSeconds) + "  (" +
                              relative(f.key, f.date, loaded.now, input.activity->activeRange) + ")");
          break;
        case CodedField::Kind::string: rows.add(f.key, quotedName(f.text)); break;
        case CodedField::Kind::absent: rows.add(f.key, "absent"); break;
        }
      }
    }
    rows.add("staleMark",
             stale.value ? std::string(*stale.value ? "true" : "false") + " (" + stale.reason + ")" : stale.reason);
    if (flag) rows.add("displayFlag", *flag ? "true (the ended form is shown)" : "false (the live form is shown)");
    if (input.payload) {
      rows.add("activity", (shown.activity ? std::string(simulator::name(*shown.activity)) + ": " : std::string()) +
                               shown.presence);
    }
    rows.print(out);
    return judgement.status;
  }

private:
  InputOptions options_;
  bool json_ = false;
};

} // namespace

std::unique_ptr<Command> makeCheckCommand() { return std::make_unique<CheckCommand>(); }

} // namespace cli
