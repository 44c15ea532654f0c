#include "tarnwick/viewer/library.h"

#include <windows.h>
#include <bcrypt.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "tarnwick/base/json.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/metrics_upload.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/store_roots.h"

namespace tarnwick::dopus {
namespace {

using KeptList = std::vector<std::pair<std::string, std::wstring>>;

// The last catalogue fetched with status 200, and the kept pieces found or
// written in this process: each replaced whole, never cleared.
std::atomic<std::shared_ptr<const std::string>> g_catalogue;
std::atomic<std::shared_ptr<const KeptList>> g_kept{std::make_shared<const KeptList>()};

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The server's name in messages.
std::string server_name() {
    const LibraryServer server = library_server();
    return server.valid ? narrow(server.host) : std::string("the server TARNWICK_LIBRARY_SERVER names");
}

// The whole of a kept file read through one handle: a regular file (no
// folder, link or mount point) of at most the piece cap; empty otherwise.
std::vector<uint8_t> read_kept_file(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::vector<uint8_t> bytes;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
        const uint64_t size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        // Above the piece cap it cannot be a piece: skipped before anything is read.
        if (size > 0 && size <= library_piece_cap) {
            bytes.resize(size_t(size));
            size_t done = 0;
            while (done < bytes.size()) {
                DWORD got = 0;
                const DWORD want = DWORD(std::min<size_t>(bytes.size() - done, size_t(1) << 24));
                if (!ReadFile(file, bytes.data() + done, want, &got, nullptr) || got == 0) break;
                done += got;
            }
            if (done != bytes.size()) bytes.clear();
        }
    }
    CloseHandle(file);
    return bytes;
}

}  // namespace

LibraryServer parse_library_server(std::wstring_view setting) {
    LibraryServer server;
    const std::wstring_view host = setting.substr(0, setting.find(L':'));
    if (host.empty() || host.size() > 253) return server;
    for (const wchar_t ch : host) {
        const bool ok = (ch >= L'a' && ch <= L'z') || (ch >= L'A' && ch <= L'Z') || (ch >= L'0' && ch <= L'9') ||
                        ch == L'.' || ch == L'-';
        if (!ok) return server;
    }
    if (host.front() == L'.' || host.front() == L'-') return server;
    // The port, as the upload server's address reads it.
    const platform::ServerUrl url = platform::parse_server_url(L"https://" + std::wstring(setting));
    if (!url.valid) return server;
    server.host = url.host;
    server.port = url.port;
    server.valid = true;
    return server;
}

LibraryServer library_server() {
    const std::wstring setting = read_env_wide(L"TARNWICK_LIBRARY_SERVER");
    if (setting.empty()) return parse_library_server(library_default_host);
    const LibraryServer server = parse_library_server(setting);
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
        if (server.valid)
            TW_WARN("dopus: the online library is read from {} (TARNWICK_LIBRARY_SERVER)", narrow(setting));
        else
            TW_WARN("dopus: TARNWICK_LIBRARY_SERVER is not a host with an optional port; the online library is "
                    "not used");
    }
    return server;
}

WebReply web_get(std::wstring_view path, uint64_t cap) {
    const LibraryServer server = library_server();
    if (!server.valid) return {};
    return platform::web_get_at(server.host, server.port, path, cap);
}

bool is_library_reference(std::wstring_view name) { return name.size() > 8 && name.substr(0, 8) == L"library:"; }

bool parse_library_name(std::wstring_view name, std::string& collection_key, std::string& piece_key) {
    collection_key.clear();
    piece_key.clear();
    if (!is_library_reference(name)) return false;
    std::string key;
    key.reserve(name.size() - 8);
    for (const wchar_t unit : name.substr(8)) {
        char c = unit < 128 ? char(unit) : '?';
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        key += c;
    }
    const size_t split = key.rfind('/');
    if (split == std::string::npos || split == 0 || split + 1 == key.size()) return false;
    const std::string_view collection = std::string_view(key).substr(0, split);
    const size_t slash = collection.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == collection.size() ||
        collection.find('/', slash + 1) != std::string_view::npos)
        return false;
    collection_key = std::string(collection);
    piece_key = key.substr(split + 1);
    return true;
}

