#pragma once

#include "platform/system/coder.hpp"
#include "platform/system/date.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the simulator's messages write numbers, instants and spans. Every
// number may have come from a hostile payload, so each of these gives a
// sensible text for any double, infinite and huge ones included.
namespace simulator {

// "1 h 59 min", "8 h", "2 d 3 h", "45 s"; past 100,000 years, "more than 100,000 years".
std::string describeDuration(double seconds);

// The epochs a date can be written in.
enum class Epoch { unixSeconds, referenceSeconds };

// ISO 8601 where the instant has a calendar date we can write; beyond that
// (about ±30 million years), "a date too far in the future to name": the
// instant alone does not say which epoch its number was written in.
std::string describeDate(platform::system::Date date);
// The same, but beyond the calendar the number as it was written, in its
// epoch: "1e+300 s after 1970-01-01T00:00:00Z" for a UNIX date.
std::string describeDate(platform::system::Date date, Epoch writtenIn);

// "in 1 h 59 min", "3 min ago", "now".
std::string describeRelative(platform::system::Date date, platform::system::Date now);

// "65.61 pt": points to two decimals, trailing zeros dropped.
std::string points(double value);

// "0.8 %", "70 %": a share of one, to at most one decimal.
std::string percent(double share);

// A number as a person would type it back: "1797433200", "819126000.5".
std::string number(double value);

// A text as a message quotes it: in double quotes, control characters
// escaped (\u0000) so none reaches a terminal raw, and cut after `most`
// characters with "…" so a huge text does not drown the message.
std::string quoteText(std::string_view text, std::size_t most = 60);

// A text that did not parse, said of what it is ("the scenario", "the
// input"): "the scenario is not valid JSON: at line 2, column 18, …". The
// parser's own wording ("The given data …") is the platform's, not ours.
std::string unreadableJSON(std::string_view what, const platform::system::CodingError& error);
// The figures of such a finding: the error's kind, and for a text that is
// not JSON the "line" and "column" where the reading stopped (where the
// finding is placed in its file).
nlohmann::ordered_json unreadableFigures(const platform::system::CodingError& error);

// "4,748": a count as a message writes it, in groups of three.
std::string groupedCount(std::size_t count);

// The candidate closest to `word` by edit distance, when it is close enough
// to be a plausible misspelling (at most a third of its letters off).
std::optional<std::string> closest(std::string_view word, const std::vector<std::string>& candidates);

} // namespace simulator
