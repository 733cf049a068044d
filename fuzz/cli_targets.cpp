#include "fuzz/cli_targets.hpp"

#include "cli/command.hpp"
#include "cli/preview_server.hpp"
#include "extension/offer_activity_bundle.hpp"
#include "fuzz/byte_reader.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/unicode.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/drawing.hpp"
#include "server/preview_server.hpp"
#include "server/push/h2_session.hpp"
#include "server/push/provider_api.hpp"
#include "simulator/device/device.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/phone/phone.hpp"
#include "simulator/phone/session.hpp"
#include "simulator/show/show.hpp"

#include <nghttp2/nghttp2.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <unistd.h>
#include <variant>
#include <vector>

namespace fuzz {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void broken(const std::string& invariant, const std::string& detail = {}) {
  std::fprintf(stderr, "invariant broken: %s\n%s\n", invariant.c_str(),
               platform::system::unicode::escapedForDisplay(detail.substr(0, 2000), true).c_str());
  std::abort();
}

const std::vector<platform::host::AnyWidget>& widgets() {
  static const auto bundle = offer::OfferActivityBundle{}.body();
  return bundle;
}

// A folder of this process's own, emptied before each input.
const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("offer-cli-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// A file name made of any bytes but the two a name cannot hold.
std::string anyName(ByteReader& in) {
  std::string name = in.bytes(24);
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "out";
  return name;
}

// What a user's own file holds; a planted link points at it.
constexpr std::string_view keptText = "a file of the user's\n";

// An output named "@…" is planted as a link to a file of the user's; one
// named "#…" as a folder whose outputs are such links. Either way the file
// linked to must come out as it was: a link named as an output is refused,
// and one among a folder's outputs is replaced, never followed.
void plantLinks(const fs::path& output, const fs::path& kept) {
  std::ofstream(kept, std::ios::binary) << keptText;
  const std::string name = output.filename().string();
  std::error_code ignored;
  if (name.starts_with("@")) fs::create_symlink(kept, output, ignored);
  if (name.starts_with("#")) {
    fs::create_directories(output, ignored);
    for (const char* file : {"lock-screen.svg", "minimal.svg", "overview.svg", "contact-sheet.svg", "diff"})
      fs::create_symlink(kept, output / file, ignored);
  }
}

bool keptAsItWas(const fs::path& kept) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(kept, error))) return false;
  std::ifstream in(kept, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text == keptText;
}

bool isJson(const std::string& text) {
  return platform::system::unicode::isValidUTF8(text) && nlohmann::json::accept(text);
}

} // namespace

