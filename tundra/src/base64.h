#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tundra {

// Strict standard Base64 (RFC 4648 section 4): length a multiple of four, alphabet characters
// only, "=" padding only at the end and only as much as the length needs. No line breaks.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace tundra
