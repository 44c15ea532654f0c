// The MCP server's protocol: replies to request lines, the tool calls they
// build, the tool results, the line framing and its length limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp/mcp_server.h"
#include "tarnwick/base/base64.h"

namespace tarnwick::app {
namespace {

struct Recorder {
    std::vector<ToolCall> calls;
    RouteResult answer;
    McpServer server{[this](const ToolCall& call) {
        calls.push_back(call);
        return answer;
    }};
};

TEST(McpServer, Replies) {
    Recorder r;
    r.answer.answered = true;
    r.answer.revision = 3;
    r.answer.body = {'h', 'i'};
    const struct {
        std::string line;
        std::string reply;
    } cases[] = {
        {"", ""},
        {"  \r \r", ""},
        {"{}", ""},
        {"{\"method\":\"tools/list\"}", ""},  // a notification
        {"{\"id\":1}", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"no method"}})"},
        {"[1,2]", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"the line is not a JSON object"}})"},
        {"{\"id\":", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"the line is not a JSON object"}})"},
        {"{\"id\":3.0,\"method\":\"ping\"}  \r", R"({"jsonrpc":"2.0","id":3.0,"result":{}})"},
        {"{\"id\":1e20,\"method\":\"ping\"}", R"({"jsonrpc":"2.0","id":1e20,"result":{}})"},
        {"{\"id\":0.5,\"method\":\"ping\"}", R"({"jsonrpc":"2.0","id":0.5,"result":{}})"},
        {"{\"id\":nan,\"method\":\"ping\"}", R"({"jsonrpc":"2.0","id":null,"result":{}})"},
        {"{\"id\":\"a\\\"b\",\"method\":\"ping\"}", R"({"jsonrpc":"2.0","id":"a\"b","result":{}})"},
        {"{\"id\":2,\"method\":\"frob\"}",
         R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"no method is called frob"}})"},
        {"{\"id\":2,\"method\":\"tools/call\"}",
         R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"tools/call has no params"}})"},
        {"{\"id\":4,\"method\":\"tools/call\",\"params\":{\"name\":\"status\"}}",
         R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":"ok, revision 3\u000ahi"}],"isError":false}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(r.server.handle_line(c.line), c.reply) << c.line;
    // Two lines ask for tools/call, but the one without params is refused before the callback
    // runs, so only the status call is recorded.
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].tool, "status");
}

// The id comes back as it was sent, whatever its JSON type allows: numbers
// keep their digits, strings are written as valid JSON, and the types
// JSON-RPC forbids get Invalid Request with a null id, whatever the method.
TEST(McpServer, TheIdOfEveryJsonType) {
    Recorder r;
    const std::string invalid =
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"the id is not a string, a number or null"}})";
    const struct {
        std::string id;
        std::string echoed;  // empty: Invalid Request
    } cases[] = {
        {"7", "7"},
        {"-0", "-0"},
        {"12345678901234567890", "12345678901234567890"},
        {"-98765432109876543210", "-98765432109876543210"},
        {"9007199254740993", "9007199254740993"},
        {"1.5e-3", "1.5e-3"},
        {"null", "null"},
        {"\"\"", "\"\""},
        {"\"x\\u00e9\\n\"", "\"x\xc3\xa9\\u000a\""},
        {"\"a\xff\xfe\"", "\"a\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\"\xed\xa0\x80\"", "\"\xef\xbf\xbd\""},
        {"true", ""},
        {"false", ""},
        {"[]", ""},
        {"[1]", ""},
        {"{}", ""},
        {"{\"id\":1}", ""},
    };
    for (const auto& c : cases) {
        // The three methods cover an empty result, a result with members and an error for an
        // unknown method, so the id has to be right on each of these paths.
        for (const std::string method : {"ping", "initialize", "frob"}) {
            const std::string reply = r.server.handle_line("{\"id\":" + c.id + ",\"method\":\"" + method + "\"}");
            if (c.echoed.empty()) {
                EXPECT_EQ(reply, invalid) << c.id << " " << method;
            } else {
                // rfind with position 0 only matches at the start, so this is a prefix test. The
                // comma after the id is part of the prefix: without it an echoed 7 would also
                // accept 70.
                EXPECT_EQ(reply.rfind("{\"jsonrpc\":\"2.0\",\"id\":" + c.echoed + ",", 0), 0u)
                    << c.id << " " << method << "\n" << reply;
            }
        }
    }
    EXPECT_TRUE(r.calls.empty());
}

