#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base64 (RFC 4648, section 4: the standard alphabet, padded), for bytes a
// text format must carry as they are.
namespace platform::system {

std::string base64Encoded(std::string_view bytes);
// None for text that is not padded base64 of the standard alphabet.
std::optional<std::string> base64Decoded(std::string_view text);

} // namespace platform::system
