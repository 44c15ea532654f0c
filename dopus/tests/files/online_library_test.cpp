// The online library: names, catalogues, digests and the server setting
// here; fetching, checking and keeping against the local HTTPS test server
// (run_with_https_server.py names it in TW_TEST_HTTPS_HOST; those tests are
// skipped without it).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "https_test_hosts.h"
#include "run_program.h"
#include "stores/profile.h"
#include "tarnwick/base/json.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/library.h"
#include "test_support.h"

using namespace tarnwick;
using namespace tarnwick::dopus;
namespace fs = std::filesystem;

namespace {

// A view, not a copy: the string must outlive the span. Passing a literal works because the
// temporary string lives until the end of the full expression.
std::span<const uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(OnlineLibrary, NamesAndTheirKeys) {
    struct Case {
        const wchar_t* name;
        bool reference, valid;
        const char *collection, *piece;
    } cases[] = {
        {L"library:Owner/Chairs/Oak", true, true, "owner/chairs", "oak"},
        {L"library:a/b/c", true, true, "a/b", "c"},
        {L"library:ow\u00e9ner/c/Pi\u00e8ce", true, true, "ow?ner/c", "pi?ce"},
        {L"Library:owner/c/p", false, false, "", ""},
        {L"library:", false, false, "", ""},
        {L"library:x", true, false, "", ""},
        {L"library:owner/piece", true, false, "", ""},
        {L"library:a/b/c/d", true, false, "", ""},
        {L"library:/b/c", true, false, "", ""},
        {L"library:a//c", true, false, "", ""},
        {L"library:a/b/", true, false, "", ""},
        {L"library:a/b/c/", true, false, "", ""},
        {L"C:\\models\\library:a/b/c", false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.name));
        EXPECT_EQ(is_library_reference(c.name), c.reference);
        // The outputs start filled, so a refused name has to clear both; leaving them alone would
        // show "x" and "y".
        std::string collection = "x", piece = "y";
        EXPECT_EQ(parse_library_name(c.name, collection, piece), c.valid);
        EXPECT_EQ(collection, c.collection);
        EXPECT_EQ(piece, c.piece);
    }
    std::string message;
    EXPECT_TRUE(resolve_library_piece(L"library:a/b", message).empty());
    EXPECT_EQ(message, "a library name is library:<owner>/<collection>/<piece>");
}

TEST(OnlineLibrary, CataloguesListDigests) {
    // d2 ends in a capital F, so a result equal to lower2 shows that the digest was lowered on the
    // way out.
    const std::string d1(64, 'a'), d2 = std::string(63, '0') + "F";
    const std::string lower2 = std::string(63, '0') + "f";
    // Entries that must be passed over stand beside those that decide: a bare 7 in place of a
    // collection, a digest that is too short, a number as digest, and collections listed twice.
    // "Oak" with d2 comes before "oak" with d1, so the two results tell which one was taken.
    const std::string catalogue =
        R"({"collections":[7,{"collection":"Other/Set","pieces":[{"name":"oak","sha256":")" + d1 +
        R"("}]},{"collection":"Owner/Chairs","pieces":[{"name":"Oak","sha256":")" + d2 +
        R"("},{"name":"short","sha256":"abc"},{"name":"oak","sha256":")" + d1 +
        R"("},{"name":"num","sha256":5}]},{"collection":"empty/none"},{"collection":"empty/none","pieces":[{"name":"p","sha256":")" +
        d1 + R"("}]},{"collection":"late/set","pieces":[]},{"collection":"late/set","pieces":[{"name":"p","sha256":")" +
        d1 + R"("}]}]})";
    // Collection and piece are given as parse_library_name leaves them, in lower case, while the
    // catalogue's own names keep their capitals. The "?" of a key is an ordinary character and no
    // wildcard: "owner/ch?irs" doesn't find "Owner/Chairs".
    struct Case {
        std::string text, collection, piece, digest;
    } cases[] = {
        {catalogue, "owner/chairs", "oak", lower2},  // the first match decides, its digest lowered
        {catalogue, "other/set", "oak", d1},
        {catalogue, "owner/chairs", "short", ""},  // not 64 hex digits
        {catalogue, "owner/chairs", "num", ""},    // not a string
        {catalogue, "owner/chairs", "pine", ""},
        {catalogue, "empty/none", "p", ""},  // a matching collection without pieces ends the search
        {catalogue, "late/set", "p", d1},    // an empty list does not
        {catalogue, "owner/ch?irs", "oak", ""},
        {"{\"collections\":{}}", "a/b", "c", ""},
        {"not json", "a/b", "c", ""},
        {"", "a/b", "c", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.collection + "/" + c.piece);
        EXPECT_EQ(find_piece_sha256(c.text, c.collection, c.piece), c.digest);
    }
}

