// The probe's modes that reach the real render helper: model thumbnails
// through the render service, --gpu-info and --render.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "probe_process.h"
#include "test_support.h"

using probe_test::run_probe;
using probe_test::utf8;

namespace {

// A cold software device under wine is slower than a thumbnail's budget.
struct SlowDevice {
    probe_test::ScopedEnv deadline{L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"120000"};
};

struct Silhouette {
    uint32_t count = 0;
    uint32_t min_x = ~0u, min_y = ~0u, max_x = 0, max_y = 0;
    double centre_x = 0, centre_y = 0;
};

// The model's lit faces: the pixels that differ from the background (the top
// left corner's) and are brighter than the grey floor and grid a thumbnail
// stands the model on (the floor reaches past 195 only in the rows nearest
// the camera).
bool lit_face(const probe_test::Png& png, uint32_t x, uint32_t y) {
    const uint8_t* bg = png.rgba.data();
    const uint8_t* p = &png.rgba[(size_t(y) * png.width + x) * 4];
    return std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) >= 24 &&
           std::max({p[0], p[1], p[2]}) >= 195;
}

Silhouette silhouette(const probe_test::Png& png) {
    Silhouette s;
    for (uint32_t y = 0; y < png.height; ++y)
        for (uint32_t x = 0; x < png.width; ++x) {
            if (!lit_face(png, x, y)) continue;
            ++s.count;
            s.min_x = std::min(s.min_x, x);
            s.max_x = std::max(s.max_x, x);
            s.min_y = std::min(s.min_y, y);
            s.max_y = std::max(s.max_y, y);
            s.centre_x += x;
            s.centre_y += y;
        }
    if (s.count) {
        s.centre_x /= s.count;
        s.centre_y /= s.count;
    }
    return s;
}

