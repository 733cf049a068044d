#include "platform/host/coded_fields.hpp"

namespace platform::host {

namespace {

class RecordingContainer final : public system::KeyedEncodingContainerBase {
public:
  explicit RecordingContainer(std::vector<CodedField>& out) : out_(out) {}
  void encode(system::Date value, std::string_view key) override {
    out_.push_back(CodedField{std::string(key), CodedField::Kind::date, value, {}});
  }
  void encode(std::string_view value, std::string_view key) override {
    out_.push_back(CodedField{std::string(key), CodedField::Kind::string, {}, std::string(value)});
  }
  void encodeIfPresent(const std::optional<std::string>& value, std::string_view key) override {
    if (value) {
      encode(std::string_view(*value), key);
    } else {
      out_.push_back(CodedField{std::string(key), CodedField::Kind::absent, {}, {}});
    }
  }

private:
  std::vector<CodedField>& out_;
};

class RecordingEncoder final : public system::Encoder {
public:
  explicit RecordingEncoder(std::vector<CodedField>& out) : out_(out) {}
  system::CodingPath codingPath() const override { return {}; }
  std::unique_ptr<system::KeyedEncodingContainerBase> keyedContainer() override {
    return std::make_unique<RecordingContainer>(out_);
  }

private:
  std::vector<CodedField>& out_;
};

} // namespace

std::unique_ptr<system::Encoder> makeFieldRecorder(std::vector<CodedField>& out) {
  return std::make_unique<RecordingEncoder>(out);
}

} // namespace platform::host
