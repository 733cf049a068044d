#include "platform/system/coded_fields.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace platform::system {

namespace {

class RecordingContainer final : public KeyedEncodingContainerBase {
public:
  explicit RecordingContainer(std::vector<CodedField>& out) : out_(out) {}
  void encode(Date value, std::string_view key) override {
    out_.push_back(CodedField{std::string(key), CodedField::Kind::date, value, {}, false});
  }
  void encode(std::string_view value, std::string_view key) override {
    out_.push_back(CodedField{std::string(key), CodedField::Kind::string, {}, std::string(value), false});
  }
  void encodeIfPresent(const std::optional<std::string>& value, std::string_view key) override {
    if (value) {
      encode(std::string_view(*value), key);
    } else {
      out_.push_back(CodedField{std::string(key), CodedField::Kind::absent, {}, {}, true});
    }
    out_.back().optional = true;
  }

private:
  std::vector<CodedField>& out_;
};

class RecordingEncoder final : public Encoder {
public:
  explicit RecordingEncoder(std::vector<CodedField>& out) : out_(out) {}
  CodingPath codingPath() const override { return {}; }
  std::unique_ptr<KeyedEncodingContainerBase> keyedContainer() override {
    return std::make_unique<RecordingContainer>(out_);
  }

private:
  std::vector<CodedField>& out_;
};

} // namespace

nlohmann::ordered_json toJson(const std::vector<CodedField>& fields) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const CodedField& f : fields) {
    switch (f.kind) {
    case CodedField::Kind::date: out[f.key] = f.date.timeIntervalSinceReferenceDate(); break;
    case CodedField::Kind::string: out[f.key] = f.text; break;
    case CodedField::Kind::absent: out[f.key] = nullptr; break;
    }
  }
  return out;
}

std::unique_ptr<Encoder> makeFieldRecorder(std::vector<CodedField>& out) {
  return std::make_unique<RecordingEncoder>(out);
}

} // namespace platform::system