// A box of 2 x 1 x 1 far from the origin, as OBJ text.
void write_box_obj(const std::filesystem::path& path) {
    std::string text;
    const float x0 = 40, y0 = -7, z0 = 12;
    for (int i = 0; i < 8; ++i)
        text += "v " + std::to_string(x0 + ((i & 1) ? 2.0f : 0.0f)) + " " + std::to_string(y0 + ((i & 2) ? 1.0f : 0.0f)) +
                " " + std::to_string(z0 + ((i & 4) ? 1.0f : 0.0f)) + "\n";
    const int faces[12][3] = {{1, 3, 4}, {1, 4, 2}, {5, 6, 8}, {5, 8, 7}, {1, 2, 6}, {1, 6, 5},
                              {3, 7, 8}, {3, 8, 4}, {1, 5, 7}, {1, 7, 3}, {2, 4, 8}, {2, 8, 6}};
    for (const auto& f : faces)
        text += "f " + std::to_string(f[0]) + " " + std::to_string(f[1]) + " " + std::to_string(f[2]) + "\n";
    tw_test::write_all(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Two boxes as OBJ text: a slab of 4 x 1 x 1 and, on its right end, a tower
// of 1 x 3 x 1. Seen upright and unmirrored, the tower's narrow top is to the
// right of the slab's wide bottom.
void write_l_shape_obj(const std::filesystem::path& path) {
    std::string text;
    const float boxes[2][6] = {{0, 0, 0, 4, 1, 1}, {3, 1, 0, 4, 4, 1}};
    const int faces[12][3] = {{1, 3, 4}, {1, 4, 2}, {5, 6, 8}, {5, 8, 7}, {1, 2, 6}, {1, 6, 5},
                              {3, 7, 8}, {3, 8, 4}, {1, 5, 7}, {1, 7, 3}, {2, 4, 8}, {2, 8, 6}};
    for (int b = 0; b < 2; ++b) {
        const float* c = boxes[b];
        for (int i = 0; i < 8; ++i)
            text += "v " + std::to_string((i & 1) ? c[3] : c[0]) + " " + std::to_string((i & 2) ? c[4] : c[1]) + " " +
                    std::to_string((i & 4) ? c[5] : c[2]) + "\n";
        for (const auto& f : faces)
            text += "f " + std::to_string(f[0] + 8 * b) + " " + std::to_string(f[1] + 8 * b) + " " +
                    std::to_string(f[2] + 8 * b) + "\n";
    }
    tw_test::write_all(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The model's lit pixels in each quarter of the picture: [top][left],
// [top][right], [bottom][left], [bottom][right].
std::array<std::array<uint32_t, 2>, 2> quarters(const probe_test::Png& png) {
    std::array<std::array<uint32_t, 2>, 2> q{};
    for (uint32_t y = 0; y < png.height; ++y)
        for (uint32_t x = 0; x < png.width; ++x)
            if (lit_face(png, x, y)) ++q[2 * y >= png.height][2 * x >= png.width];
    return q;
}

// A copy of the helper with its shaders and none of the pictures the build
// ships beside the real one, for the probe to run: the default
// environment's light on the floor would pass for lit faces.
probe_test::ScopedEnv bare_helper(const std::filesystem::path& dir) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::filesystem::path built = std::filesystem::path(std::wstring(self, n)).parent_path().parent_path() / "render";
    const std::filesystem::path bare = dir / "bare";
    std::filesystem::create_directories(bare);
    std::filesystem::copy_file(built / "tarnwick_render.exe", bare / "tarnwick_render.exe");
    std::filesystem::copy(built / "shaders", bare / "shaders");
    return probe_test::ScopedEnv(L"TARNWICK_RENDER_EXE", (bare / "tarnwick_render.exe").c_str());
}

}  // namespace

// A thumbnail is neither mirrored nor upside down: the L-shaped model's
// narrow tower stands above its wide slab, at the slab's right end.
TEST(ProbeModelThumbnail, AnAsymmetricModelKeepsItsSidesAndItsUp) {
    SlowDevice slow;
    tw_test::TempDir dir;
    const probe_test::ScopedEnv helper = bare_helper(dir.path());
    const std::filesystem::path model = dir / "l_shape.obj", out = dir / "thumb.png";
    write_l_shape_obj(model);
    const probe_test::ProbeRun r = run_probe({utf8(model), utf8(out), "--size", "128"});
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    const probe_test::Png png = probe_test::read_png(out);
    ASSERT_EQ(png.width, 128u);
    const Silhouette s = silhouette(png);
    ASSERT_GT(s.count, 128u * 128 / 16);
    // Seen from the front right and above, the tower fills the top right
    // quarter and the slab the bottom left; the top left holds nothing. A
    // mirrored, upside-down or turned picture empties another quarter.
    const auto q = quarters(png);
    EXPECT_LT(q[0][0], s.count / 20) << "top left";
    EXPECT_GT(q[0][1], s.count / 5) << "top right";
    EXPECT_GT(q[1][0], s.count / 5) << "bottom left";
}

// The default camera frames the model's bounds: its silhouette sits in the
// middle of the picture, well inside the edges, and fills a fair part of it,
// wherever the model lies in its own coordinates.
TEST(ProbeModelThumbnail, TheSilhouetteIsWhereTheCameraPutsIt) {
    SlowDevice slow;
    tw_test::TempDir dir;
    const probe_test::ScopedEnv helper = bare_helper(dir.path());
    const std::filesystem::path box = dir / "box.obj";
    write_box_obj(box);
    const std::filesystem::path models[] = {tw_test::testdata("fuzz/voxels_fuzz/one_voxel.vox"), box};
    for (const std::filesystem::path& model : models) {
        const std::filesystem::path out = dir / "thumb.png";
        const probe_test::ProbeRun r = run_probe({utf8(model), utf8(out), "--size", "128"});
        ASSERT_EQ(r.exit_code, 0u) << utf8(model) << ": " << r.err;
        EXPECT_EQ(r.out.rfind(utf8(model) + ": 12 triangles -> " + utf8(out) + " (128x128, 2x supersampled, ", 0), 0u)
            << r.out;
        EXPECT_NE(r.out.find("\ndecode: viewer budget, texture target 0\n"), std::string::npos) << r.out;
        const probe_test::Png png = probe_test::read_png(out);
        ASSERT_EQ(png.width, 128u);
        ASSERT_EQ(png.height, 128u);
        const Silhouette s = silhouette(png);
        ASSERT_GT(s.count, 128u * 128 / 8) << utf8(model);
        EXPECT_NEAR(s.centre_x, 64, 10) << utf8(model);
        EXPECT_NEAR(s.centre_y, 64, 10) << utf8(model);
        // The framing fills the picture; nothing is cut at its edges.
        EXPECT_GT(s.min_x, 0u) << utf8(model);
        EXPECT_GT(s.min_y, 0u) << utf8(model);
        EXPECT_LT(s.max_x, 127u) << utf8(model);
        std::filesystem::remove(out);
    }
}

TEST(ProbeModelThumbnail, WithoutAHelperTheModelIsRefusedAndNothingIsWritten) {
    tw_test::TempDir dir;
    // A probe alone in a folder finds no helper beside it.
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::filesystem::path probe = std::filesystem::path(std::wstring(self, n)).parent_path() / "tarnwick_probe.exe";
    const std::filesystem::path lonely = dir / "alone" / "tarnwick_probe.exe";
    std::filesystem::create_directories(lonely.parent_path());
    std::filesystem::copy_file(probe, lonely);
    const std::filesystem::path out = dir / "thumb.png";
    const std::wstring line = L"\"" + lonely.wstring() + L"\" \"" +
                              tw_test::testdata("fuzz/voxels_fuzz/one_voxel.vox").wstring() + L"\" \"" +
                              out.wstring() + L"\" --size 64";
    const probe_test::ProbeRun r = probe_test::run_program(lonely, line);
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_EQ(r.err, "refused: tarnwick_render.exe was not found beside tarnwick_probe.exe\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    const probe_test::ProbeRun info =
        probe_test::run_program(lonely, L"\"" + lonely.wstring() + L"\" --gpu-info --json");
    EXPECT_EQ(info.exit_code, 1u);
    EXPECT_EQ(info.out,
              "{\n  \"tier\": \"Unavailable\",\n  \"reason\": \"tarnwick_render.exe was not found beside "
              "tarnwick_probe.exe\",\n  \"advice\": \"Reinstall Tarnwick.\"\n}\n");
    EXPECT_TRUE(info.err.empty()) << info.err;

    // TARNWICK_RENDER_EXE is honoured, and said so on every start.
    const std::filesystem::path helper =
        std::filesystem::path(std::wstring(self, n)).parent_path().parent_path() / "render" / "tarnwick_render.exe";
    probe_test::ScopedEnv chosen(L"TARNWICK_RENDER_EXE", helper.c_str());
    const probe_test::ProbeRun found =
        probe_test::run_program(lonely, L"\"" + lonely.wstring() + L"\" --gpu-info --log");
    EXPECT_EQ(found.exit_code, 0u) << found.err;
    EXPECT_EQ(found.out.rfind("tier:   ", 0), 0u) << found.out;
    EXPECT_NE(found.err.find("render: TARNWICK_RENDER_EXE names the render helper; starting "), std::string::npos)
        << found.err;
}

TEST(ProbeGpuInfo, CopiesTheHelpersReport) {
    const probe_test::ProbeRun text = run_probe({"--gpu-info"});
    EXPECT_EQ(text.exit_code, 0u) << text.err;
    EXPECT_EQ(text.out.rfind("tier:   ", 0), 0u) << text.out;
    const probe_test::ProbeRun json = run_probe({"--gpu-info", "--log", "--json"});
    EXPECT_EQ(json.exit_code, 0u) << json.err;
    EXPECT_EQ(json.out.rfind("{", 0), 0u) << json.out;
    EXPECT_NE(json.out.find("\"tier\""), std::string::npos) << json.out;
}

TEST(ProbeRender, RendersARequestFile) {
    SlowDevice slow;
    tw_test::TempDir dir;
    const std::filesystem::path request = tw_test::testdata("render/boxes_24x16.twire");
    // A folder with a blank in its name: the helper's arguments are quoted.
    std::filesystem::create_directories(dir / "with blank");
    const std::filesystem::path out = dir / "with blank" / "boxes.png";
    const probe_test::ProbeRun r = run_probe({"--render", utf8(request), "--out", utf8(out), "--samples", "2"});
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_EQ(r.out, utf8(request) + ": 24x16 -> " + utf8(out) + "\n");
    const probe_test::Png png = probe_test::read_png(out);
    EXPECT_EQ(png.width, 24u);
    EXPECT_EQ(png.height, 16u);
    // Nothing but the picture is left beside it.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "with blank")) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);

    const std::filesystem::path raw = dir / "boxes.bgra";
    ASSERT_EQ(run_probe({"--render", utf8(request), "--out", utf8(raw)}).exit_code, 0u);
    EXPECT_EQ(std::filesystem::file_size(raw), 24u * 16 * 4);
}

TEST(ProbeRender, ComparesTheGpuTonemapWithTheCpuOne) {
    SlowDevice slow;
    tw_test::TempDir dir;
    const std::filesystem::path request = tw_test::testdata("render/boxes_24x16.twire");
    const std::filesystem::path out = dir / "boxes.png";
    const probe_test::ProbeRun r = run_probe({"--render", utf8(request), "--compare-gpu-tonemap", "--out", utf8(out)});
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    const std::string head = utf8(request) + ": 24x16 -> " + utf8(out) + "\n";
    EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("CPU vs GPU tonemap over this frame: ", head.size()), head.size()) << r.out;
    EXPECT_NE(r.out.find(" of 1536 bytes differ ("), std::string::npos) << r.out;
    EXPECT_EQ(std::filesystem::file_size(dir / "boxes.png.gpu.bgra"), 24u * 16 * 4);
    const std::vector<uint8_t> config = tw_test::read_all(dir / "boxes.png.tonemap.cfg");
    const std::string line(config.begin(), config.end());
    EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 4) << line;
    EXPECT_EQ(line.back(), '\n');
    // The float dump is gone; the picture, the GPU bytes and the line stay.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 3u);
}

TEST(ProbeRender, RefusesBadArgumentsAndInputs) {
    tw_test::TempDir dir;
    const std::filesystem::path copy = dir / "req.twire";
    std::filesystem::copy_file(tw_test::testdata("render/boxes_24x16.twire"), copy);
    std::vector<uint8_t> cut = tw_test::read_all(copy);
    cut.resize(1055);
    tw_test::write_all(dir / "short.twire", cut);
    struct Case {
        std::vector<std::string> args;
        unsigned long code;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--render", utf8(copy)}, 2, "--render needs --out <file>\n"},
        {{"--render", utf8(copy), "--out"}, 2, "--render needs --out <file>\n"},
        {{"--render", utf8(copy), "--out", "x.png", "--samples", "0"}, 2, "--samples must be positive\n"},
        {{"--render", utf8(copy), "--out", "x.png", "--samples", "many"}, 2, "--samples must be positive\n"},
        {{"--render", utf8(dir / "short.twire"), "--out", utf8(dir / "x.png")}, 1,
         utf8(dir / "short.twire") + " is not a wire request this build understands\n"},
        {{"--render", utf8(copy), "--out", utf8(copy)}, 1,
         "refusing to write the output over the input file (" + utf8(copy) + "); pass a different output path\n"},
    };
    for (const Case& c : cases) {
        const probe_test::ProbeRun r = run_probe(c.args);
        EXPECT_EQ(r.exit_code, c.code) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_EQ(tw_test::read_all(copy).size(), std::filesystem::file_size(tw_test::testdata("render/boxes_24x16.twire")));
}