int commandLine(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(scratch(), ignored))
    fs::remove_all(entry.path(), ignored);

  static const char* const commands[] = {"check", "tree", "render", "timeline", "compare", "schema"};
  const std::string command = in.pick(commands);
  std::vector<std::string> args{"offer-activity", command};
  const bool json = in.flag();
  const bool out = in.flag();
  const std::string outName = anyName(in);
  static const char* const instants[] = {
      "2026-12-16T15:05:00Z", "819126300", "1797433500", "", "\x1b[31m\a", "\xff\xfe", "2026-12-16T15:05:00",
      "9999-12-31T23:59:59Z", "-1e308",    "nan"};
  static const char* const versions[] = {"15.0", "16.0", "16.1", "16.2", "17.1", "17.2", "18.0", "1.2.3.4", "\xc3\x28"};
  static const char* const steps[] = {"15m", "1h", "30s", "0.0001s", "1e9s", "\xe2\x80\xae", "1ms", "0.5ms"};

  const fs::path input = scratch() / "input.json";
  const fs::path kept = scratch() / "kept.txt";
  if (out) plantLinks(scratch() / outName, kept);
  if (command == "schema") {
    static const char* const kinds[] = {"state", "payload", "scenario", "\xff"};
    args.emplace_back(in.pick(kinds));
  } else if (command == "compare") {
    // Two folders of whatever bytes, under names of any bytes.
    for (const char* side : {"a", "b"}) {
      fs::create_directories(scratch() / side);
      const std::size_t files = in.below(3);
      for (std::size_t i = 0; i < files; ++i) {
        std::ofstream(scratch() / side / (anyName(in) + ".png"), std::ios::binary) << in.bytes(256);
      }
      args.push_back((scratch() / side).string());
    }
    if (json) args.emplace_back("--json");
    if (out) args.insert(args.end(), {"--out", (scratch() / outName).string()});
  } else {
    args.push_back(input.string());
    if (in.flag()) args.insert(args.end(), {"--now", in.pick(instants)});
    if (in.flag() && command != "timeline") args.insert(args.end(), {"--system-version", in.pick(versions)});
    if (in.flag() && command != "timeline") args.emplace_back("--stale");
    if (in.flag()) args.emplace_back("--strict");
    if (json && (command == "check" || command == "render" || command == "timeline")) args.emplace_back("--json");
    if (command == "render" || command == "timeline") {
      // SVG at one pixel a point: the same layout, drawn in a fraction of the time.
      args.insert(args.end(), {"--format", "svg", "--scale", "1"});
      if (out) args.insert(args.end(), {"--out", (scratch() / outName).string()});
      if (command == "render" && in.flag()) {
        static const char* const presentations[] = {"all",     "lock-screen", "expanded",      "compact",
                                                    "minimal", "overview",    "standby-night", "banner"};
        args.insert(args.end(), {"--presentation", in.pick(presentations)});
      }
      if (command == "timeline" && in.flag()) args.insert(args.end(), {"--every", in.pick(steps)});
      if (command == "timeline" && in.flag()) args.insert(args.end(), {"--at", in.pick(instants)});
      // The places beyond the five, on devices with and without an island.
      if (in.flag()) {
        static const char* const surfaces[] = {"all", "standby", "banner,smart-stack", "standy", ",,", "\xff"};
        args.insert(args.end(), {"--surfaces", in.pick(surfaces)});
      }
      if (in.flag()) {
        static const char* const devices[] = {"iphone-se", "ipad-13", "iphone-16-pro-max", "ipad"};
        args.insert(args.end(), {"--device", in.pick(devices)});
      }
      if (command == "render" && in.flag()) args.emplace_back("--context");
      if (in.flag()) args.insert(args.end(), {"--appearance", "light"});
    }
    if (command == "check" && in.flag()) {
      static const char* const devices[] = {"iphone-se", "ipad-11", "iphone-15-pro", "\xff"};
      args.insert(args.end(), {"--device", in.pick(devices)});
    }
  }
  // An output's name means nothing to check; its first character picks how
  // the run reports instead: "+" two files on two threads, "%" a SARIF log,
  // "!" GitHub's annotations.
  const bool several = command == "check" && outName.starts_with("+");
  const bool sarif = command == "check" && outName.starts_with("%");
  const bool github = command == "check" && outName.starts_with("!");
  if (several) {
    args.insert(args.begin() + 3, input.string());
    args.insert(args.end(), {"--jobs", "2"});
  }
  if (sarif) args.insert(args.end(), {"--output-format", "sarif"});
  if (github) args.insert(args.end(), {"--output-format", "github"});
  // Without --out, render and timeline draw nothing worth the time.
  if (command == "render" && !out)
    args.insert(args.end(), {"--presentation", "minimal", "--out", (scratch() / "o").string()});
  const std::string rest(reinterpret_cast<const char*>(data) + (size - in.left()), in.left());
  std::ofstream(input, std::ios::binary) << rest;

  std::istringstream stdinText;
  std::ostringstream stdoutText, stderrText;
  const int status = cli::run(widgets(), args, cli::IO{stdinText, stdoutText, stderrText});

  static const std::set<int> documented{0, 1, 64, 65, 66, 69, 71, 74};
  if (!documented.contains(status)) broken("exit status " + std::to_string(status), stderrText.str());
  if (out && !keptAsItWas(kept)) broken("a file a planted link points at was written", stderrText.str());
  const std::string err = stderrText.str();
  for (char c : err) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) broken("a control byte on standard error", err);
  }
  if (!platform::system::unicode::isValidUTF8(err)) broken("standard error is not UTF-8", err);
  const bool printsJson = (json && command != "tree" && command != "schema") || sarif;
  const std::string printed = stdoutText.str();
  if (status != 64 && !printed.empty()) {
    if (printsJson && several && !sarif) {
      // JSON Lines: a document a line.
      std::istringstream lines(printed);
      for (std::string line; std::getline(lines, line);) {
        if (!isJson(line)) broken("a JSON line that is not UTF-8 JSON", line);
      }
    } else if ((printsJson || command == "tree" || command == "schema") && !isJson(printed)) {
      broken("JSON output that is not UTF-8 JSON", printed);
    }
    if (github && !json) {
      std::istringstream lines(printed);
      for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("::")) broken("a line among the annotations that is not one", line);
        for (char c : line) {
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) broken("a control byte in an annotation", line);
        }
      }
    }
  }
  if (!platform::system::unicode::isValidUTF8(stdoutText.str()))
    broken("standard output is not UTF-8", stdoutText.str());
  return 0;
}

