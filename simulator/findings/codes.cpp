#include "simulator/findings/codes.hpp"

#include <algorithm>
#include <iterator>
#include <string>

namespace simulator {

std::string CodeInfo::severityText() const {
  std::string text(name(severity));
  if (refusal) text += " (a refusal)";
  if (otherwise) text += "; " + std::string(name(*otherwise)) + " " + std::string(otherwiseWhen);
  return text;
}

const CodeInfo* findCode(std::string_view code) {
  const auto it =
      std::find_if(std::begin(codeTable), std::end(codeTable), [&](const CodeInfo& c) { return c.code == code; });
  return it == std::end(codeTable) ? nullptr : &*it;
}

} // namespace simulator
