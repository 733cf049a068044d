#pragma once

#include "platform/system/coder.hpp"
#include "platform/system/date.hpp"

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace platform::system {

// One field as a record writes it, typed, for the host's reports.
struct CodedField {
  enum class Kind { date, string, absent };
  std::string key;
  Kind kind = Kind::absent;
  Date date;
  std::string text;
  // Written with encode-if-present: the record may leave it out.
  bool optional = false;
};

// The fields as the host's reports write a state: dates as seconds since
// 2001, texts as strings, an absent optional text as null.
nlohmann::ordered_json toJson(const std::vector<CodedField>& fields);

// An encoder that records each write, including the optional values a record
// leaves out, so a report can show dates as dates and absent texts as absent.
template <Encodable T> std::vector<CodedField> codedFields(const T& value);

std::unique_ptr<Encoder> makeFieldRecorder(std::vector<CodedField>& out);

template <Encodable T> std::vector<CodedField> codedFields(const T& value) {
  std::vector<CodedField> fields;
  auto encoder = makeFieldRecorder(fields);
  value.encode(*encoder);
  return fields;
}

} // namespace platform::system