int httpRequests(const std::uint8_t* data, std::size_t size) {
  static const auto measurer = platform::toolkit::makeSystemTextMeasurer();
  static const auto server = [] {
    return server::makePreviewServer(
        cli::previewHandlers({&widgets().front(), measurer.get(), platform::system::Date(819126000)}), "fuzz.json",
        R"({"startedAt": 819126000, "endsAt": 819133200, "perWeekText": "$4.99/week", "percentOffText": "50% OFF"})");
  }();
  const std::string answer = server->exchange(std::string_view(reinterpret_cast<const char*>(data), size));

  // Every answer in turn: its status line, its headers, and its body by its
  // length. 100 is the go-ahead a client asks for before its body.
  static const std::set<int> documented{100, 200, 400, 403, 404, 405, 411, 413, 414, 415, 422, 431, 503};
  std::size_t at = 0;
  while (at < answer.size()) {
    const std::size_t headEnd = answer.find("\r\n\r\n", at);
    if (headEnd == std::string::npos) broken("an answer without a whole head", answer.substr(at));
    const std::string head = answer.substr(at, headEnd - at);
    if (head.rfind("HTTP/1.1 ", 0) != 0 || head.size() < 12) broken("an answer without a status line", head);
    const int status = std::atoi(head.c_str() + 9);
    if (!documented.contains(status)) broken("status " + std::to_string(status), answer.substr(at));
    std::size_t length = 0;
    bool isJsonBody = false;
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string lower = [&] {
        std::string l = line;
        for (char& c : l)
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return l;
      }();
      if (lower.rfind("content-length:", 0) == 0) length = std::strtoull(line.c_str() + 15, nullptr, 10);
      if (lower.rfind("content-type: application/json", 0) == 0) isJsonBody = true;
    }
    // An answer to HEAD has its length but not its body: the next answer,
    // or the end, follows its head at once.
    const std::string_view after = std::string_view(answer).substr(headEnd + 4);
    if (after.empty() || after.rfind("HTTP/1.1 ", 0) == 0) length = 0;
    const std::string body = answer.substr(headEnd + 4, length);
    if (isJsonBody && length > 0 && !isJson(body)) broken("a JSON body that is not UTF-8 JSON", body);
    at = headEnd + 4 + length;
  }
  return 0;
}

namespace {

// The server's bytes read back frame by frame: each stream's status and body.
// A status is checked as soon as it is said; a body only once it has ended.
struct Answered {
  int status = 0;
  std::string body;
  // Its last frame came: a body is whole only then, as a peer that closes
  // its flow-control window holds the rest back.
  bool ended = false;
};
std::map<std::int32_t, Answered> readAnswers(std::string_view bytes) {
  std::map<std::int32_t, Answered> answers;
  nghttp2_hd_inflater* inflater = nullptr;
  nghttp2_hd_inflate_new(&inflater);
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 9) broken("a partial frame header");
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
    const std::size_t length = (std::size_t{byte(0)} << 16) | (std::size_t{byte(1)} << 8) | byte(2);
    const std::uint8_t type = byte(3), flags = byte(4);
    const std::int32_t stream =
        static_cast<std::int32_t>(((byte(5) & 0x7fu) << 24) | (byte(6) << 16) | (byte(7) << 8) | byte(8));
    if (bytes.size() - at - 9 < length) broken("a partial frame");
    std::string_view payload = bytes.substr(at + 9, length);
    at += 9 + length;
    if (type == NGHTTP2_DATA) {
      if (flags & NGHTTP2_FLAG_PADDED) broken("a padded answer");
      answers[stream].body.append(payload);
      if (flags & NGHTTP2_FLAG_END_STREAM) answers[stream].ended = true;
    } else if (type == NGHTTP2_HEADERS) {
      if (flags & (NGHTTP2_FLAG_PADDED | NGHTTP2_FLAG_PRIORITY)) broken("headers the server does not send");
      if (!(flags & NGHTTP2_FLAG_END_HEADERS)) broken("headers continued");
      if (flags & NGHTTP2_FLAG_END_STREAM) answers[stream].ended = true;
      auto* in = reinterpret_cast<const std::uint8_t*>(payload.data());
      std::size_t left = payload.size();
      for (;;) {
        nghttp2_nv nv;
        int out = 0;
        const ssize_t used = nghttp2_hd_inflate_hd2(inflater, &nv, &out, in, left, 1);
        if (used < 0) broken("headers that do not decode");
        in += used;
        left -= static_cast<std::size_t>(used);
        if (out & NGHTTP2_HD_INFLATE_EMIT) {
          const std::string_view name(reinterpret_cast<const char*>(nv.name), nv.namelen);
          if (name == ":status")
            answers[stream].status =
                std::atoi(std::string(reinterpret_cast<const char*>(nv.value), nv.valuelen).c_str());
        }
        if (out & NGHTTP2_HD_INFLATE_FINAL) {
          nghttp2_hd_inflate_end_headers(inflater);
          break;
        }
        if (used == 0 && left == 0) break;
      }
    }
  }
  nghttp2_hd_inflate_del(inflater);
  return answers;
}

} // namespace

