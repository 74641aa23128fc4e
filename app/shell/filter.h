#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Stateless codecs and validators used by every screen. None of them throws: each failure ends in
// the documented fallback value.
namespace Filter {

// The stored-text scrambler for values kept in the preference store.
std::string sharedEncrypt(std::string_view text);
std::string sharedDecrypt(std::string_view scrambled);

// The service codec: AES-256-CBC keyed from the password (always the device identifier), wrapped
// in the same digit scramble as the stored text.
std::string encrypt(std::string_view plain, std::string_view password);
std::string decrypt(std::string_view coded, std::string_view password);

// True when the text parses as a JSON value of any kind.
bool iSvalidJson(std::string_view text);

// E-mail address syntax check.
bool isEmail(std::string_view text);

// A byte count with its unit and no decimals: 1536 -> "2KB".
std::string getFileSizeString(int64_t bytes);

// The scramble table, exposed for the development service and the tests.
inline constexpr char kDigitImages[10] = {'?', '!', '#', '*', '^', ';', '$', '~', '&', ':'};
inline constexpr char kZeroMarker = '|';

}  // namespace Filter