// An initialize without an id is still answered, with a null id, whereas tools/list without one is
// a notification and gets no reply. The protocol version is the client's own when params name one,
// and 2025-06-18 otherwise.
TEST(McpServer, Initialize) {
    Recorder r;
    const std::string plain = r.server.handle_line("{\"method\":\"initialize\"}");
    EXPECT_EQ(plain.rfind(R"({"jsonrpc":"2.0","id":null,"result":{"protocolVersion":"2025-06-18","capabilities":)", 0),
              0u)
        << plain;
    const std::string echoed =
        r.server.handle_line(R"({"id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})");
    EXPECT_NE(echoed.find(R"("protocolVersion":"2024-11-05")"), std::string::npos) << echoed;
    EXPECT_NE(echoed.find(R"("serverInfo":{"name":"tarnwick","version":"1"})"), std::string::npos);
    EXPECT_TRUE(parse_json(echoed).has_value());
}

// Calls the conversion directly, without the type check that handle_line makes first. Wrong types
// therefore don't fail here: they are converted or fall back to a default.
TEST(McpServer, ToolArguments) {
    const auto call = [](std::string_view name, std::string_view args) {
        // The parse result is dereferenced unchecked, so args must be valid JSON in every use of
        // this helper.
        return tool_call_from_arguments(name, *parse_json(args));
    };
    ToolCall look = call("look", R"({"width":-5,"height":4096.9,"quality":250,"format":"png","samples":0.5,
        "overlay":"weights","bone":"arm","eye":"0 1 2","lens":35,"crop":"0 0 .5 .5"})");
    // Numbers are brought into range and lose their fraction: -5 becomes 0, 4096.9 becomes 4096, a
    // quality of 250 becomes 100 and 0.5 samples become 0.
    EXPECT_EQ(look.width, 0u);
    EXPECT_EQ(look.height, 4096u);  // the route clamps it to 2048
    EXPECT_EQ(look.quality, 100u);
    EXPECT_TRUE(look.png);
    EXPECT_EQ(look.samples, 0u);
    // A look with its own bone, eye, lens and crop gets camera -2, apart from the -1 that a call
    // without arguments has at the end of this test.
    EXPECT_EQ(look.camera, -2);
    // The aim line is written though no aim was given, with nothing after the space. The lens is a
    // number and gains six decimals, while crop is text and keeps its .5 as typed.
    EXPECT_EQ(look.look_lines, "bone arm\neye 0 1 2\naim \nlens 35.000000\ncrop 0 0 .5 .5\n");

    ToolCall list = call("list", R"({"what":"controls","page":"3"})");
    // The page is joined to what with a space, and a page given as a string works too.
    EXPECT_EQ(list.what, "controls 3");
    ToolCall job = call("job", R"({"op":"wait","id":7,"timeout_ms":900000})");
    // A wait is cut to 600000 ms, here from 900000.
    EXPECT_EQ(job.timeout_ms, 600000u);
    EXPECT_EQ(job.job_id, 7u);
    ToolCall apply = call("apply", R"({"lines":"undo\n","dry_run":1,"base_revision":12})");
    EXPECT_FALSE(apply.dry_run);  // only true is true
    EXPECT_EQ(apply.base_revision, 12);
    // Arguments that are an array have no members to find, so each field keeps its default and -1
    // marks a base revision that was not given.
    ToolCall none = call("apply", "[1]");
    EXPECT_EQ(none.base_revision, -1);
    EXPECT_EQ(none.camera, -1);
}

