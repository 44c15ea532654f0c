// The MCP server on standard input and output against the fake serving
// viewer: a session's replies, a look that matches --call look's picture,
// and a 20 MiB line without a newline.
#include <gtest/gtest.h>

#include <sstream>

#include "app_test_support.h"
#include "tarnwick/base/base64.h"
#include "tarnwick/base/json.h"
#include "tarnwick/base/utf16.h"
#include "test_support.h"

namespace {

// The process id makes the name differ between test processes running at the same time, and each
// test passes its own prefix to stay apart from the others.
std::wstring endpoint(const char* name) {
    return tarnwick::widen(std::string(name) + "-" + std::to_string(GetCurrentProcessId()));
}

// Text after the last newline still counts as a line, but a final newline adds no empty one, so
// the size is the number of replies.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Stops the viewer serving under this name by applying quit through the call client. The viewer
// outlives a single drive, as the look ids that go on counting show, so a test ends with this.
void quit(const std::wstring& name) { app_test::drive({L"--serve-name", name, L"--call", L"apply", L"-"}, "quit\n"); }

TEST(RunMcp, LookMatchesTheCallClientsPicture) {
    const std::wstring name = endpoint("mcp-look");
    tw_test::TempDir dir;
    // Runs before the MCP session on the same endpoint and takes the first look, which is why the
    // session's pictures are look 2 and look 3. Swapping the two would change the ids expected
    // below.
    const app_test::Run call = app_test::drive(
        {L"--serve-name", name, L"--call", L"look", L"--png", L"--size", L"320x240", L"--out", (dir / "c.png").wstring()});
    ASSERT_EQ(call.exit_code, 0u) << call.output;
    const std::string session =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"look\",\"arguments\":"
        "{\"format\":\"png\",\"width\":320,\"height\":240}}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"look\",\"arguments\":"
        "{\"width\":5000,\"height\":10}}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"frob\"}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"ping\"}";  // no newline: never answered
    const app_test::Run mcp = app_test::drive({L"--serve-name", name, L"--mcp"}, session);
    // The end of the input is a normal end of the session, even with an unfinished line left over.
    EXPECT_EQ(mcp.exit_code, 0u);
    const auto replies = lines_of(mcp.output);
    ASSERT_EQ(replies.size(), 3u) << mcp.output;

    const auto first = tarnwick::parse_json(replies[0]);
    ASSERT_TRUE(first);
    const auto* result = tarnwick::json_find_member(*first, "result");
    ASSERT_TRUE(result);
    const auto* content = tarnwick::json_find_member(*result, "content");
    // The size is checked before items 0 and 1 are read, since indexing past the end would be
    // undefined.
    ASSERT_TRUE(content && content->items.size() == 2);
    EXPECT_EQ(tarnwick::json_string_member(content->items[0], "text"), "ok, revision 7, look 2, 320x240");
    EXPECT_EQ(tarnwick::json_string_member(content->items[1], "mimeType"), "image/png");
    std::vector<uint8_t> picture;
    ASSERT_TRUE(tarnwick::base64_decode(tarnwick::json_string_member(content->items[1], "data"), picture));
    // Both paths must give the same PNG byte for byte: the base64 from the reply, decoded, against
    // the file the call client wrote.
    EXPECT_EQ(picture, tw_test::read_all(dir / "c.png"));

    // The width of 5000 is cut to 2048 and the height of 10 is left alone. With no format in the
    // arguments the picture is a JPEG.
    EXPECT_NE(replies[1].find("look 3, 2048x10\"}"), std::string::npos) << replies[1];
    EXPECT_NE(replies[1].find("\"mimeType\":\"image/jpeg\""), std::string::npos);
    EXPECT_EQ(replies[2],
              R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"no tool is called frob"}],"isError":true}})");
    quit(name);
}

// The server keeps each get's revision and sends it with the next get of
// the same text (the fake viewer answers revision hint + 40).
TEST(RunMcp, GetsCarryTheRevisionTheyLastSaw) {
    const std::wstring name = endpoint("mcp-rev");
    std::string session;
    // The second request asks for a different text, so the third shows whether the revision is
    // kept per text or only for the last get.
    for (int id = 1; id <= 3; ++id)
        session += "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
                   ",\"method\":\"tools/call\",\"params\":{\"name\":\"get\",\"arguments\":{\"what\":\"" +
                   (id == 2 ? "obj.*" : "light.*") + "\"}}}\n";
    const app_test::Run mcp = app_test::drive({L"--serve-name", name, L"--mcp"}, session);
    const auto replies = lines_of(mcp.output);
    ASSERT_EQ(replies.size(), 3u) << mcp.output;
    EXPECT_NE(replies[0].find("get light.* since 0 form 1"), std::string::npos) << replies[0];
    EXPECT_NE(replies[1].find("get obj.* since 0 form 1"), std::string::npos) << replies[1];
    // The first get of light.* went out with 0 and was answered with 0 + 40, so this one carries
    // 40. The obj.* get between them still sent 0, so it didn't take over the revision of light.*.
    EXPECT_NE(replies[2].find("get light.* since 40 form 1"), std::string::npos) << replies[2];
    quit(name);
}

TEST(RunMcp, ALineWithoutANewlineIsCutOffAtItsLimit) {
    // 20 << 20 is 20971520 bytes, well over the 8 MiB limit, and the ping after the newline shows
    // that the server carries on.
    std::string input(20u << 20, 'a');
    input += "\n{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"ping\"}\n";
    // Filled in by run through the pointer. If it is still 0 there is no measurement, and the
    // memory check at the end is skipped.
    size_t peak = 0;
    const app_test::Run r = app_test::run(app_test::beside_test(L"app_mode_driver.exe"),
                                          {L"--serve-name", endpoint("mcp-long"), L"--mcp"}, input, 120000, &peak);
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.output,
              "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"the line is too long\"}}\n"
              "{\"jsonrpc\":\"2.0\",\"id\":9,\"result\":{}}\n");
    // The 8 MiB line limit and the read block bound what the server holds;
    // 20 MiB of input never all lands in memory.
    if (peak != 0) { EXPECT_LT(peak, size_t(20u << 20)) << "peak private bytes " << peak; }
}

}  // namespace
