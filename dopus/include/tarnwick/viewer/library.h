// Pieces of the online library, named "library:<owner>/<collection>/<piece>":
// the name's keys, the server's catalogue, the pieces fetched over HTTPS and
// checked against their SHA-256 digests, and the per-user folders that keep
// them. A name resolves to the path of a local GLB file that callers then read
// like any other.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tarnwick/platform/web_get.h"

namespace tarnwick::dopus {

using platform::WebReply;

inline constexpr uint64_t library_catalogue_cap = 33554432;  // 32 MiB
inline constexpr uint64_t library_piece_cap = 67108864;      // 64 MiB
inline constexpr const wchar_t* library_default_host = L"library.tarnwick.app";
inline constexpr const wchar_t* library_catalogue_path = L"/api/library/catalogue";
inline constexpr const wchar_t* library_file_path = L"/library/file/";

struct LibraryServer {
    std::wstring host;
    uint16_t port = 443;
    bool valid = false;
};

// A bare host name or address with an optional ":port" (1-65535): letters,
// digits, '.' and '-' only, so no scheme, path, query or user info.
LibraryServer parse_library_server(std::wstring_view setting);
// TARNWICK_LIBRARY_SERVER when set (one WARN line per process names it, or
// says it is not a host with an optional port, and then no server is used);
// otherwise library_default_host on 443.
LibraryServer library_server();

// GETs `path` from the library server (see web_get_at).
WebReply web_get(std::wstring_view path, uint64_t cap);

// The name is longer than eight characters and begins with "library:".
bool is_library_reference(std::wstring_view name);
// The keys of a library name: everything after the prefix as ASCII (units
// at or above 128 become '?', letters lowered), split at its last '/' into
// "<owner>/<collection>" and the piece; false unless all three are non-empty
// and the collection key holds exactly one '/'.
bool parse_library_name(std::wstring_view name, std::string& collection_key, std::string& piece_key);

// The path of a local file holding the named piece; empty with `message`
// set when it cannot be had.
std::wstring resolve_library_piece(std::wstring_view name, std::string& message);

// The catalogue fetched anew (32 MiB cap) and kept for the process; empty
// with `message` set unless the server answered 200.
std::string fetch_library_catalogue(std::string& message);
// The lowered digest the catalogue lists for the piece; empty when the text
// does not parse, the piece is not listed (the first collection of that name
// with no "pieces" ends the search), or its digest is not 64 hex digits.
std::string find_piece_sha256(std::string_view catalogue, std::string_view collection_key,
                              std::string_view piece_key);

// "<roaming root>\library\" and "<LocalLow root>\library\"; an entry is empty
// when its root is.
std::array<std::wstring, 2> library_cache_folders();
// A kept "<digest>.glb" (a regular file, not a link, of at most 64 MiB)
// whose bytes hash to the digest, remembered; empty when none.
std::wstring find_kept_piece(std::string_view digest);
// Writes the bytes as "<digest>.glb" in the first cache folder that takes
// them; the path, or empty when neither did.
std::wstring keep_library_piece(std::string_view digest, std::span<const uint8_t> bytes);
void remember_kept_piece(std::string_view digest, const std::wstring& path);
// The first remembered path for the digest; the disk is not looked at.
std::wstring remembered_piece_path(std::string_view digest);

// SHA-256 as 64 lowercase hex digits; empty when the system hash is missing.
std::string sha256_hex(std::span<const uint8_t> bytes);
// Exactly 64 characters, each 0-9 or a-f.
bool is_digest_text(std::string_view text);

}  // namespace tarnwick::dopus