// An argument of the wrong JSON type is the tool's refusal, naming it; the
// viewer is not asked. Right types, unknown members and null arguments go
// through.
TEST(McpServer, WronglyTypedArgumentsAreRefusedByTheTool) {
    // Null is accepted in place of the whole arguments object, as in the status case, but not as
    // the value of a known member: a null height is refused as not a number.
    const struct {
        std::string tool;
        std::string arguments;
        std::string refusal;  // empty: the call runs
    } cases[] = {
        {"apply", R"({"lines":5})", "apply: lines must be a string"},
        {"apply", R"({"lines":"undo\n","dry_run":1})", "apply: dry_run must be true or false"},
        {"apply", R"({"lines":"undo\n","base_revision":"12"})", "apply: base_revision must be a number"},
        {"get", R"({"what":["light.*"]})", "get: what must be a string"},
        {"job", R"({"op":"wait","id":"7"})", "job: id must be a number"},
        {"pick", R"({"look":1,"x":{},"y":2})", "pick: x must be a number"},
        {"look", R"({"width":64,"height":null})", "look: height must be a number"},
        {"look", R"({"format":true})", "look: format must be a string"},
        {"look", R"({"width":64,"height":48,"format":"png","lens":35.5,"eye":"0 1 2","extra":[1]})", ""},
        {"apply", R"({"lines":"undo\n","dry_run":false,"base_revision":3})", ""},
        {"status", "null", ""},
    };
    for (const auto& c : cases) {
        // A new Recorder for each case, so the count of calls starts at zero.
        Recorder r;
        r.answer.answered = true;
        // The arguments go in as raw JSON, unquoted, so each case reaches the server with exactly
        // the types it spells out.
        const std::string reply = r.server.handle_line(R"({"id":1,"method":"tools/call","params":{"name":")" + c.tool +
                                                       R"(","arguments":)" + c.arguments + "}}");
        if (c.refusal.empty()) {
            EXPECT_EQ(r.calls.size(), 1u) << c.arguments;
            EXPECT_NE(reply.find(R"("isError":false)"), std::string::npos) << reply;
        } else {
            EXPECT_TRUE(r.calls.empty()) << c.arguments;
            // The refusal is a normal result with isError true under the request's id, not a
            // JSON-RPC error object like those for an unknown method or missing params.
            EXPECT_EQ(reply, R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":")" + c.refusal +
                                 R"("}],"isError":true}})");
        }
    }
}

// Tests tool_content on its own, without a server: a picture, a failure and a body with bad bytes.
TEST(McpServer, PictureAndErrorContent) {
    RouteResult picture;
    picture.answered = true;
    picture.body_kind = BODY_JPEG;
    picture.look_id = 2;
    picture.width = 4;
    picture.height = 3;
    picture.body = {0xFF, 0xD8, 0xFF};
    const ToolContent c = tool_content(picture);
    EXPECT_FALSE(c.is_error);
    // A picture gives two content items: a text with revision, look id and size, then the base64
    // data. FF D8 FF encodes to /9j/ without padding.
    EXPECT_EQ(c.content, R"([{"type":"text","text":"ok, revision 0, look 2, 4x3"},{"type":"image","data":")" +
                             base64_encode(picture.body) + R"(","mimeType":"image/jpeg"}])");

    // answered is not set here, so the error text becomes the only content and is_error is true.
    RouteResult missing;
    missing.error = "no tool is called frob";
    const ToolContent e = tool_content(missing);
    EXPECT_TRUE(e.is_error);
    EXPECT_EQ(e.content, R"([{"type":"text","text":"no tool is called frob"}])");

    // A body that is not UTF-8 still gives JSON text that is.
    RouteResult bad;
    bad.answered = true;
    bad.body = {'a', 0xC3, 'b', 0xFF, 0x01};
    const ToolContent b = tool_content(bad);
    // C3 opens a two-byte sequence, but b can't continue it, so C3 alone is replaced and b is
    // kept. FF is replaced as well, and 01 is valid UTF-8 but a control character, so it is
    // escaped. The literal is split before b because b is a hex digit and would otherwise be read
    // as part of the \xBD escape.
    EXPECT_EQ(b.content, "[{\"type\":\"text\",\"text\":\"ok, revision 0\\u000aa\xEF\xBF\xBD"
                         "b\xEF\xBF\xBD\\u0001\"}]");
}

