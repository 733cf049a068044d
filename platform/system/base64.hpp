#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base64 as RFC 4648 writes it (the standard alphabet, padded): how a
// picture travels inside a JSON text and a data: URL.
namespace platform::system {

std::string base64Encode(std::string_view bytes);
// None for anything but the standard alphabet padded to a multiple of four;
// ASCII white space between the characters is skipped, as a MIME reader does.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace platform::system
