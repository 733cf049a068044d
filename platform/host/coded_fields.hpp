#pragma once

#include "platform/system/coder.hpp"
#include "platform/system/date.hpp"

#include <optional>
#include <string>
#include <vector>

namespace platform::host {

// One field as a record writes it, typed, for the host's reports.
struct CodedField {
  enum class Kind { date, string, absent };
  std::string key;
  Kind kind = Kind::absent;
  system::Date date;
  std::string text;
};

// An encoder that records each write, including the optional values a record
// leaves out, so a report can show dates as dates and absent texts as absent.
template <system::Encodable T>
std::vector<CodedField> codedFields(const T& value);

std::unique_ptr<system::Encoder> makeFieldRecorder(std::vector<CodedField>& out);

template <system::Encodable T>
std::vector<CodedField> codedFields(const T& value) {
  std::vector<CodedField> fields;
  auto encoder = makeFieldRecorder(fields);
  value.encode(*encoder);
  return fields;
}

} // namespace platform::host
