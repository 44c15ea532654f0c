// A piece of the online library opened in a viewer window, against the local
// HTTPS test server (run_with_https_server.py names it in TW_TEST_HTTPS_HOST;
// skipped without it): the decode reads the kept piece, and a piece the
// library lacks fails its load with the library's reason.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/library.h"
#include "test_support.h"
#include "viewer_window/open/decode_file.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;

TEST(LibraryOpen, AWindowOpensALibraryPiece) {
    const char* host = std::getenv("TW_TEST_HTTPS_HOST");
    const char* dir = std::getenv("TW_TEST_HTTPS_DIR");
    // Both are needed: the host is where the library is asked, the folder is where the replies are
    // laid out for the server.
    if (!host || !dir) GTEST_SKIP() << "no local HTTPS test server";
    tw_test::Profile profile;
    const fs::path folder(widen(dir));
    const std::vector<uint8_t> model = tw_test::read_all(tw_test::testdata("fuzz/gltf_fuzz/triangle.glb"));
    ASSERT_FALSE(model.empty());
    tw_test::write_all(folder / "triangle.glb", model);
    // The digest ties the pieces together: it is the catalogue's sha256, the last part of the
    // download address and the name of the kept file.
    const std::string digest = sha256_hex(model);
    // The catalogue body is JSON inside a JSON string, hence the escaped quotes. The stream is a
    // temporary, so the file is closed and complete when this statement ends.
    std::ofstream(folder / "replies.json", std::ios::binary)
        << R"({"/api/library/catalogue":[{"status":200,"body":"{\"collections\":[{\"collection\":\"owner/shapes\",)"
        << R"(\"pieces\":[{\"name\":\"triangle\",\"sha256\":\")" << digest << R"(\"}]}]}"}],)"
        << R"("/library/file/)" << digest << R"(":[{"status":200,"body_file":"triangle.glb"}]})";
    SetEnvironmentVariableW(L"TARNWICK_LIBRARY_SERVER", widen(host).c_str());

    DecodeRequest request;
    // The capitals differ from the catalogue's owner/shapes and triangle on purpose: the piece
    // must be found all the same.
    request.path = L"library:Owner/Shapes/Triangle";
    const LoadedFile got = decode_file(request, nullptr, nullptr);
    EXPECT_EQ(got.kind, Load_Model) << narrow(got.message);
    // The result keeps the library name as it was asked for, not the path of the kept file.
    EXPECT_EQ(got.path, request.path);
    EXPECT_TRUE(fs::exists(profile.roaming() / "library" / (digest + ".glb")));

    request.path = L"library:owner/shapes/square";
    const LoadedFile missing = decode_file(request, nullptr, nullptr);
    EXPECT_EQ(missing.kind, Load_Failed);
    EXPECT_EQ(missing.message, L"the library has no piece owner/shapes/square");

    HWND w = testing::ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState* s = viewer_state_of(w);
    ASSERT_TRUE(open_file(*s, w, L"library:owner/shapes/triangle", OpenOptions{}));
    // A failed open also stops being pending, so success is checked separately below.
    ASSERT_TRUE(testing::pump_until([&] { return !s->pending_open; }, 30000));
    EXPECT_TRUE(s->opening.last_open_ok);
    EXPECT_EQ(s->content_kind, ContentKind::model);
    DestroyWindow(w);
    // A null value deletes the variable, so later tests in this process do not inherit the test
    // server.
    SetEnvironmentVariableW(L"TARNWICK_LIBRARY_SERVER", nullptr);
}

}  // namespace
}  // namespace tarnwick::dopus