TEST(OnlineLibrary, Sha256AndDigestTexts) {
    // The empty input, a short one and a million bytes cover padding alone, one block and many
    // blocks of 64 bytes.
    EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex(bytes_of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string million(1000000, 'a');
    EXPECT_EQ(sha256_hex(bytes_of(million)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_TRUE(is_digest_text(sha256_hex(bytes_of("abc"))));
    EXPECT_FALSE(is_digest_text(std::string(63, 'a')));
    // Capitals are refused here, although find_piece_sha256 accepts them from a catalogue and
    // lowers them. A digest text therefore has one spelling, which matters because it also names
    // the kept file.
    EXPECT_FALSE(is_digest_text(std::string(63, 'a') + "A"));
    EXPECT_FALSE(is_digest_text(std::string(63, 'a') + "g"));
}

TEST(OnlineLibrary, ServerSettingIsABareHostWithAnOptionalPort) {
    // A refused setting leaves an empty host and port 443, never a half-parsed pair: "host:65536"
    // doesn't keep "host". Ports run from 1 to 65535, and 443 also stands in when none is given.
    struct Case {
        const wchar_t* setting;
        bool valid;
        const wchar_t* host;
        uint16_t port;
    } cases[] = {
        {L"library.example.org", true, L"library.example.org", 443},
        {L"localhost:8443", true, L"localhost", 8443},
        {L"127.0.0.1:1", true, L"127.0.0.1", 1},
        {L"https://library.example.org", false, L"", 443},
        {L"host/path", false, L"", 443},
        {L"user@host", false, L"", 443},
        {L"host:0", false, L"", 443},
        {L"host:65536", false, L"", 443},
        {L"host:", false, L"", 443},
        {L"host:44a", false, L"", 443},
        {L"ho st", false, L"", 443},
        {L"host?q", false, L"", 443},
        {L"-host", false, L"", 443},
        {L"", false, L"", 443},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.setting));
        const LibraryServer s = parse_library_server(c.setting);
        EXPECT_EQ(s.valid, c.valid);
        EXPECT_EQ(s.host, c.host);
        EXPECT_EQ(s.port, c.port);
    }
    // Starts at 7 so that the result must have been written. 18446744073709551615 is 2^64 - 1 and
    // still fits; one more overflows and is refused, not wrapped to 0.
    uint64_t n = 7;
    EXPECT_TRUE(platform::parse_content_length(L"18446744073709551615", n));
    EXPECT_EQ(n, UINT64_MAX);
    for (const wchar_t* bad : {L"", L"18446744073709551616", L"-1", L"12x", L"1 2"})
        EXPECT_FALSE(platform::parse_content_length(bad, n)) << narrow(bad);
}

TEST(OnlineLibrary, KeptPiecesAreCheckedAndKeptInTheFirstFolderThatTakesThem) {
    tw_test::Profile profile;
    const std::string piece = "glTF kept piece";
    const std::string digest = sha256_hex(bytes_of(piece));
    const auto folders = library_cache_folders();
    // Appending an empty name gives the expected path a trailing separator, and path comparison
    // takes that into account, so the folders must be returned with one. Index 0 is the roaming
    // folder, which is tried first.
    EXPECT_EQ(fs::path(folders[0]), profile.roaming() / "library" / "");
    EXPECT_EQ(fs::path(folders[1]), profile.fallback() / "library" / "");
    EXPECT_TRUE(find_kept_piece(digest).empty());

    // A file of that name with other bytes is no kept piece, and is left.
    tw_test::Profile::put(profile.roaming() / "library" / (digest + ".glb"), "changed");
    // The name alone proves nothing: the bytes are digested again and compared with the digest in
    // the file name.
    EXPECT_TRUE(find_kept_piece(digest).empty());
    EXPECT_EQ(tw_test::Profile::get(profile.roaming() / "library" / (digest + ".glb")), "changed");
    // A folder of that name is skipped for the LocalLow copy.
    fs::remove(profile.roaming() / "library" / (digest + ".glb"));
    // A directory now occupies the roaming name, so the search must go on to the second folder and
    // not stop at the first thing that exists.
    fs::create_directories(profile.roaming() / "library" / (digest + ".glb"));
    tw_test::Profile::put(profile.fallback() / "library" / (digest + ".glb"), piece);
    EXPECT_EQ(fs::path(find_kept_piece(digest)), profile.fallback() / "library" / (digest + ".glb"));
    // The successful find above has put the path into the process's memory of pieces, which this
    // call reads.
    EXPECT_EQ(fs::path(remembered_piece_path(digest)), profile.fallback() / "library" / (digest + ".glb"));
    // Removes the directory and the library folder around it, so keeping a piece has to create its
    // folder first.
    fs::remove_all(profile.roaming() / "library");

    // Keeping writes the roaming folder, or LocalLow when roaming refuses.
    const std::string other = "another piece", other_digest = sha256_hex(bytes_of(other));
    EXPECT_EQ(fs::path(keep_library_piece(other_digest, bytes_of(other))),
              profile.roaming() / "library" / (other_digest + ".glb"));
    EXPECT_EQ(tw_test::Profile::get(profile.roaming() / "library" / (other_digest + ".glb")), other);
    fs::remove_all(profile.roaming());
    profile.refuse_roaming();
    EXPECT_EQ(fs::path(keep_library_piece(other_digest, bytes_of(other))),
              profile.fallback() / "library" / (other_digest + ".glb"));
    fs::remove_all(profile.fallback());
    profile.refuse_fallback();
    // With both folders refusing, keeping reports failure through an empty path.
    EXPECT_TRUE(keep_library_piece(other_digest, bytes_of(other)).empty());
    EXPECT_TRUE(keep_library_piece("not a digest", bytes_of(other)).empty());
}

// ---- Against the local HTTPS test server ----

struct TestServer {
    // The test and the server talk through this folder: `replies` writes what the server should
    // answer, and the server leaves one numbered JSON file for each request. `host_text` keeps the
    // setting as given, for handing on, while `host` and `port` are its parsed form.
    fs::path folder;
    std::wstring host;
    uint16_t port = 0;
    std::string host_text, untrusted;

    // False means that the tests should be skipped: a variable is missing or the host doesn't
    // parse. The untrusted host is optional and stays empty without its variable.
    static bool find(TestServer& s) {
        const char* host = std::getenv("TW_TEST_HTTPS_HOST");
        const char* folder = std::getenv("TW_TEST_HTTPS_DIR");
        if (!host || !folder) return false;
        s.host_text = host;
        s.folder = fs::path(widen(folder));
        const LibraryServer parsed = parse_library_server(widen(host));
        s.host = parsed.host;
        s.port = parsed.port;
        if (const char* other = std::getenv("TW_TEST_HTTPS_UNTRUSTED_HOST")) s.untrusted = other;
        return parsed.valid;
    }
    // Counts by probing request-0.json, request-1.json and so on up to the first gap, so with
    // files 0 to 2 the result is 3. Deleting one of them during a run would hide all that follow.
    // The count keeps growing, which is why callers note it before a step and pass it to
    // paths_since.
    int requests() const {
        int n = 0;
        while (fs::exists(folder / ("request-" + std::to_string(n) + ".json"))) ++n;
        return n;
    }
    // The paths asked for from request `from` on.
    std::vector<std::string> paths_since(int from) const {
        std::vector<std::string> paths;
        for (int n = from; n < requests(); ++n) {
            const std::vector<uint8_t> head = tw_test::read_all(folder / ("request-" + std::to_string(n) + ".json"));
            const auto json = parse_json(std::string(head.begin(), head.end()));
            // A request that cannot be parsed still takes its place as "?", so the list keeps its
            // length and the comparison shows where it went wrong.
            paths.push_back(json ? json_string_member(*json, "path") : "?");
        }
        return paths;
    }
    // The body a reply sends, as a file of the server's folder.
    std::string file(const std::string& name, const std::string& bytes) const {
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the reply naming them is returned. The name goes into the JSON unescaped and must
        // need no escaping.
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return "{\"status\":200,\"body_file\":\"" + name + "\"}";
    }
    // Replies per request path (each a list of reply objects, the last repeating).
    void replies(const std::map<std::string, std::vector<std::string>>& by_path) const {
        // Each call replaces the whole table, so a path left out of the new one loses its earlier
        // replies.
        std::string json = "{";
        for (const auto& [path, list] : by_path) {
            // A length above 1 means that an entry already follows the opening brace, so a comma
            // is due.
            if (json.size() > 1) json += ",";
            std::string key;
            write_json_string(path, key);
            json += key + ":[";
            for (size_t i = 0; i < list.size(); ++i) json += (i ? "," : "") + list[i];
            json += "]";
        }
        std::ofstream(folder / "replies.json", std::ios::binary) << json << "}";
    }
};

// `extra` is raw JSON spliced in behind the body and must bring its own leading comma, such as
// ",\"length\":500".
std::string reply(int status, const std::string& body = "", const std::string& extra = "") {
    std::string quoted;
    write_json_string(body, quoted);
    return "{\"status\":" + std::to_string(status) + ",\"body\":" + quoted + extra + "}";
}

TEST(WebGet, RepliesAndCapsAgainstTheTestServer) {
    TestServer server;
    if (!TestServer::find(server)) GTEST_SKIP() << "no local HTTPS test server";
    const std::string ten(10, 'x'), k(1000, 'k');
    // All requests below use a cap of 1000 bytes. The bodies sit around it: 1000 is just allowed
    // and 1001 is refused by its stated length. "/chunked-over" sends 100 bytes 300 times, 30000
    // in all, with no length to warn of it, and "/cut" states 500 bytes but sends 100.
    server.replies({
        {"/small", {reply(200, ten)}},
        {"/stated-over", {reply(200, std::string(1001, 's'))}},
        {"/at-cap", {reply(200, k)}},
        {"/cut", {reply(200, std::string(100, 'c'), ",\"length\":500")}},
        {"/chunked-in", {reply(200, std::string(800, 'i'), ",\"chunked\":true")}},
        {"/chunked-at-cap", {reply(200, k, ",\"chunked\":true")}},
        {"/chunked-over", {reply(200, std::string(100, 'o'), ",\"chunked\":true,\"repeat\":300")}},
        {"/missing", {reply(404, "gone")}},
        {"/moved", {reply(302, "", ",\"headers\":{\"Location\":\"http://127.0.0.1:9/small\"}")}},
    });
    // Status 0 stands for no usable reply and comes with an empty body. An answer such as 404 or
    // 302 is still a reply and keeps its status and body, so the caller has to judge the status.
    struct Case {
        const wchar_t* path;
        int32_t status;
        std::string body;
    } cases[] = {
        {L"/small", 200, ten},
        {L"/stated-over", 0, ""},  // the stated length is above the cap: nothing is read
        {L"/at-cap", 200, k},
        {L"/cut", 0, ""},  // fewer bytes than stated is no reply
        {L"/chunked-in", 200, std::string(800, 'i')},
        {L"/chunked-at-cap", 200, k},
        {L"/chunked-over", 0, ""},  // more pending at the cap is a failure, not a cut body
        {L"/missing", 404, "gone"},
        {L"/moved", 302, ""},  // a redirect to plain HTTP is not followed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.path));
        const WebReply got = platform::web_get_at(server.host, server.port, c.path, 1000);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(std::string(got.body.begin(), got.body.end()), c.body);
    }
    // Servers whose certificate is for another name, has expired, or was
    // signed by an authority this machine does not trust: no reply, and the
    // refusal says which.
    for (const tw_test::RefusingServer& c : tw_test::refusing_https_servers()) {
        // "/small" is within the cap, so the size cannot be what makes these requests fail.
        SCOPED_TRACE(c.refusal);
        const LibraryServer other = parse_library_server(widen(c.host));
        const WebReply got = platform::web_get_at(other.host, other.port, L"/small", 1000);
        EXPECT_EQ(got.status, 0);
        EXPECT_TRUE(got.body.empty());
        EXPECT_EQ(got.refusal, c.refusal);
    }
    // A good reply after the refused ones carries no refusal text, so nothing lingers from one
    // request to the next.
    EXPECT_TRUE(platform::web_get_at(server.host, server.port, L"/small", 1000).refusal.empty());
}

// The pieces of the library table, and the catalogue's two states: first
// "changed" is listed with the digest of bytes the server no longer has.
struct Pieces {
    std::string good = "glTF good piece", changed = "glTF changed piece, new", old = "glTF changed piece, old",
                twice = "glTF piece that never arrives whole", absent = "glTF piece the server lost",
                low = "glTF piece kept in LocalLow";
    std::string digest(const std::string& bytes) const { return sha256_hex(bytes_of(bytes)); }
    // The two states differ in the digest of "changed" alone: the early one lists that of `old`,
    // the fresh one that of `changed`. The names are written with some capitals, while most rows
    // ask in lower case.
    std::string catalogue(bool fresh) const {
        const auto entry = [](const char* name, const std::string& d) {
            return std::string("{\"name\":\"") + name + "\",\"sha256\":\"" + d + "\"}";
        };
        return "{\"collections\":[{\"collection\":\"Owner/Coll\",\"pieces\":[" + entry("Good", digest(good)) + "," +
               entry("changed", digest(fresh ? changed : old)) + "," + entry("twice", digest(twice)) + "," +
               entry("absent", digest(absent)) + "," + entry("low", digest(low)) + "]}]}";
    }
};

std::string file_path(const std::string& digest) { return "/library/file/" + digest; }

// One process's resolution of a name, run as a child of the test (a fresh
// process, with its own catalogue and memory of kept pieces).
int resolve_in_new_process(const std::string& name, const fs::path& expect) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    SetEnvironmentVariableW(L"TW_LIBRARY_CHILD_NAME", widen(name).c_str());
    SetEnvironmentVariableW(L"TW_LIBRARY_CHILD_EXPECT", expect.wstring().c_str());
    const int code = tw_test::run_program({narrow(self), "--gtest_filter=OnlineLibraryChild.*"},
                                          tw_test::ProgramOutput::show);
    // Taken away again so that programs started later don't inherit them.
    SetEnvironmentVariableW(L"TW_LIBRARY_CHILD_NAME", nullptr);
    SetEnvironmentVariableW(L"TW_LIBRARY_CHILD_EXPECT", nullptr);
    return code;
}

