// Pieces of device URIs that all our backends share: percent escapes and the options after
// "?".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace backend {

// Decodes every %XX escape. An escape cut short or with a non-hex digit, or one that
// stands for a NUL byte, gives nullopt and a message in *error.
std::optional<std::string> PercentDecode(std::string_view text, std::string* error);

// Escapes every byte outside letters, digits and - . _ ~ as %XX: a blank becomes "%20",
// and neither "%" nor any character that URIs reserve (":", "@", "/", "?", "#", "[", "]",
// "!", "$", "&", "'", "(", ")", "*", "+", ",", ";", "=") is left to split a URI or to be
// read as a user name, password or port.
std::string PercentEncode(std::string_view text);

struct UriOption {
  std::string name;
  std::string value;  // decoded
};

// Splits the options after a URI's "?": name=value pairs separated by "+" or "&". An
// option without "=" or with an empty name, or a value with a bad escape, gives nullopt
// and a message in *error.
std::optional<std::vector<UriOption>> ParseUriOptions(std::string_view query, std::string* error);

}  // namespace backend
