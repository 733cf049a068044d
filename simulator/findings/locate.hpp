#pragma once

#include "simulator/findings/diagnostic.hpp"

#include <string>
#include <string_view>

namespace simulator {

// Gives each finding read from `text` its place in the file named `file`:
// the key its key path names (or the nearest enclosing one that is
// written, for a key that is missing), else the first string value that
// reads as the text it concerns, else the file as a whole. Line and column
// are those of the key's opening quote, or of the value where it has no key.
void locate(Diagnostics& findings, const std::string& file, std::string_view text);

} // namespace simulator