int pushRequests(const std::uint8_t* data, std::size_t size) {
  // The phone at a fixed instant, so the same bytes meet the same tokens and
  // the same clock: 2026-12-16T15:00:00Z.
  constexpr double now = 1797433200;
  const platform::system::OperatingSystemVersion version = platform::system::SystemVersion::defaultVersion;
  simulator::SessionSettings settings;
  settings.phone = simulator::PhoneSettings{
      .systemVersion = version,
      .lifecycle = simulator::lifecycleContext(version, simulator::defaultDeviceProfile()),
      .seed = 0,
  };
  settings.today = platform::system::Date::fromUnix(now);
  settings.startedAt = now;
  settings.recording = true;
  settings.preview = true;
  simulator::PushSession phone(widgets().front(), settings);
  phone.pushToStartToken();
  using namespace simulator::session;
  const auto answerOf = [](const Effects& effects) {
    server::push::Verdict verdict;
    for (const Effect& e : effects) {
      if (const auto* a = std::get_if<Answer>(&e))
        verdict = server::push::Verdict{a->status, a->reason, a->timestamp, server::push::Answer::Close::none};
    }
    return verdict;
  };
  server::push::ProviderApi api(
      server::push::PushHandlers{
          .push =
              [&](server::push::Submitted s) {
                return answerOf(phone.handle(Push{0, s.connection, s.stream, s.apnsId, s.token, s.bundleId, s.body,
                                                  s.headers, s.priority, s.expiration, s.receivedAt}));
              },
          .tokens =
              [&](double at) {
                for (const Effect& e : phone.handle(TokensAsked{0, at})) {
                  if (const auto* t = std::get_if<Tokens>(&e)) return t->body;
                }
                return std::string("{}");
              },
          .refused =
              [&](const server::push::Answered& a) {
                phone.handle(Refusal{a.apnsId, a.path, a.status, a.reason, a.detail, a.receivedAt, a.headers, 0});
              },
          .tick = [&](double at) { phone.handle(Tick{at}); },
          .nextWake = nullptr,
          .finish = nullptr,
          .now = [] { return now; },
      },
      server::push::ServiceOptions{});
  // A connection's share small enough for a few streams of an input to exceed.
  server::push::H2Session session(api, server::push::SessionLimits{.heldBytes = 8 * 1024});
  // In two pieces where the first byte says, so frames split across reads are reached too.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = size > 0 ? std::min<std::size_t>(size, data[0] * 4u) : 0;
  std::string out;
  if (session.receive(bytes.substr(0, split))) {
    out += session.pending();
    session.receive(bytes.substr(split));
  }
  // As the deadline finds them: every stream still open is stalled.
  if (size > 0 && (data[size - 1] & 1) != 0)
    session.resetStalled(server::push::H2Session::Clock::time_point::max(),
                         server::push::H2Session::Clock::time_point::max());
  out += session.pending();

  static const std::set<int> documented{200, 400, 403, 404, 405, 410, 413, 429, 500, 503};
  for (const auto& [stream, answer] : readAnswers(out)) {
    if (stream == 0) continue;
    if (!documented.contains(answer.status)) broken("status " + std::to_string(answer.status), answer.body);
    if (!answer.ended) continue;
    if (answer.body.empty()) {
      if (answer.status != 200) broken("a refusal without a reason");
      continue;
    }
    if (!isJson(answer.body)) broken("a body that is not JSON", answer.body);
    const auto json = nlohmann::json::parse(answer.body);
    if (answer.status != 200 && !(json.is_object() && json.contains("reason"))) broken("no reason", answer.body);
  }
  return 0;
}

} // namespace fuzz