TEST(McpServer, ToolListIsTheSevenTools) {
    const auto list = parse_json(mcp_tool_list());
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->kind, JsonKind::Array);
    // The order is checked as well as the names, so adding or moving a tool means changing this
    // array and the count.
    const char* names[] = {"status", "get", "list", "apply", "look", "pick", "job"};
    ASSERT_EQ(list->items.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        const JsonValue& tool = list->items[i];
        EXPECT_EQ(json_string_member(tool, "name"), names[i]);
        const JsonValue* schema = json_find_member(tool, "inputSchema");
        ASSERT_NE(schema, nullptr);
        EXPECT_EQ(json_string_member(*schema, "type"), "object");
    }
    // A reply is one line, so a raw newline in the list would cut it in two.
    EXPECT_EQ(mcp_tool_list().find('\n'), std::string::npos);
}

// Both callbacks return true, which lets feed go on and return true itself. The same two are used
// for both framers, so lines and too_long carry over from one to the next.
TEST(LineFramer, LinesAndTheLimit) {
    LineFramer framer(16);
    std::vector<std::string> lines;
    int too_long = 0;
    const auto line = [&](std::string_view l) {
        lines.emplace_back(l);
        return true;
    };
    const auto over = [&] {
        ++too_long;
        return true;
    };
    // This delivers ab and holds cd back. The next feed completes cdef and then delivers an empty
    // line, which counts as a line too.
    EXPECT_TRUE(framer.feed("ab\ncd", line, over));
    EXPECT_TRUE(framer.feed("ef\n\n", line, over));
    // 20 bytes without a newline, in pieces: one report, nothing kept past the limit.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(framer.feed("xxxxx", line, over));
    EXPECT_LE(framer.pending_bytes(), 16u);
    // The xx still belongs to the overlong line and is dropped with it up to the newline. After
    // that the framer works normally again: last is delivered and tail is held.
    EXPECT_TRUE(framer.feed("xx\nlast\ntail", line, over));
    EXPECT_EQ(too_long, 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"ab", "cdef", "", "last"}));
    EXPECT_EQ(framer.pending_bytes(), 4u);  // "tail" waits for its newline
    // A line of exactly the limit passes.
    LineFramer exact(4);
    lines.clear();
    EXPECT_TRUE(exact.feed("abcd\n", line, over));
    EXPECT_EQ(lines, std::vector<std::string>{"abcd"});
    // A callback that returns false makes feed return false, which is how a caller learns that it
    // should stop.
    EXPECT_FALSE(exact.feed("a\nb\n", [](std::string_view) { return false; }, over));
}

TEST(LineFramer, TwentyMebibytesWithoutANewline) {
    Recorder r;
    LineFramer framer;
    std::vector<std::string> replies;
    const std::string block(65536, 'a');
    // 320 blocks of 65536 bytes are 20971520 bytes, or 20 MiB. The bound is checked after every
    // block, so a buffer that grew for a while and was then emptied would fail too.
    for (int i = 0; i < 320; ++i) {
        framer.feed(
            block, [&](std::string_view l) { return replies.push_back(r.server.handle_line(l)), true; },
            [&] { return replies.push_back(McpServer::line_too_long_reply()), true; });
        ASSERT_LE(framer.pending_bytes(), MCP_LINE_LIMIT);
    }
    // The leading newline ends the overlong line, and the ping behind it must be answered as
    // usual. Two replies in all show that the long line was reported once, not once per block.
    framer.feed(
        "\n{\"id\":1,\"method\":\"ping\"}\n",
        [&](std::string_view l) { return replies.push_back(r.server.handle_line(l)), true; },
        [&] { return replies.push_back(McpServer::line_too_long_reply()), true; });
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0],
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"the line is too long"}})");
    EXPECT_EQ(replies[1], R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

}  // namespace
}  // namespace tarnwick::app