TEST(OnlineLibraryChild, ResolvesTheNameItIsGiven) {
    // getenv reads the copy that the C runtime made when the process started. The child therefore
    // sees what its parent set before starting it, while the parent itself would not see its own
    // SetEnvironmentVariableW calls here.
    const char* name = std::getenv("TW_LIBRARY_CHILD_NAME");
    const char* expect = std::getenv("TW_LIBRARY_CHILD_EXPECT");
    if (!name || !expect) GTEST_SKIP() << "run by OnlineLibraryServer only";
    std::string message;
    const std::wstring path = resolve_library_piece(widen(name), message);
    // The parent gets just an exit code, so the reason for a failed lookup has to be printed here.
    EXPECT_EQ(fs::path(path), fs::path(widen(expect))) << message;
}

// The rows run in order and build on each other. This process keeps the catalogue it has read and
// the pieces it has resolved, the kept files stay on disk, and the reply table stays until the
// next row replaces it. Moving or dropping a row can therefore change the requests that later rows
// expect.
TEST(OnlineLibraryServer, ResolvesFetchesChecksAndKeepsPieces) {
    TestServer server;
    if (!TestServer::find(server)) GTEST_SKIP() << "no local HTTPS test server";
    tw_test::Profile profile;
    SetEnvironmentVariableW(L"TARNWICK_LIBRARY_SERVER", widen(server.host_text).c_str());
    const Pieces p;
    const std::string catalogue = "/api/library/catalogue";
    const fs::path kept = profile.roaming() / "library";
    // Kept pieces are stored under the digest of their bytes, not under their library name, so two
    // versions of a piece can lie side by side.
    const auto kept_file = [&](const std::string& bytes) { return kept / (p.digest(bytes) + ".glb"); };
    const std::string old_cat = p.catalogue(false), new_cat = p.catalogue(true);
    // Bytes that match none of the listed digests; serving them under a digest's path plays a
    // piece that changed on the server.
    const std::string wrong = server.file("wrong.bin", "glTF other bytes");

    // `requests` is the exact list of paths in order, so an extra fetch fails a row just as a
    // missing one does. A row with `new_process` starts with nothing remembered and must ask for
    // the catalogue again.
    struct Row {
        const char* what;
        std::function<void()> before;
        std::string name;
        fs::path path;  // empty: a failure with `message`
        std::string message;
        std::vector<std::string> requests;
        bool new_process = false;
    };
    // The expected requests follow one pattern. With a catalogue held, the piece is asked for
    // first; if that fails, a fresh catalogue and one more fetch follow, and then the lookup gives
    // up. "twice" thus costs three requests: file, catalogue, file. A name that the held catalogue
    // lacks costs one, the fresh catalogue, before it is reported as unknown. A remembered piece,
    // or a name that breaks the grammar, costs none.
    const std::vector<Row> rows = {
        {"a good piece",
         [&] { server.replies({{catalogue, {reply(200, old_cat)}}, {file_path(p.digest(p.good)), {server.file("good.bin", p.good)}}}); },
         "library:Owner/Coll/Good", kept_file(p.good), "", {catalogue, file_path(p.digest(p.good))}},
        {"the same piece again, from memory even with its file gone",
         [&] { fs::remove(kept_file(p.good)); }, "library:OWNER/coll/GOOD", kept_file(p.good), "", {}},
        {"changed once: a fresh catalogue and a second fetch",
         [&] {
             // The server lists the new digest from here on, but this process still holds the
             // catalogue of the first row. Its first request therefore goes to the old digest,
             // gets the wrong bytes, and leads to the fresh catalogue and the new digest.
             server.replies({{catalogue, {reply(200, new_cat)}},
                             {file_path(p.digest(p.old)), {wrong}},
                             {file_path(p.digest(p.changed)), {server.file("changed.bin", p.changed)}}});
         },
         "library:owner/coll/changed", kept_file(p.changed), "",
         {file_path(p.digest(p.old)), catalogue, file_path(p.digest(p.changed))}},
        {"changed twice",
         [&] { server.replies({{catalogue, {reply(200, new_cat)}}, {file_path(p.digest(p.twice)), {wrong}}}); },
         "library:owner/coll/twice", {}, "the piece owner/coll/twice arrived changed",
         {file_path(p.digest(p.twice)), catalogue, file_path(p.digest(p.twice))}},
        {"a piece the server answers 404 for",
         [&] { server.replies({{catalogue, {reply(200, new_cat)}}, {file_path(p.digest(p.absent)), {reply(404, "no")}}}); },
         "library:owner/coll/absent", {}, "the piece owner/coll/absent could not be fetched from localhost",
         {file_path(p.digest(p.absent)), catalogue, file_path(p.digest(p.absent))}},
        {"a piece the catalogue does not list", [&] {}, "library:owner/coll/n\u00f6pe", {},
         "the library has no piece owner/coll/n?pe", {catalogue}},
        {"the catalogue answering 500", [&] { server.replies({{catalogue, {reply(500, "down")}}}); },
         "library:owner/coll/other", {}, "the library's catalogue could not be read from localhost", {catalogue}},
        {"a name outside the grammar", [&] {}, "library:owner/coll", {},
         "a library name is library:<owner>/<collection>/<piece>", {}},
        {"a kept piece in a new process: the catalogue only",
         [&] { server.replies({{catalogue, {reply(200, new_cat)}}}); }, "library:owner/coll/changed",
         kept_file(p.changed), "", {catalogue}, true},
        {"a tampered kept piece in a new process: fetched and written anew",
         [&] {
             // The file keeps its name while its bytes no longer match it. The child must notice
             // this by digesting, fetch the piece again and overwrite the file.
             tw_test::Profile::put(kept_file(p.changed), "tampered");
             server.replies({{catalogue, {reply(200, new_cat)}},
                             {file_path(p.digest(p.changed)), {server.file("changed.bin", p.changed)}}});
         },
         "library:owner/coll/changed", kept_file(p.changed), "", {catalogue, file_path(p.digest(p.changed))}, true},
        {"a kept file above the piece cap is skipped unread",
         [&] { fs::resize_file(kept_file(p.changed), library_piece_cap + 1); }, "library:owner/coll/changed",
         kept_file(p.changed), "", {catalogue, file_path(p.digest(p.changed))}, true},
        {"roaming refusing: kept in LocalLow",
         [&] {
             // Moved aside and not deleted, because the kept pieces in it are needed again after
             // the loop.
             fs::rename(profile.roaming(), profile.base() / "Roaming" / "aside");
             profile.refuse_roaming();
             server.replies({{catalogue, {reply(200, new_cat)}},
                             {file_path(p.digest(p.low)), {server.file("low.bin", p.low)}}});
         },
         "library:owner/coll/low", profile.fallback() / "library" / (p.digest(p.low) + ".glb"), "",
         {catalogue, file_path(p.digest(p.low))}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.before();
        // Counted after `before` and right ahead of the lookup, so that just this row's requests
        // are compared.
        const int from = server.requests();
        if (row.new_process) {
            // The child compares the path itself; the row's message isn't checked on this branch.
            EXPECT_EQ(resolve_in_new_process(row.name, row.path), 0);
        } else {
            std::string message;
            const std::wstring path = resolve_library_piece(widen(row.name), message);
            EXPECT_EQ(fs::path(path), row.path);
            EXPECT_EQ(message, row.message);
        }
        EXPECT_EQ(server.paths_since(from), row.requests);
        // Failing rows have no path, and in the row answered from memory the file has been
        // deleted, so both pass this by. In the other rows the file's stem is its digest, which
        // lets the bytes on disk be checked against their own name.
        if (!row.path.empty() && fs::exists(row.path)) {
            const std::vector<uint8_t> held = tw_test::read_all(row.path);
            EXPECT_EQ(sha256_hex(held), row.path.stem().string());
        }
    }

    // The whole-file reader, which every model read goes through, reads the
    // piece this process resolved, and reads nothing for a name that fails.
    fs::remove(profile.roaming());
    // Puts the real roaming folder back, since the path that this process remembers for "changed"
    // lies inside it. The file holds the right bytes because the child processes rewrote it after
    // each spoiling.
    fs::rename(profile.base() / "Roaming" / "aside", profile.roaming());
    {
        const FileBytes read = read_file_bytes(L"library:owner/coll/changed", whole_file);
        EXPECT_EQ(std::string(read.view().begin(), read.view().end()), p.changed);
        const int from = server.requests();
        EXPECT_TRUE(read_file_bytes(L"library:owner/coll/twice", whole_file).empty());
        // Three requests again, as in the "changed twice" row: a failed lookup isn't remembered,
        // so asking once more goes back to the server.
        EXPECT_EQ(server.requests(), from + 3);
    }
    // A name the untrusted server would answer: its certificate is refused,
    // so the catalogue cannot be read, and the message says why.
    if (!server.untrusted.empty()) {
        SetEnvironmentVariableW(L"TARNWICK_LIBRARY_SERVER", widen(server.untrusted).c_str());
        const int from = server.requests();
        std::string message;
        // The piece must be one that this process has neither resolved nor seen listed.
        // "library:owner/coll/good" would be answered from memory without contacting the server,
        // and the refusal would not show.
        EXPECT_TRUE(resolve_library_piece(L"library:owner/coll/elsewhere", message).empty());
        EXPECT_EQ(message,
                  "the library's catalogue could not be read from localhost: the server's certificate is not trusted");
        // The lookup doesn't fall back to the first server: no new request turns up in its folder.
        EXPECT_EQ(server.requests(), from);
    }
    // The setting belongs to the process and would otherwise point later tests at this server.
    SetEnvironmentVariableW(L"TARNWICK_LIBRARY_SERVER", nullptr);
}

}  // namespace
