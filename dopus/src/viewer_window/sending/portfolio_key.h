// The user's portfolio key on disk: %APPDATA%\Tarnwick\portfolio.key, which
// holds only the key's CryptProtectData form for the current Windows user.
// The file is replaced atomically (the protected bytes are written beside
// it first), so a failed save keeps the key saved before. The key itself is
// never logged.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::dopus {

// APPDATA (1 to 259 characters) joined with "Tarnwick" and "portfolio.key";
// empty without it.
std::wstring portfolio_key_path();

// The key unprotected from the file; empty when there is no path, no
// protection, no file, an empty file or the bytes do not unprotect.
std::string load_portfolio_key();

enum class KeySaved { saved, removed, refused, failed };

// Saves the key trimmed of white space. An empty key removes the file
// (removed, also when there was none); a key with characters outside
// printable ASCII is refused and nothing is written ("Key refused" in the
// card); failed when there is no path, no protection, or the file could not
// be replaced.
KeySaved store_portfolio_key(std::string_view key);

// True when store_portfolio_key saved or removed.
bool save_portfolio_key(std::string_view key);

}  // namespace tarnwick::dopus
