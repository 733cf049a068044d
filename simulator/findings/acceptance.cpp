#include "simulator/findings/acceptance.hpp"

#include "simulator/findings/codes.hpp"
#include "simulator/findings/describe.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <utility>

namespace simulator {

namespace {

std::optional<Presentation> presentationOf(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return presentationNamed(value.get<std::string>());
}

} // namespace

bool matches(const IgnoreRule& rule, const Diagnostic& d) {
  if (rule.code != d.code.id()) return false;
  if (rule.path) return d.path == rule.path;
  return rule.presentations.empty() ||
         (d.presentation &&
          std::find(rule.presentations.begin(), rule.presentations.end(), *d.presentation) != rule.presentations.end());
}

std::optional<IgnoreRule> parseIgnoreRule(std::string_view text, std::string& error) {
  const auto at = text.find('@');
  IgnoreRule rule{.code = std::string(text.substr(0, at)), .text = std::string(text)};
  if (!findCode(rule.code)) {
    std::vector<std::string> codes;
    for (const CodeInfo& info : codeRegistry())
      codes.emplace_back(info.code);
    const auto nearest = closest(rule.code, codes);
    error = quoteText(rule.code) + " is not a finding's code" +
            (nearest ? "; did you mean " + quoteText(*nearest) + "?" : " (offer-activity rules --codes lists them)");
    return std::nullopt;
  }
  if (at == std::string_view::npos) return rule;
  const std::string where(text.substr(at + 1));
  if (where.starts_with('/')) {
    rule.path = where;
    return rule;
  }
  if (const auto presentation = presentationNamed(where)) {
    rule.presentations = {*presentation};
    return rule;
  }
  if (const PictureInfo* picture = pictureWithSlug(where)) {
    rule.presentations = picture->presentations;
    return rule;
  }
  // The command line's slugs first: a near miss is most likely one of them.
  std::vector<std::string> places;
  for (const PictureInfo& picture : pictureTable())
    places.emplace_back(picture.slug);
  for (const PresentationInfo& info : presentationTable()) {
    if (std::find(places.begin(), places.end(), info.key) == places.end()) places.emplace_back(info.key);
  }
  const auto nearest = closest(where, places);
  std::string known;
  for (const std::string& place : places)
    known += (known.empty() ? "" : ", ") + place;
  error = quoteText(where) + " is not a presentation, a picture or a key path (" + known + ")" +
          (nearest ? "; did you mean " + quoteText(*nearest) + "?" : "");
  return std::nullopt;
}

std::string subjectOf(const Diagnostic& d) {
  for (const char* key : {"text", "key", "name"}) {
    if (const auto it = d.figures.find(key); it != d.figures.end() && it->is_string()) return it->get<std::string>();
  }
  return d.path.value_or("");
}

BaselineEntry entryOf(const Diagnostic& d) {
  return BaselineEntry{std::string(d.code.id()), d.presentation, subjectOf(d),
                       d.location ? d.location->file : std::string()};
}

bool accepts(const BaselineEntry& entry, const Diagnostic& finding) {
  if (entry.code != finding.code.id() || entry.presentation != finding.presentation ||
      entry.subject != subjectOf(finding))
    return false;
  // A finding read from no file (the preview's document) cannot tell: the entry is taken at its word.
  if (entry.file.empty() || !finding.location) return true;
  if (!entry.paths.empty() && !finding.location->path.empty())
    return std::find(entry.paths.begin(), entry.paths.end(), finding.location->path) != entry.paths.end();
  return finding.location->file == entry.file;
}

Json baselineJson(const std::vector<BaselineEntry>& entries) {
  Json accepted = Json::array();
  for (const BaselineEntry& e : entries) {
    accepted.push_back(Json{{"code", e.code},
                            {"presentation", e.presentation ? Json(name(*e.presentation)) : Json(nullptr)},
                            {"subject", e.subject}});
    if (!e.file.empty()) accepted.back()["file"] = e.file;
  }
  return Json{{"version", 1}, {"accepted", accepted}};
}

std::optional<std::vector<BaselineEntry>> readBaseline(const Json& document, std::string& error) {
  if (!document.is_object() || !document.contains("accepted") || !document["accepted"].is_array()) {
    error = "a baseline is {\"version\": 1, \"accepted\": [...]}";
    return std::nullopt;
  }
  std::vector<BaselineEntry> entries;
  for (std::size_t i = 0; i < document["accepted"].size(); ++i) {
    const Json& e = document["accepted"][i];
    const std::string where = "accepted[" + std::to_string(i) + "]";
    if (!e.is_object() || !e.contains("code") || !e["code"].is_string()) {
      error = where + " needs a \"code\"";
      return std::nullopt;
    }
    BaselineEntry entry{e["code"].get<std::string>(), std::nullopt, {}};
    if (e.contains("presentation") && !e["presentation"].is_null()) {
      entry.presentation = presentationOf(e["presentation"]);
      if (!entry.presentation) {
        error = where + ": \"presentation\" is not one the tool knows";
        return std::nullopt;
      }
    }
    if (e.contains("subject") && e["subject"].is_string()) entry.subject = e["subject"].get<std::string>();
    if (e.contains("file") && !e["file"].is_null()) {
      if (!e["file"].is_string()) {
        error = where + ": \"file\" must be a file's name";
        return std::nullopt;
      }
      entry.file = e["file"].get<std::string>();
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool namesAnyFileOf(const std::vector<BaselineEntry>& entries, const std::vector<std::string>& files) {
  bool namesFiles = false;
  for (const BaselineEntry& e : entries) {
    if (e.file.empty()) continue;
    namesFiles = true;
    if (std::find(files.begin(), files.end(), e.file) != files.end()) return true;
    for (const std::string& p : e.paths) {
      if (std::find(files.begin(), files.end(), p) != files.end()) return true;
    }
  }
  return !namesFiles;
}

std::vector<BaselineEntry> baselineOf(const Diagnostics& findings) {
  std::vector<BaselineEntry> entries;
  for (const Diagnostic& d : findings) {
    if (d.severity() != Severity::warning) continue;
    BaselineEntry entry = entryOf(d);
    if (d.viewsOwn) entry.file.clear();
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(std::move(entry));
  }
  return entries;
}

namespace {

bool acceptedBy(const Acceptance& acceptance, const Diagnostic& d) {
  if (d.severity() != Severity::warning) return false;
  if (std::any_of(acceptance.ignored.begin(), acceptance.ignored.end(),
                  [&](const IgnoreRule& r) { return matches(r, d); }))
    return true;
  return acceptance.baseline && std::any_of(acceptance.baseline->begin(), acceptance.baseline->end(),
                                            [&](const BaselineEntry& e) { return accepts(e, d); });
}

} // namespace

Verdict judgeAlone(const Diagnostics& findings, const Acceptance& acceptance) {
  Verdict verdict;
  for (const Diagnostic& d : findings)
    (acceptedBy(acceptance, d) ? verdict.accepted : verdict.reported).push_back(d);
  return verdict;
}

std::vector<BaselineEntry> staleEntries(const std::vector<const Diagnostics*>& findings,
                                        const std::vector<std::string>& files, const Acceptance& acceptance) {
  std::vector<BaselineEntry> stale;
  if (!acceptance.baseline) return stale;
  for (const BaselineEntry& e : *acceptance.baseline) {
    // An entry of a file this run does not read is not judged here.
    const bool inRun = e.file.empty() || std::find(files.begin(), files.end(), e.file) != files.end() ||
                       std::any_of(e.paths.begin(), e.paths.end(), [&](const std::string& p) {
                         return std::find(files.begin(), files.end(), p) != files.end();
                       });
    if (!inRun) continue;
    const bool given = std::any_of(findings.begin(), findings.end(), [&](const Diagnostics* each) {
      return std::any_of(each->begin(), each->end(),
                         [&](const Diagnostic& d) { return d.severity() == Severity::warning && accepts(e, d); });
    });
    if (!given) stale.push_back(e);
  }
  return stale;
}

Diagnostic staleNote(const BaselineEntry& e, const Acceptance& acceptance) {
  return Diagnostic{
      code("baseline.stale"),
      std::nullopt,
      e.presentation,
      acceptance.baselineName + " accepts " + e.code +
          (e.presentation ? " in the " + std::string(label(*e.presentation)) : "") +
          (e.subject.empty() ? "" : " for " + quoteText(e.subject)) +
          (e.file.empty() ? "" : " in " + quoteText(e.file)) + ", which no longer occurs: remove it from the baseline",
      {{"code", e.code}, {"subject", e.subject}, {"file", e.file.empty() ? Json(nullptr) : Json(e.file)}}};
}

Verdict judge(const Diagnostics& findings, const Acceptance& acceptance) {
  Verdict verdict = judgeAlone(findings, acceptance);
  std::vector<std::string> files;
  for (const Diagnostic& d : findings) {
    if (d.location && std::find(files.begin(), files.end(), d.location->file) == files.end())
      files.push_back(d.location->file);
  }
  for (const BaselineEntry& e : staleEntries({&findings}, files, acceptance))
    verdict.reported.push_back(staleNote(e, acceptance));
  return verdict;
}

} // namespace simulator
