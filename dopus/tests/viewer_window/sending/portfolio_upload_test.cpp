// The portfolio client's pure parts (reply numbers, status codes, the key's
// trim and check, the multipart body), the protected key file, and the job's
// start and take. The upload against the local HTTPS test server is
// PortfolioUploadServer, run by run_with_https_server.py (skipped without it).
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "https_test_hosts.h"
#include "samples.h"
#include "tarnwick/base/json.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/panels/display/display_panel.h"
#include "test_support.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/sending/portfolio_card.h"
#include "viewer_window/sending/portfolio_key.h"
#include "viewer_window/sending/portfolio_send.h"
#include "viewer_window/state/portfolio_job.h"
#include "viewer_window/state/portfolio_upload.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick::dopus;
namespace fs = std::filesystem;

// Every log line of the process from its first use, at any level: the key
// must never be among them.
class LoggedLines final : public tarnwick::LogSink {
public:
    // The function-local static registers the sink once, however many tests call this. The log
    // takes ownership and the tests keep a plain pointer, so lines gather across all tests that
    // run after the first call.
    static LoggedLines& get() {
        static LoggedLines* sink = [] {
            auto owned = std::make_unique<LoggedLines>();
            LoggedLines* raw = owned.get();
            tarnwick::add_log_sink(std::move(owned));
            return raw;
        }();
        return *sink;
    }
    // A job's work runs off the test's thread, so a line can arrive while a test is counting; the
    // lock covers both.
    void write(const tarnwick::LogRecord& record) override {
        std::lock_guard<std::mutex> hold(lock_);
        lines_.push_back(record.text);
    }
    // Counts the lines that hold the part, not its occurrences: a line with the part twice adds
    // one.
    size_t holding(const std::string& part) {
        std::lock_guard<std::mutex> hold(lock_);
        size_t n = 0;
        for (const std::string& line : lines_) n += line.find(part) != std::string::npos;
        return n;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// Built from the iterator range, so NUL bytes inside a GLB or a request body are kept and whole
// bodies can be compared.
std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Sets an environment variable for one test and puts the old value back.
struct EnvScope {
    std::wstring name;
    std::wstring old;
    // False when there is no old value to put back; the destructor then removes the variable.
    bool had = false;
    EnvScope(const wchar_t* n, const wchar_t* value) : name(n) {
        wchar_t buffer[1024];
        const DWORD got = GetEnvironmentVariableW(n, buffer, 1024);
        // The call returns 0 when there is nothing to read, and the needed size when the buffer is
        // too small. A result from 1 to 1023 is the length without the terminator, which is what
        // assign takes below.
        had = got > 0 && got < 1024;
        if (had) old.assign(buffer, got);
        set(n, value);
    }
    // Scopes in one block end in reverse order, so a second scope on the same variable first
    // restores the value of the outer one, which then restores the original.
    ~EnvScope() { set(name.c_str(), had ? old.c_str() : nullptr); }
    // Both the process's block and the C runtime's copy, which getenv reads.
    static void set(const wchar_t* n, const wchar_t* value) {
        // A null value removes the variable from the process's block; the C runtime's call cannot
        // take null and uses an empty string for the same.
        SetEnvironmentVariableW(n, value);
        _wputenv_s(n, value ? value : L"");
    }
};

// The process id keeps two runs at the same time apart. Removing the folder first drops what an
// earlier process with the same id may have left.
fs::path fresh_folder(const char* name) {
    const fs::path dir = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Up to 3000 waits of 10 ms, so at least 30 seconds before it gives up, with one last check after
// the final sleep. It pumps no window messages, so it suits conditions that another thread
// fulfils.
bool wait_until(const std::function<bool()>& condition) {
    for (int i = 0; i < 3000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// The number must follow the quoted key and its colon directly: a space after the colon is
// skipped, one before it gives 0, and so does a quoted number. The whole key has to match, so
// "piece_id" is passed over for "id", and a number too large for 64 bits becomes INT64_MAX.
TEST(PortfolioUpload, ReplyNumbersAndStatusCodes) {
    const struct {
        const char* reply;
        const char* key;
        int64_t value;
    } numbers[] = {
        {"{\"id\":12,\"used\":3,\"allowance\":10}", "id", 12},
        {"{\"id\":12,\"used\":3,\"allowance\":10}", "allowance", 10},
        {"{\"id\": 12}", "id", 12},
        {"{\"id\" :12}", "id", 0},
        {"{\"id\":-7x}", "id", -7},
        {"{\"id\":+4}", "id", 4},
        {"{\"id\":\"12\"}", "id", 0},
        {"{\"piece_id\":5,\"id\":9}", "id", 9},
        {"{\"id\":99999999999999999999}", "id", INT64_MAX},
        {"", "id", 0},
    };
    for (const auto& c : numbers) EXPECT_EQ(json_integer_after(c.reply, c.key), c.value) << c.reply << " " << c.key;

    const std::pair<int32_t, int32_t> codes[] = {{0, 5},   {200, 0}, {204, 0}, {201, 6}, {401, 2}, {403, 2},
                                                 {404, 4}, {413, 3}, {500, 6}, {302, 6}, {429, 6}};
    // Status 0 means that no reply came, hence code 5. Only 200 and 204 of these count as success:
    // 201 and the redirect 302 fall to code 6 like a server error.
    for (const auto& [status, code] : codes) EXPECT_EQ(portfolio_status_code(status), code) << status;
}

// Trimming takes white space from the ends only, so inner spaces stay and are allowed. A line
// break, a control byte or a non-ASCII byte left after the trim makes the key unacceptable, and so
// does having nothing left.
TEST(PortfolioUpload, KeysAreTrimmedAndCheckedBeforeTheyReachAHeader) {
    const struct {
        std::string given, trimmed;
        bool acceptable;
    } cases[] = {
        {"tw_live_ABC123", "tw_live_ABC123", true},
        {"  tw_live_ABC123\r\n", "tw_live_ABC123", true},
        {"\ttw key with spaces\t", "tw key with spaces", true},
        {"tw\r\nX-Evil: 1", "tw\r\nX-Evil: 1", false},
        {"tw\x01key", "tw\x01key", false},
        {"caf\xc3\xa9", "caf\xc3\xa9", false},
        {" \r\n ", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimmed_portfolio_key(c.given), c.trimmed) << c.given;
        EXPECT_EQ(portfolio_key_acceptable(trimmed_portfolio_key(c.given)), c.acceptable) << c.given;
    }
    // A key that could add headers is never sent: refused before a connection.
    const std::atomic<bool> go{false};
    EXPECT_EQ(upload_piece("tw\r\nX-Evil: 1", PortfolioPiece{}, go).code, portfolio_key_refused);
    // A key of nothing but white space reports that there is no key, not a refused one, although
    // the check above calls the empty key unacceptable too. The test for empty therefore has to
    // come first.
    EXPECT_EQ(upload_piece(" \n", PortfolioPiece{}, go).code, portfolio_no_key);
}

// Quotes, CR and LF are dropped from the name, not escaped: the given name becomes "my chairX:
// y.glb". Left in, the quote would end the filename value and the line break would start a new
// part header.
TEST(PortfolioUpload, MultipartBodyKeepsTheFileNameInsideItsQuotes) {
    const std::vector<uint8_t> model = {'g', 'l', 'T', 'F', 0, 1, 2};
    const std::string body = text_of(piece_multipart_body("B", "{\"r\":1}", "my \"chair\"\r\nX: y.glb", model));
    // The model bytes are given with their length of 7, since the literal holds a NUL after
    // "glTF".
    const std::string expected = std::string("--B\r\nContent-Disposition: form-data; name=\"report\"\r\n\r\n{\"r\":1}\r\n") +
                                 "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"my chairX: y.glb\"\r\n" +
                                 "Content-Type: model/gltf-binary\r\n\r\n" + std::string("glTF\0\1\2", 7) +
                                 "\r\n--B--\r\n";
    EXPECT_EQ(body, expected);
}

// APPDATA points to a temporary folder before the first key call, so the key of the user who runs
// the tests is neither read nor replaced.
TEST(PortfolioKey, TheFileHoldsNoClearKeyAndLoadsBack) {
    LoggedLines& logged = LoggedLines::get();
    const fs::path dir = fresh_folder("tw-portfolio-key");
    EnvScope appdata(L"APPDATA", dir.wstring().c_str());
    const fs::path file = dir / "Tarnwick" / "portfolio.key";
    EXPECT_EQ(fs::path(portfolio_key_path()), file);
    EXPECT_TRUE(load_portfolio_key().empty());

    const std::string key = "tw_live_Q7r2Xk9Lm4Pz";
    // The padded key is accepted and stored trimmed: the load below gives it back without the
    // spaces and the line break.
    ASSERT_EQ(store_portfolio_key("  " + key + "\r\n"), KeySaved::saved);
    const std::string stored = text_of(tw_test::read_all(file));
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.find(key), std::string::npos) << "the key is in the file in the clear";
    // A piece from the middle of the key is looked for too, which would show a file that holds the
    // key only partly in the clear.
    EXPECT_EQ(stored.find("Q7r2Xk9"), std::string::npos);
    EXPECT_EQ(load_portfolio_key(), key);

    // A refused key writes nothing: the saved one stays.
    EXPECT_EQ(store_portfolio_key("tw\r\nX-Evil: 1"), KeySaved::refused);
    EXPECT_EQ(store_portfolio_key("k\xc3\xa9y"), KeySaved::refused);
    EXPECT_EQ(load_portfolio_key(), key);
    // A second save replaces it, and leaves nothing beside it.
    ASSERT_TRUE(save_portfolio_key("tw_live_second"));
    EXPECT_EQ(load_portfolio_key(), "tw_live_second");
    {
        // A save that cannot replace the file (another program holds it
        // open) fails and keeps the saved key.
        HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(save_portfolio_key("tw_live_third"));
        CloseHandle(held);
        // Read after the handle is closed, so this shows what the failed save left on the disk and
        // not an effect of the open handle.
        EXPECT_EQ(load_portfolio_key(), "tw_live_second");
    }
    size_t entries = 0;
    // Counts everything except the key file. A temporary file left by one of the saves above, the
    // failed one included, would make this more than zero.
    for (const auto& e : fs::directory_iterator(dir / "Tarnwick")) entries += e.path().filename() != "portfolio.key";
    EXPECT_EQ(entries, 0u);
    // Bytes that do not unprotect load as no key.
    tw_test::write_all(file, {'n', 'o', 't', ' ', 'a', ' ', 'k', 'e', 'y'});
    EXPECT_TRUE(load_portfolio_key().empty());

    // Saving an empty key is how the key is removed: the file goes away, and nothing is written in
    // its place.
    EXPECT_TRUE(save_portfolio_key(""));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(save_portfolio_key("")) << "a missing file counts as removed";

    // Without APPDATA there is no path, so saving fails and loading gives no key. This scope ends
    // before the one above, which then restores the real value.
    EnvScope none(L"APPDATA", nullptr);
    EXPECT_TRUE(portfolio_key_path().empty());
    EXPECT_FALSE(save_portfolio_key(key));
    EXPECT_TRUE(load_portfolio_key().empty());
    fs::remove_all(dir);
    // Checked last, so the lines logged by the saves, the refusals, the failed replacement and the
    // bad file are all covered.
    EXPECT_EQ(logged.holding("Q7r2Xk9"), 0u) << "the key reached the log";
    EXPECT_EQ(logged.holding("tw_live_second"), 0u) << "the key reached the log";
}

TEST(PortfolioJob, StartIsRefusedWhileAJobRunsAndTakeCancelsIt) {
    PortfolioJob job;
    // With no job to take, the result is the same code as for a failed connection, so a caller
    // needs no separate case.
    EXPECT_EQ(job.take().code, portfolio_no_connection) << "no job";

    // An empty key ends with code 1 and calls the completion function.
    std::atomic<int> completions{0};
    // No server is needed: the job ends at the empty key, before a connection.
    ASSERT_TRUE(job.start("", [] { return PortfolioPiece{}; }, [&] { ++completions; }));
    ASSERT_TRUE(wait_until([&] { return completions.load() == 1; }));
    EXPECT_EQ(job.take().code, portfolio_no_key);

    // A job held inside its piece function: a second start is refused and
    // does not touch it; taking it cancels it and no completion follows.
    std::atomic<bool> release{false}, entered{false};
    // The key is empty here too, yet the piece function is entered: the piece is made before the
    // key is looked at. That lets the test hold the job without a server.
    ASSERT_TRUE(job.start("", [&] {
        entered = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return PortfolioPiece{};
    }, [&] { ++completions; }));
    // The job must be inside its piece function before the steps below, or the cancel could come
    // before the function has begun.
    ASSERT_TRUE(wait_until([&] { return entered.load(); }));
    // Adding 100 makes a completion from this refused start stand out in the count checked below.
    EXPECT_FALSE(job.start("", [] { return PortfolioPiece{}; }, [&] { completions += 100; }));
    EXPECT_TRUE(job.running());
    // The piece function is still held at this point, so take has to return without waiting for
    // it.
    const PortfolioResult taken = job.take();
    EXPECT_EQ(taken.code, portfolio_no_connection);
    EXPECT_EQ(taken.piece_id, 0);
    EXPECT_FALSE(job.running());
    release = true;
    // Gives the released function time to return, so that a completion called after the cancel
    // would show in the count, which must still be 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(completions.load(), 1);

    // A piece function that throws leaves code 5.
    ASSERT_TRUE(job.start("key", []() -> PortfolioPiece { throw std::runtime_error("no model"); },
                          [&] { ++completions; }));
    // The completion is called after a throw as well, taking the count from 1 to 2; otherwise a
    // caller that waits for it would never hear of the failure.
    ASSERT_TRUE(wait_until([&] { return completions.load() == 2; }));
    EXPECT_EQ(job.take().code, portfolio_no_connection);
}

TEST(PortfolioCard, TheKeyIsStoredProtectedOrRefused) {
    const fs::path dir = fresh_folder("tw-portfolio-card");
    EnvScope appdata(L"APPDATA", dir.wstring().c_str());
    {
        // An inner scope, so the variable is off for this panel only. Whether the card gets its
        // store function is decided when it is connected.
        EnvScope off(L"TARNWICK_PORTFOLIO_SEND", nullptr);
        DisplayPanel p;
        connect_portfolio_card(p);
        EXPECT_FALSE(p.store_portfolio_key) << "no portfolio card without the variable";
    }
    EnvScope on(L"TARNWICK_PORTFOLIO_SEND", L"1");
    DisplayPanel p;
    connect_portfolio_card(p);
    ASSERT_TRUE(p.store_portfolio_key);
    EXPECT_FALSE(p.portfolio_key_saved);
    const struct {
        std::u16string typed;
        bool kept;
        std::u16string status;
    } cases[] = {
        {u"caf\u00e9-key", false, u"Key refused"},
        {u"  tw_live_Q7r2Xk9Lm4Pz \n", true, u""},
        {u"tw\rX-Evil: 1", false, u"Key refused"},
    };
    // The order of the rows matters: a refusal with nothing saved, then a good key, then a refusal
    // that must leave the good key. The second row also shows that a successful save clears the
    // earlier "Key refused".
    for (const auto& c : cases) {
        EXPECT_EQ(p.store_portfolio_key(c.typed), c.kept);
        EXPECT_EQ(p.portfolio_status, c.status);
    }
    EXPECT_TRUE(p.portfolio_key_saved) << "the refused key did not replace the saved one";
    EXPECT_EQ(load_portfolio_key(), "tw_live_Q7r2Xk9Lm4Pz") << "a refused key leaves the saved one";
    // A second panel learns from the stored file, not from the first panel, that a key is there.
    DisplayPanel again;
    connect_portfolio_card(again);
    EXPECT_TRUE(again.portfolio_key_saved);
    fs::remove_all(dir);
}

// ---- Against the local HTTPS test server ----

struct Server {
    // The folder is the channel to the server: it writes request-N.json and request-N.body for
    // each request, and reads its answers from replies.json.
    fs::path folder;
    std::string host;

    // Both variables are needed. Without either one this returns false and the tests skip
    // themselves.
    static bool find(Server& s) {
        const char* host = std::getenv("TW_TEST_HTTPS_HOST");
        const char* folder = std::getenv("TW_TEST_HTTPS_DIR");
        if (!host || !folder) return false;
        s.host = host;
        s.folder = fs::path(tarnwick::widen(folder));
        return true;
    }
    // Requests are numbered from 0 without gaps, so the first missing file gives the count, and
    // that count is also the number of the next request.
    int requests() const {
        int n = 0;
        while (fs::exists(folder / ("request-" + std::to_string(n) + ".json"))) ++n;
        return n;
    }
    // From the next request on, these replies in turn (the last repeats).
    void replies(const std::vector<std::string>& list) const {
        std::string json = "[";
        // The server picks an answer by the request's number since it started, so the requests
        // already made need filler entries. After 4 requests, two replies make a list of 6, and
        // request 4 gets the first of them. No upload may be under way here, or the count would be
        // out of date.
        const int skip = requests();
        for (int i = 0; i < skip; ++i) json += "{\"status\":500,\"body\":\"\"},";
        for (size_t i = 0; i < list.size(); ++i) json += (i ? "," : "") + list[i];
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before the caller sends its next request.
        std::ofstream(folder / "replies.json", std::ios::binary) << json << "]";
    }
    std::string body(int n) const { return text_of(tw_test::read_all(folder / ("request-" + std::to_string(n) + ".body"))); }
    // Empty when the text does not parse, so callers assert on it before they read members.
    std::optional<tarnwick::JsonValue> head(int n) const {
        return tarnwick::parse_json(text_of(tw_test::read_all(folder / ("request-" + std::to_string(n) + ".json"))));
    }
};

// The body is itself JSON in most uses, so it is written as an escaped string: its quotes would
// otherwise end the value in replies.json.
std::string answer(int status, const std::string& body = "") {
    std::string quoted;
    tarnwick::write_json_string(body, quoted);
    return "{\"status\":" + std::to_string(status) + ",\"body\":" + quoted + "}";
}

// A request without headers gives an empty string, so the comparison in the test fails with a
// message instead of reading through a null pointer.
std::string header(const tarnwick::JsonValue& head, const char* name) {
    const tarnwick::JsonValue* headers = tarnwick::json_find_member(head, "headers");
    return headers ? tarnwick::json_string_member(*headers, name) : std::string();
}

// The model is just a 12-byte GLB header and the picture just a PNG signature: the upload passes
// the bytes on without decoding them. The quotes in the file name are there to be dropped on the
// way.
PortfolioPiece sample_piece() {
    PortfolioPiece p;
    p.model = {'g', 'l', 'T', 'F', 2, 0, 0, 0, 20, 0, 0, 0};
    p.file_name = "chair \"big\".glb";
    p.report = "{\"triangles\":12}";
    p.metadata = "{\"title\":\"Chair\"}";
    p.picture = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return p;
}

TEST(PortfolioUploadServer, EachAnswerGivesItsCodeAndTheServerSeesTheRequests) {
    Server server;
    if (!Server::find(server)) GTEST_SKIP() << "run by run_with_https_server.py only";
    LoggedLines& logged = LoggedLines::get();
    EnvScope host(L"TARNWICK_PORTFOLIO_HOST", tarnwick::widen(server.host).c_str());
    const std::string key = "tw_live_Q7r2Xk9Lm4Pz";
    const std::atomic<bool> go{false};

    // Stored: the piece, then its metadata and picture to its own path.
    int first = server.requests();
    server.replies({answer(200, "{\"id\":12,\"used\":3,\"allowance\":10}"), answer(200), answer(204)});
    // The key is given with white space around it; the Authorization header checked below must
    // hold it trimmed.
    const PortfolioResult ok = upload_piece("  " + key + "\n", sample_piece(), go);
    EXPECT_EQ(ok.code, portfolio_stored);
    EXPECT_EQ(ok.piece_id, 12);
    EXPECT_EQ(ok.used, 3);
    EXPECT_EQ(ok.allowance, 10);
    EXPECT_EQ(ok.status, 200);
    // The requests are read by number below, so the test stops here if one is missing.
    ASSERT_EQ(server.requests(), first + 3);
    const auto piece = server.head(first);
    ASSERT_TRUE(piece);
    EXPECT_EQ(tarnwick::json_string_member(*piece, "method"), "POST");
    EXPECT_EQ(tarnwick::json_string_member(*piece, "path"), "/api/portfolio/pieces");
    EXPECT_EQ(header(*piece, "Authorization"), "Bearer " + key);
    EXPECT_EQ(header(*piece, "Content-Type"), "multipart/form-data; boundary=tarnwick-piece-7f3a91c2");
    EXPECT_EQ(header(*piece, "User-Agent"), "Tarnwick");
    const std::string body = server.body(first);
    // Searching backwards from position 0 can match only at the start, so this means "begins
    // with".
    EXPECT_EQ(body.rfind("--tarnwick-piece-7f3a91c2\r\n", 0), 0u);
    EXPECT_NE(body.find("filename=\"chair big.glb\"\r\nContent-Type: model/gltf-binary\r\n\r\nglTF"), std::string::npos);
    EXPECT_NE(body.find("name=\"report\"\r\n\r\n{\"triangles\":12}\r\n"), std::string::npos);
    // The closing line is 31 bytes: 4 for the line break and the dashes, 23 for the boundary, 4
    // for the last dashes and line break.
    EXPECT_EQ(body.substr(body.size() - 31), "\r\n--tarnwick-piece-7f3a91c2--\r\n");
    const auto meta = server.head(first + 1), picture = server.head(first + 2);
    ASSERT_TRUE(meta && picture);
    // The 12 in the path is the id from the first reply, which is why the metadata and the picture
    // can go only after the piece has been answered.
    EXPECT_EQ(tarnwick::json_string_member(*meta, "path"), "/api/portfolio/pieces/12");
    EXPECT_EQ(header(*meta, "Content-Type"), "application/json");
    EXPECT_EQ(header(*meta, "Authorization"), "Bearer " + key);
    EXPECT_EQ(server.body(first + 1), "{\"title\":\"Chair\"}");
    EXPECT_EQ(tarnwick::json_string_member(*picture, "path"), "/api/portfolio/pieces/12");
    EXPECT_EQ(header(*picture, "Content-Type"), "image/png");
    EXPECT_EQ(server.body(first + 2).substr(0, 4), "\x89PNG");

    // One upload against its scripted replies. A requests value of -1 leaves the number of
    // requests unchecked, as for the dropped connection.
    struct Case {
        const char* what;
        std::vector<std::string> replies;
        int32_t code, status;
        int64_t piece_id;
        int requests;  // seen by the server
    };
    // Once the piece is stored, a failed picture does not change the code; it shows in the status,
    // 500 with code stored. The long reply has its numbers ahead of 70000 bytes of padding, past
    // the 65536 mark, and its list of two answers serves three requests because the last one
    // repeats.
    const std::vector<Case> cases = {
        {"401", {answer(401)}, portfolio_key_refused, 401, 0, 1},
        {"403", {answer(403)}, portfolio_key_refused, 403, 0, 1},
        {"404", {answer(404)}, portfolio_not_open, 404, 0, 1},
        {"413", {answer(413, "too big")}, portfolio_storage_full, 413, 0, 1},
        {"500", {answer(500)}, portfolio_not_sent, 500, 0, 1},
        {"no id", {answer(200, "{\"used\":3,\"allowance\":10}")}, portfolio_not_sent, 200, 0, 1},
        {"space before the id's colon", {answer(200, "{\"id\" :12}")}, portfolio_not_sent, 200, 0, 1},
        {"the picture fails after the piece is stored",
         {answer(200, "{\"id\":7,\"used\":4,\"allowance\":10}"), answer(200), answer(500)}, portfolio_stored, 500, 7, 3},
        {"a reply past 64 KiB still gives its numbers",
         {answer(200, "{\"id\":8,\"used\":1,\"allowance\":2,\"pad\":\"" + std::string(70000, 'p') + "\"}"), answer(200)},
         portfolio_stored, 200, 8, 3},
        {"a dropped connection", {"{\"silent\":0}"}, portfolio_no_connection, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted again for each case, since the cases make different numbers of requests.
        first = server.requests();
        server.replies(c.replies);
        const PortfolioResult r = upload_piece(key, sample_piece(), go);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.piece_id, c.piece_id);
        EXPECT_EQ(r.refusal, "");  // a dropped connection is no certificate's fault
        if (c.requests >= 0) { EXPECT_EQ(server.requests() - first, c.requests); }
    }

    // Cancelled before the follow-ups: the piece is stored, nothing else sent.
    first = server.requests();
    server.replies({answer(200, "{\"id\":5,\"used\":1,\"allowance\":9}")});
    const std::atomic<bool> stop{true};
    // The flag is already set when the upload starts, and the piece is posted all the same:
    // cancelling skips the metadata and the picture, so one request arrives, not three.
    EXPECT_EQ(upload_piece(key, sample_piece(), stop).code, portfolio_stored);
    EXPECT_EQ(server.requests(), first + 1);

    // A certificate for another name, an expired one and one this machine
    // does not trust: no connection, the checks are not switched off to get
    // one, and the upload and a GET say which fault it was.
    for (const tw_test::RefusingServer& c : tw_test::refusing_https_servers()) {
        SCOPED_TRACE(c.refusal);
        // Replaces the working host for one turn of the loop and gives it back at the end of the
        // turn.
        EnvScope other(L"TARNWICK_PORTFOLIO_HOST", tarnwick::widen(c.host).c_str());
        const PortfolioResult r = upload_piece(key, sample_piece(), go);
        EXPECT_EQ(r.code, portfolio_no_connection);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.refusal, c.refusal);
        // The GET needs no key, yet goes through the same certificate checks and must name the
        // same fault as the upload.
        const ServiceReply got = service_get("/api/library/index", 100);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.refusal, c.refusal);
    }
    // A bad host setting never reaches any host.
    EnvScope bad(L"TARNWICK_PORTFOLIO_HOST", L"localhost:99999");
    // Port 99999 is above the largest port, 65535, so the setting cannot name a real address.
    EXPECT_EQ(upload_piece(key, sample_piece(), go).code, portfolio_no_connection);
    EXPECT_EQ(logged.holding("Q7r2Xk9"), 0u) << "the key reached the log";
}

TEST(PortfolioUploadServer, GetIsBoundedByItsLargestSize) {
    Server server;
    if (!Server::find(server)) GTEST_SKIP() << "run by run_with_https_server.py only";
    EnvScope host(L"TARNWICK_PORTFOLIO_HOST", tarnwick::widen(server.host).c_str());
    // One answer for each GET below, in this order: 9 bytes under the limit of 100, 2000 bytes
    // over it, then an error with a short body.
    server.replies({answer(200, "catalogue"), answer(200, std::string(2000, 'c')), answer(404, "gone")});
    const ServiceReply small = service_get("/api/library/index", 100);
    EXPECT_EQ(small.status, 200);
    EXPECT_EQ(small.body, "catalogue");
    const ServiceReply large = service_get("/api/library/index", 100);
    // Too large a reply counts as no reply: status 0 and an empty body, not the first 100 bytes
    // with status 200.
    EXPECT_EQ(large.status, 0) << "a Content-Length above the largest size";
    EXPECT_TRUE(large.body.empty());
    // An error status is passed on as it is, so a caller can tell a missing page from no reply at
    // all.
    EXPECT_EQ(service_get("/api/library/index", 100).status, 404);
}

// The card's Send on a window showing assimp's Spider: one piece with the
// model as GLB and its triangle count, then the head and the pane's picture
// to the piece's own path; the card says "Sending", then what was used of
// the allowance. Without a kept key the press sends nothing.
TEST(PortfolioUploadServer, TheCardsSendUploadsTheShownModelWithItsPicture) {
    Server server;
    if (!Server::find(server)) GTEST_SKIP() << "run by run_with_https_server.py only";
    const fs::path samples = tw_test::sample_folder("samples-assimp-stl", "fetch-model-samples.sh");
    if (samples.empty() || !fs::exists(samples / "Spider_binary.stl")) GTEST_SKIP() << "no assimp STL samples";
    EnvScope host(L"TARNWICK_PORTFOLIO_HOST", tarnwick::widen(server.host).c_str());
    const fs::path dir = fresh_folder("tw-portfolio-send");
    EnvScope appdata(L"APPDATA", dir.wstring().c_str());
    const fs::path model = dir / "spider.stl";
    // The copy's name matters: its stem gives the title "spider" and the file name "spider.glb"
    // that are checked below.
    fs::copy_file(samples / "Spider_binary.stl", model);

    HWND w = tarnwick::dopus::testing::make_viewer_window(0, 96, 64);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    // The file is opened only after the window reports that it is ready, within 20 seconds.
    ASSERT_TRUE(tarnwick::dopus::testing::pump_until([&] { return s.opening.ready; }, 20000));
    bool ended = false;
    OpenOptions options;
    // Captures a local by reference, so the test has to outlive the opening; the wait below looks
    // at this flag.
    options.then = [&](bool) { ended = true; };
    const std::wstring path = model.wstring();
    ASSERT_TRUE(open_file(s, w, path.c_str(), options));
    // On a loaded machine the first still can miss the pane's time budget:
    // the pane then says so until the view changes, as a user would turn
    // the model. The view is changed once (the window one pixel wider).
    const auto shown = [&] { return ended && s.shown_frame != nullptr; };
    const auto missed = [&] { return s.cannot_open_card.kind == PaneStatusCard::CannotOpen; };
    // The pump stops at either outcome, so a missed still does not use up the whole 100 seconds.
    // The last shown() then decides which of the two it was.
    bool drawn = tarnwick::dopus::testing::pump_until([&] { return shown() || missed(); }, 100000) && shown();
    // A helper text marks the case worth a second try; a file that cannot be opened without one
    // goes straight to the failed assertion.
    if (!drawn && missed() && !s.pane_frame.helper_text.empty()) {
        std::fprintf(stderr, "the first still was not drawn (%s); the view is changed once\n",
                     s.pane_frame.helper_text.c_str());
        // 97 instead of 96 pixels wide is enough to ask for a new still. The flags keep the
        // window's position, order and focus.
        SetWindowPos(w, nullptr, 0, 0, 97, 64, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Waits for the frame alone this time: the card from the first try may still be up, and
        // missed() would end the wait at once.
        drawn = tarnwick::dopus::testing::pump_until(shown, 80000);
    }
    ASSERT_TRUE(drawn) << "opened: " << ended << ", card " << s.cannot_open_card.kind << " \""
                       << tarnwick::utf16_to_utf8(s.cannot_open_card.message) << "\", helper: \""
                       << s.pane_frame.helper_text << "\", asked " << s.pane_frame.requested_key << ", shown "
                       << s.pane_frame.shown_key;

    int first = server.requests();
    // The press returns 2 both without a key and with one, so the return value does not tell
    // whether something is sent; the count of requests does.
    EXPECT_EQ(apply_panel_press(s, w, 640), 2);
    EXPECT_EQ(server.requests(), first) << "no key is kept: nothing is sent";

    // Saved after the window was opened and the first press was made, so the key has to be looked
    // up at the press itself.
    ASSERT_TRUE(save_portfolio_key("tw_live_Q7r2Xk9Lm4Pz"));
    server.replies({answer(200, "{\"id\":21,\"used\":1536,\"allowance\":10485760}"), answer(200), answer(200)});
    EXPECT_EQ(apply_panel_press(s, w, 640), 2);
    // The card must say this as soon as the press returns, before a single message is pumped.
    EXPECT_EQ(s.display_panel.portfolio_status, u"Sending");
    // Messages have to be pumped here, since the outcome reaches the card through the window's
    // thread. Both conditions are needed: the job can have ended while the card still says
    // "Sending".
    ASSERT_TRUE(tarnwick::dopus::testing::pump_until([&] { return !s.portfolio_job.running() && s.display_panel.portfolio_status != u"Sending"; },
                                    40000))
        << tarnwick::utf16_to_utf8(s.display_panel.portfolio_status);
    // From the numbers in the first reply: 1536 / 1024 is 1.50 KB, and 10485760 is 10 times 1024 *
    // 1024.
    EXPECT_EQ(s.display_panel.portfolio_status, u"Sent: 1.50 KB of 10.0 MB");
    ASSERT_EQ(server.requests(), first + 3);
    const std::string body = server.body(first);
    EXPECT_NE(body.find("filename=\"spider.glb\"\r\nContent-Type: model/gltf-binary\r\n\r\nglTF"), std::string::npos);
    // The expected count comes from the scene on show, three indices to a triangle, so it holds
    // for whatever the sample file contains.
    const std::string report = "{\"converter\":\"tarnwick\",\"triangles\":" + std::to_string(s.scene.indices.size() / 3) + "}";
    EXPECT_NE(body.find("name=\"report\"\r\n\r\n" + report + "\r\n"), std::string::npos) << report;
    const std::string head = server.body(first + 1);
    // Only the start is compared, because the camera's numbers depend on the view, which the retry
    // above may have changed.
    EXPECT_EQ(head.rfind("{\"title\":\"spider\",\"camera\":\"c1,", 0), 0u) << head;
    const std::string picture = server.body(first + 2);
    ASSERT_EQ(picture.substr(0, 4), "\x89PNG");
    static std::unique_ptr<tarnwick::ImageDecoder> decoder = tarnwick::make_stb_decoder();
    auto image = decoder->decode(tarnwick::ByteView(reinterpret_cast<const uint8_t*>(picture.data()), picture.size()));
    ASSERT_TRUE(image.ok());
    // Compared with the window's own frame size and not with 96 by 64, as the retry may have made
    // the window a pixel wider.
    EXPECT_EQ(int32_t(image.value().width), s.frame_width);
    EXPECT_EQ(int32_t(image.value().height), s.frame_height);
    // The folder is left for the next run's fresh_folder: the window's own
    // writers may still be writing its records into it, and under wine a
    // removal racing them has been seen to block in a file lookup for good.
    DestroyWindow(w);
}

}  // namespace
