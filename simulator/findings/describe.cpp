#include "simulator/findings/describe.hpp"

#include "platform/system/numeric.hpp"
#include "platform/system/unicode.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <memory>

namespace simulator {

using platform::system::Date;
using platform::system::saturatingInt64;

namespace {
constexpr double secondsPerYear = 365.25 * 86400;
constexpr double longestDescribed = 100000 * secondsPerYear;

std::string trimmedDecimal(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0')
      s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s == "-0" ? "0" : s;
}
} // namespace

std::string describeDuration(double seconds) {
  const double magnitude = std::fabs(seconds);
  if (!(magnitude < longestDescribed)) return "more than 100,000 years";
  const std::int64_t s = saturatingInt64(std::floor(magnitude));
  const std::int64_t days = s / 86400, hours = s % 86400 / 3600, minutes = s % 3600 / 60;
  if (days >= 1000) return std::to_string(days / 365) + " years";
  // A whole count of the larger unit says no more than it needs: "8 h", not "8 h 0 min".
  if (days > 0) return std::to_string(days) + " d" + (hours > 0 ? " " + std::to_string(hours) + " h" : "");
  if (hours > 0) return std::to_string(hours) + " h" + (minutes > 0 ? " " + std::to_string(minutes) + " min" : "");
  if (minutes > 0) return std::to_string(minutes) + " min";
  return std::to_string(s) + " s";
}

std::string describeDate(Date date) {
  std::string iso = date.iso8601();
  if (!iso.empty()) return iso;
  // Beyond the calendar: said without an epoch, since the number may have
  // been written in either (the figures keep it as written).
  return date.timeIntervalSinceReferenceDate() < 0 ? "a date too far in the past to name"
                                                   : "a date too far in the future to name";
}

std::string describeDate(Date date, Epoch writtenIn) {
  std::string iso = date.iso8601();
  if (!iso.empty()) return iso;
  const bool unix = writtenIn == Epoch::unixSeconds;
  const double seconds = unix ? date.timeIntervalSince1970() : date.timeIntervalSinceReferenceDate();
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.6g s %s %s", std::fabs(seconds), seconds < 0 ? "before" : "after",
                unix ? "1970-01-01T00:00:00Z" : "2001-01-01T00:00:00Z");
  return buf;
}

std::string describeRelative(Date date, Date now) {
  const double ahead = date.timeIntervalSince(now);
  if (ahead == 0) return "now";
  return ahead > 0 ? "in " + describeDuration(ahead) : describeDuration(ahead) + " ago";
}

std::string points(double value) { return trimmedDecimal(value, 2) + " pt"; }

std::string percent(double share) { return trimmedDecimal(share * 100, 1) + " %"; }

std::string number(double value) {
  if (std::isfinite(value) && std::fabs(value) < 1e15 && value == std::floor(value)) {
    return std::to_string(saturatingInt64(value));
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", value);
  return buf;
}

std::string quoteText(std::string_view text, std::size_t most) {
  // At most `most` characters, cut at a character's start; a stray byte
  // counts as one.
  std::size_t cut = 0, shown = 0;
  while (cut < text.size() && shown < most) {
    ++cut;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
      ++cut;
    ++shown;
  }
  std::string escaped;
  for (char c : text.substr(0, cut)) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  // Controls, stray bytes and direction overrides are written as escapes.
  return "\"" + platform::system::unicode::escapedForDisplay(escaped) + (cut < text.size() ? "…" : "") + "\"";
}

std::optional<std::string> closest(std::string_view word, const std::vector<std::string>& candidates) {
  // Edit distance counting a swap of two neighbouring letters as one edit
  // ("nwo" for "now"), ignoring letter case and the usual separators, so
  // "stale_date" and "staleDate" both find "stale-date".
  auto fold = [](std::string_view s) {
    std::string out;
    for (char c : s) {
      if (c == '-' || c == '_' || c == ' ') continue;
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
  };
  const std::string a = fold(word);
  std::optional<std::string> best;
  std::size_t bestDistance = 0;
  for (const std::string& candidate : candidates) {
    const std::string b = fold(candidate);
    // Three rows of the table: two back for the swap, the last, the current.
    std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
      last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      row[0] = i;
      for (std::size_t j = 1; j <= b.size(); ++j) {
        row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
          row[j] = std::min(row[j], before[j - 2] + 1);
      }
      std::swap(before, last);
      std::swap(last, row);
    }
    const std::size_t distance = last[b.size()];
    const std::size_t allowed = std::max<std::size_t>(1, std::max(a.size(), b.size()) / 3);
    // A word the candidate holds whole ("dismissal" in "dismissal-date") is a near miss too.
    const bool contained = a.size() >= 4 && b.find(a) != std::string::npos;
    if ((distance <= allowed || contained) && (!best || distance < bestDistance)) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

std::string unreadableJSON(std::string_view what, const platform::system::CodingError& error) {
  std::string reason = error.debugDescription();
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  constexpr std::string_view invalid = "The given data was not valid JSON: ";
  constexpr std::string_view given = "The given data ";
  if (reason.starts_with(invalid)) return std::string(what) + " is not valid JSON: " + reason.substr(invalid.size());
  if (reason == "The given data was empty") return std::string(what) + " is empty: there is no JSON in it";
  if (reason.starts_with(given)) return std::string(what) + " " + reason.substr(given.size());
  return std::string(what) + " is not valid JSON: " + reason;
}

nlohmann::ordered_json unreadableFigures(const platform::system::CodingError& error) {
  nlohmann::ordered_json figures{{"kind", platform::system::CodingError::kindName(error.kind())}};
  if (const auto& at = error.position()) {
    figures["line"] = at->line;
    figures["column"] = at->column;
  }
  return figures;
}

std::string groupedCount(std::size_t count) {
  std::string digits = std::to_string(count);
  for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

} // namespace simulator
