// The server's token: 32 random bytes as 64 hex digits, kept in a file only
// its owner can read (mode 0600).  Made on first use.
#pragma once

#include <optional>
#include <string>

namespace mirbax::tool::serve {

// $XDG_CONFIG_HOME/mirbax/serve-token, or ~/.config/mirbax/serve-token.
std::string DefaultTokenFile();

struct Token {
  std::string value;
  bool created = false;  // made now: the caller prints it, once
};

// Reads the token from `path`, or makes one there when the file does not
// exist (its folder too).  Refuses a file others may read or write, a file
// that is not a regular file, and a token shorter than 32 characters.
std::optional<Token> LoadOrCreateToken(const std::string &path, std::string &error);

}  // namespace mirbax::tool::serve