bool is_digest_text(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string find_piece_sha256(std::string_view catalogue, std::string_view collection_key,
                              std::string_view piece_key) {
    const std::optional<JsonValue> root = parse_json(catalogue);
    if (!root) return {};
    const JsonValue* collections = json_find_member(*root, "collections");
    if (!collections || collections->kind != JsonKind::Array) return {};
    for (const JsonValue& collection : collections->items) {
        if (lowered(json_string_member(collection, "collection")) != collection_key) continue;
        const JsonValue* pieces = json_find_member(collection, "pieces");
        if (!pieces || pieces->kind != JsonKind::Array) return {};
        for (const JsonValue& piece : pieces->items) {
            if (lowered(json_string_member(piece, "name")) != piece_key) continue;
            const std::string digest = lowered(json_string_member(piece, "sha256"));
            return is_digest_text(digest) ? digest : std::string();
        }
    }
    return {};
}

std::string fetch_library_catalogue(std::string& message) {
    WebReply reply = web_get(library_catalogue_path, library_catalogue_cap);
    if (reply.status != 200) {
        message = "the library's catalogue could not be read from " + server_name();
        if (!reply.refusal.empty()) message += ": " + reply.refusal;
        return {};
    }
    auto text = std::make_shared<const std::string>(reply.body.begin(), reply.body.end());
    g_catalogue.store(text);
    return *text;
}

std::array<std::wstring, 2> library_cache_folders() {
    std::array<std::wstring, 2> folders;
    const std::wstring roots[2] = {roaming_store_root(), fallback_store_root()};
    for (int i = 0; i < 2; ++i)
        if (!roots[i].empty()) folders[i] = roots[i] + L"\\library\\";
    return folders;
}

std::wstring find_kept_piece(std::string_view digest) {
    if (!is_digest_text(digest)) return {};
    for (const std::wstring& folder : library_cache_folders()) {
        if (folder.empty()) continue;
        const std::wstring candidate = folder + widen(digest) + L".glb";
        const std::vector<uint8_t> bytes = read_kept_file(candidate);
        if (bytes.empty() || sha256_hex(bytes) != digest) continue;
        remember_kept_piece(digest, candidate);
        return candidate;
    }
    return {};
}

std::wstring keep_library_piece(std::string_view digest, std::span<const uint8_t> bytes) {
    if (!is_digest_text(digest)) return {};
    for (const std::wstring& folder : library_cache_folders()) {
        if (folder.empty()) continue;
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(folder), ignored);
        const std::wstring path = folder + widen(digest) + L".glb";
        if (write_file_atomic(path, bytes, true)) return path;
    }
    return {};
}

void remember_kept_piece(std::string_view digest, const std::wstring& path) {
    std::shared_ptr<const KeptList> seen = g_kept.load();
    for (;;) {
        auto next = std::make_shared<KeptList>(seen ? *seen : KeptList{});
        next->emplace_back(std::string(digest), path);
        std::shared_ptr<const KeptList> installed = std::move(next);
        if (g_kept.compare_exchange_weak(seen, installed)) return;
    }
}

std::wstring remembered_piece_path(std::string_view digest) {
    const std::shared_ptr<const KeptList> kept = g_kept.load();
    if (kept)
        for (const auto& [known, path] : *kept)
            if (known == digest) return path;
    return {};
}

std::string sha256_hex(std::span<const uint8_t> bytes) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return {};
    std::string text;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
        bool ok = true;
        for (size_t at = 0; ok && at < bytes.size();) {
            const ULONG n = ULONG(std::min<size_t>(bytes.size() - at, size_t(1) << 30));
            ok = BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(bytes.data() + at), n, 0));
            at += n;
        }
        UCHAR digest[32];
        if (ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0))) {
            static constexpr char hex[] = "0123456789abcdef";
            text.reserve(64);
            for (const UCHAR b : digest) {
                text += hex[b >> 4];
                text += hex[b & 15];
            }
        }
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return text;
}

std::wstring resolve_library_piece(std::wstring_view name, std::string& message) {
    try {
        std::string collection, piece;
        if (!parse_library_name(name, collection, piece)) {
            message = "a library name is library:<owner>/<collection>/<piece>";
            return {};
        }
        const std::string shown = collection + "/" + piece;
        std::shared_ptr<const std::string> cached = g_catalogue.load();
        bool retry = false;
        WebReply fetched;
        std::string digest;
        for (;;) {
            digest = retry || !cached ? std::string() : find_piece_sha256(*cached, collection, piece);
            const bool from_cache = !digest.empty();
            if (digest.empty()) {
                const std::string fresh = fetch_library_catalogue(message);
                if (fresh.empty()) return {};
                digest = find_piece_sha256(fresh, collection, piece);
                if (digest.empty()) {
                    message = "the library has no piece " + shown;
                    return {};
                }
                cached.reset();
            }
            if (std::wstring known = remembered_piece_path(digest); !known.empty()) return known;
            if (std::wstring kept = find_kept_piece(digest); !kept.empty()) return kept;
            fetched = web_get(std::wstring(library_file_path) + widen(digest), library_piece_cap);
            const bool good = fetched.status == 200 && sha256_hex(fetched.body) == digest;
            if (good) break;
            if (!retry && from_cache) {
                retry = true;
                continue;
            }
            message = fetched.status == 200 ? "the piece " + shown + " arrived changed"
                                            : "the piece " + shown + " could not be fetched from " + server_name();
            if (!fetched.refusal.empty()) message += ": " + fetched.refusal;
            return {};
        }
        if (std::wstring written = keep_library_piece(digest, fetched.body); !written.empty()) {
            remember_kept_piece(digest, written);
            return written;
        }
        if (std::wstring kept = find_kept_piece(digest); !kept.empty()) return kept;
        message = "the piece " + shown + " could not be kept on this computer";
        return {};
    } catch (...) {
        message = "the online library could not be reached";
        return {};
    }
}

}  // namespace tarnwick::dopus
