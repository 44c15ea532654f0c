// The model and rig tools of the probe, run as a child process: every
// mode's refusals (text and exit code) on small files, and the real figures
// of draco's testdata and assimp's BVH and FBX samples (fetched into the
// sample cache by tools/fetch-model-samples.sh; the tests that need them
// skip when they are not at hand).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "picture_fixtures.h"
#include "probe_process.h"
#include "samples.h"
#include "test_support.h"

using probe_test::ProbeRun;
using probe_test::run_probe;
using probe_test::utf8;

namespace {

// One command line and the way it must fail. In the tables below, code 2 goes with a command line
// that is wrong in itself (missing arguments, a time that is not finite) and code 1 with files,
// models or clips that cannot serve.
struct Refusal {
    std::vector<std::string> args;
    unsigned long code;
    std::string err_start;  // standard error begins with it
};

// Runs each row in `folder`, so that bare names such as missing.obj are looked up there. The
// checks do not stop the loop: one wrong row still lets the rest run, and the joined arguments in
// the message tell which row it was.
void expect_refusals(const std::vector<Refusal>& rows, const std::filesystem::path& folder) {
    for (const Refusal& r : rows) {
        std::string shown;
        for (const std::string& a : r.args) shown += a + " ";
        const ProbeRun run = run_probe(r.args, folder);
        EXPECT_EQ(run.exit_code, r.code) << shown << "\n" << run.err;
        // rfind with position 0 can only match at the very start, which makes it a prefix test.
        // Rows may therefore leave out the tail of a message that varies, such as a decoder's own
        // reason after the colon.
        EXPECT_EQ(run.err.rfind(r.err_start, 0), 0u) << shown << "\n" << run.err;
    }
}

// A tetrahedron of 4 vertices and 4 triangles without bones or clips. The tests use it both as a
// small valid model and as the model that has no rig.
std::string tetra() { return utf8(tw_test::testdata("meshes/asym_tetra.obj")); }

// A sample's path as text, or empty when the samples are not at hand.
std::string sample(const std::string& folder, const std::string& file) {
    const std::filesystem::path dir = tw_test::sample_folder(folder, "fetch-model-samples.sh");
    // The file is looked for as well as the folder, so a cache that was only partly filled also
    // counts as not having the sample.
    if (dir.empty() || !std::filesystem::exists(dir / file)) return {};
    return utf8(dir / file);
}

// Declares `var` in the test's own scope, so it has to stay two plain statements and cannot be
// wrapped in a block. GTEST_SKIP returns from the enclosing function, which is why this belongs in
// a test body and not in a helper that returns a value.
#define NEED_SAMPLE(var, folder, file)                                                                        \
    const std::string var = sample(folder, file);                                                              \
    if (var.empty()) GTEST_SKIP() << folder << "/" << file << " not in the sample cache (run tools/fetch-model-samples.sh)"

const char* kDraco = "samples-draco-testdata";
const char* kMan = "CesiumMan/glTF_Binary/CesiumMan.glb";
const char* kFox = "Fox/glTF/Fox.gltf";

// The lines of a report that begin with `tag`.
std::vector<std::string> lines_starting(const std::string& text, const std::string& tag) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // Only the start of a line counts and the case matters, so "j " finds neither an indented "  J
    // " line nor a word inside another line. Leading spaces belong to the tag.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(tag, 0) == 0) out.push_back(line);
    return out;
}

// "j name x y z" lines: the three numbers of each.
std::vector<std::array<double, 3>> joint_numbers(const std::string& text) {
    // Taking the words from the end also copes with names that hold spaces: "j left arm 1 2.5 3"
    // gives 1, 2.5 and 3, and so does a line with no name at all.
    std::vector<std::array<double, 3>> out;
    for (const std::string& line : lines_starting(text, "j ")) {
        // Names may be empty: the three numbers are the last three words.
        std::istringstream in(line.substr(2));
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        // A line with fewer than three words has no position and is dropped, so the result can be
        // shorter than the list of "j " lines.
        if (words.size() < 3) continue;
        out.push_back({std::atof(words[words.size() - 3].c_str()), std::atof(words[words.size() - 2].c_str()),
                       std::atof(words.back().c_str())});
    }
    return out;
}

// The Linux path of a file under wine, for a Linux tool; empty elsewhere.
std::string unix_path(const std::filesystem::path& p) {
    using ToUnix = char* (*)(const wchar_t*);
    // The function is exported by wine's kernel32 only. On Windows the lookup gives null, the path
    // comes back empty, and the callers take that as the sign that no Linux tool can be started.
    const auto to_unix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!to_unix) return {};
    // Made absolute first, because the Linux tool need not share this process's current folder.
    // The temporary wide string lives until the call has returned.
    char* text = to_unix(std::filesystem::absolute(p).wstring().c_str());
    if (!text) return {};
    std::string out = text;
    // Wine allocates the text on the process heap and leaves it to the caller, so it is copied
    // into `out` before it is freed.
    HeapFree(GetProcessHeap(), 0, text);
    return out;
}

// The quotes keep a path with spaces together as one argument of the command line.
std::wstring quoted(const std::string& text) { return L"\"" + std::filesystem::path(text).wstring() + L"\""; }

// Binary mode keeps line ends as they are, which the byte-for-byte comparisons need. A file that
// cannot be opened reads as empty text.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A Linux program started from wine runs on its own (wine does not wait for
// it, nor hand back its status): the text of the file it writes last, once
// it is there, or empty after a minute.
std::string await_file(const std::filesystem::path& p) {
    // 600 rounds of 100 ms make the minute.
    for (int i = 0; i < 600; ++i) {
        if (std::filesystem::exists(p)) {
            // The file exists as soon as the writer has created it, possibly before its text is in
            // it; the pause gives the writer time to finish.
            Sleep(200);
            return read_text(p);
        }
        Sleep(100);
    }
    return {};
}

}  // namespace

// Covers how --write-glb fails: too few arguments, models that cannot be opened, read or merged,
// and an output path that is also an input. Afterwards it looks at the folder to see that none of
// these runs has touched a file.
TEST(ProbeWriteGlb, RefusalsAndTheOutputGuard) {
    tw_test::TempDir dir;
    const std::string out = utf8(dir / "out.glb");
    std::ofstream(dir / "notes.txt") << "no model here\n";
    // The stream is a temporary, closed at the end of the statement, so the child finds the whole
    // text. Binary mode keeps "\n" a single byte, so that the comparison at the end holds.
    std::ofstream(dir / "keep.obj", std::ios::binary) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const std::string keep = utf8(dir / "keep.obj");
    expect_refusals(
        {
            {{"--write-glb"}, 2, "usage: tarnwick_probe --write-glb <out.glb|out.fbx> <model> [<model>...]\n"},
            {{"--write-glb", out}, 2, "usage: tarnwick_probe --write-glb"},
            {{"--write-glb", out, "--no-textures"}, 2, "no models given\n"},
            {{"--write-glb", out, "missing.obj"}, 1, "cannot open missing.obj\n"},
            // Without a model before it, --at is a model path.
            {{"--write-glb", out, "--at", "1,2,3"}, 1, "cannot open --at\n"},
            {{"--write-glb", out, utf8(dir / "notes.txt")}, 1, "cannot read " + utf8(dir / "notes.txt") + ": "},
            // Carried by a bone the first model does not have.
            {{"--write-glb", out, tetra(), tetra(), "--in-hand", "3"}, 1, "cannot merge: "},
            // The output names one of the models, also through another spelling.
            {{"--write-glb", keep, tetra(), keep}, 1, "refusing to write the output over the input file ("},
            {{"--write-glb", utf8(dir / "." / "keep.obj"), keep}, 1, "refusing to write the output over the input"},
        },
        dir.path());
    // Several of the rows above name out.glb as the output, and one fails only at the merge; none
    // of them may leave even a partial file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.glb"));
    // The guard has to act before the output is opened: opening keep.obj for writing would already
    // have emptied the model.
    EXPECT_EQ(read_text(dir / "keep.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
}

// Covers the runs that succeed: one model or two, a full and an incomplete --at, and both output
// formats, which are told apart by the extension alone.
TEST(ProbeWriteGlb, PlacementOptionsAndOneModel) {
    tw_test::TempDir dir;
    // An existing other file is replaced.
    std::ofstream(dir / "out.glb") << "old";
    const ProbeRun one = run_probe({"--write-glb", utf8(dir / "out.glb"), tetra(), "--at", "5,0,0"});
    ASSERT_EQ(one.exit_code, 0u) << one.err;
    // The "merged" summary belongs to runs with several models; a single one gets just the "wrote"
    // line.
    EXPECT_EQ(one.out.find("merged"), std::string::npos);
    EXPECT_EQ(one.out.rfind("wrote " + utf8(dir / "out.glb") + ": ", 0), 0u) << one.out;
    // The old content was 3 bytes long, so a larger file shows that it was replaced.
    EXPECT_GT(std::filesystem::file_size(dir / "out.glb"), 3u);
    // Two numbers only: consumed, and the part stays where it is.
    const ProbeRun two = run_probe({"--write-glb", utf8(dir / "two.fbx"), tetra(), tetra(), "--at", "1,2", "--no-textures"});
    ASSERT_EQ(two.exit_code, 0u) << two.err;
    // Twice the tetrahedron: 4 + 4 vertices and 4 + 4 triangles. The same file given twice counts
    // as two models, and the refused --at value is not taken for a third.
    EXPECT_EQ(two.out.rfind("merged 2 models: 8 vertices, 8 triangles, 0 bones\n", 0), 0u) << two.out;
    EXPECT_NE(two.out.find("  asym_tetra                    4 tris    0 bones\n"), std::string::npos) << two.out;
    // Binary FBX files begin with this text, so the .fbx name really did choose another format and
    // not GLB data under another name.
    EXPECT_EQ(read_text(dir / "two.fbx").rfind("Kaydara FBX Binary", 0), 0u);
}

// Covers the two swatch modes: their refusals, and then the size, the report line and the opacity
// of the pictures they write. The inputs are generated here, so no sample cache is needed.
TEST(ProbeSwatch, RefusalsAndSizes) {
    tw_test::TempDir dir;
    std::ofstream(dir / "existing.txt") << "text";
    std::ofstream(dir / "notapicture.bin") << "0123456789abcdef";
    // The fixtures are asserted, since without them the rows below would fail for the wrong
    // reason.
    ASSERT_TRUE(probe_test::write_gradient("hdr", dir / "wide.hdr", 1024, 512));
    ASSERT_TRUE(probe_test::write_gradient("png", dir / "square.png", 512, 512));
    ASSERT_TRUE(probe_test::write_gradient("png", dir / "small.png", 40, 30));
    // Either mode prints the usage of both, so one text serves both rows.
    const std::string both = "usage: tarnwick_probe --env-swatch <in.hdr> <out.png>\n"
                             "       tarnwick_probe --floor-swatch <albedo.png> <out.png>\n";
    expect_refusals(
        {
            {{"--env-swatch"}, 2, both},
            {{"--floor-swatch", "in.png"}, 2, both},
            {{"--env-swatch", "wide.hdr", "existing.txt"}, 1, "refusing to overwrite existing non-PNG file existing.txt"},
            {{"--env-swatch", "square.png", "square.png"}, 1, "refusing to write the output over the input file"},
            {{"--env-swatch", "missing.hdr", "o.png"}, 1, "cannot read missing.hdr: "},
            {{"--floor-swatch", "notapicture.bin", "o.png"}, 1, "cannot make a swatch of notapicture.bin: "},
        },
        dir.path());
    struct Size {
        const char* mode;
        const char* input;
        uint32_t width, height;
    };
    // The environment rows fit into 256 x 128 and the floor rows into 256 x 256 with the
    // proportions kept: 1024 x 512 is divided by 4, and the 512 square becomes 128 x 128 because
    // the height is the tighter limit. A 40 x 30 picture is not enlarged.
    const Size sizes[] = {
        {"--env-swatch", "wide.hdr", 256, 128},   {"--env-swatch", "square.png", 128, 128},
        {"--floor-swatch", "square.png", 256, 256}, {"--floor-swatch", "small.png", 40, 30},
    };
    const std::string env = utf8(tw_test::testdata("../assets/environments/studio_small_09_4k.hdr"));
    for (const Size& s : sizes) {
        // The rounds share o.png, so from the second one on the probe replaces an existing PNG.
        // That is allowed, unlike the existing.txt of the refusals. The relative names work
        // because the child starts in `dir`.
        const ProbeRun r = run_probe({s.mode, s.input, "o.png"}, dir.path());
        ASSERT_EQ(r.exit_code, 0u) << s.mode << " " << s.input << ": " << r.err;
        EXPECT_EQ(r.out, std::string(s.input) + ": " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                             " -> o.png\n");
        const probe_test::Png png = probe_test::read_png(dir / "o.png");
        EXPECT_EQ(png.width, s.width);
        EXPECT_EQ(png.height, s.height);
        // Starting from "not empty" makes a picture that could not be decoded fail here; otherwise
        // the loop would have nothing to look at and would pass. Alpha is each fourth byte, from
        // index 3.
        bool opaque = !png.rgba.empty();
        for (size_t i = 3; i < png.rgba.size(); i += 4) opaque = opaque && png.rgba[i] == 255;
        EXPECT_TRUE(opaque) << s.mode;
    }
    // The library's own environment.
    const ProbeRun lib = run_probe({"--env-swatch", env, utf8(dir / "env.png")});
    ASSERT_EQ(lib.exit_code, 0u) << lib.err;
    EXPECT_EQ(probe_test::read_png(dir / "env.png").width, 256u);
    EXPECT_EQ(probe_test::read_png(dir / "env.png").height, 128u);
}

// Runs the rig modes on a file that is missing and on a model without bones. Some of these runs
// are refusals on standard error, others are valid reports on standard output that merely end with
// a code other than 0, so two tables are used.
TEST(ProbeRigTools, RefusalsOnModelsWithoutARig) {
    tw_test::TempDir dir;
    const std::string t = tetra();
    // The order of checks shows in the --time rows: the tetrahedron has no clip either, yet "inf"
    // gives code 2 and the message about the time, so the option is judged before the model's
    // clips are.
    expect_refusals(
        {
            {{"--rig", "missing.glb"}, 1, "cannot read missing.glb: "},
            {{"--rig", "."}, 1, "cannot read .: "},
            {{"--pose", t}, 1, "--pose: this model has no clip\n"},
            {{"--pose", t, "--joints"}, 1, "--pose: this model has no clip\n"},
            {{"--pose", t, "--time", "inf"}, 2, "--pose: --time must be a finite number of seconds, not inf\n"},
            {{"--retarget", t, t}, 1, "--retarget: nothing in " + t + " maps onto " + t + "\n"},
            {{"--retarget", t, t, "--time", "nan"}, 2, "--retarget: --time must be a finite number of seconds"},
            {{"--character", "missing.glb"}, 1, "cannot read missing.glb: "},
            {{"--rig-compare", "missing.glb"}, 1, "cannot read missing.glb: "},
            {{"--weights-compare", "missing.glb"}, 1, "cannot read missing.glb: "},
            {{"--autorig", "missing.glb"}, 1, "cannot read missing.glb: "},
            // The rigged model may not replace the one it is made from.
            {{"--autorig", t, "--out", t}, 1, "refusing to write the output over the input file ("},
            {{"--autorig", t, "--pose-time", "-inf"}, 2, "--autorig: --pose-time must be a finite number"},
        },
        dir.path());
    struct Report {
        std::vector<std::string> args;
        unsigned long code;
        std::string out_start;
    };
    // Here the finding goes to standard output. Having no bones is an ordinary answer for --rig
    // and --character (code 0), while the comparing modes and --autorig have nothing to deliver
    // and end with 1, still after naming the file.
    const std::vector<Report> reports = {
        {{"--rig", t}, 0, t + "\n  vertices 4  triangles 4\n  bones 0  clips 0  skinned vertices 0  objects "},
        {{"--rig", t, "--joints"}, 0, t + "\n  vertices 4"},
        {{"--character", t, "--bones"}, 0,
         t + "\n  0 bones\n  MISSING: hips, left thigh, right thigh, left knee, right knee, left foot, right foot, left "
             "upper arm, right upper arm, left forearm, right forearm, head, spine\n"},
        {{"--rig-compare", t}, 1, t + "\n  NO RIG in the file to compare with\n"},
        {{"--weights-compare", t}, 1, t + "\n  NO RIG in the file to compare with\n"},
        {{"--autorig", t}, 1, t + "\n  REFUSED in "},
    };
    for (const Report& r : reports) {
        const ProbeRun run = run_probe(r.args, dir.path());
        EXPECT_EQ(run.exit_code, r.code) << r.args[0] << "\n" << run.err;
        EXPECT_EQ(run.out.rfind(r.out_start, 0), 0u) << r.args[0] << "\n" << run.out;
    }
    // The influence statistics are left out when there is no skin; the CesiumMan test below
    // expects the same heading to be there.
    EXPECT_EQ(run_probe({"--rig", t}).out.find("influences"), std::string::npos);
}

// Reports are read line by line, here and by people at a terminal, so control characters in a
// joint name must come out as visible text. The BVH is as small as it can be: a root, one joint
// and an end site, with 3 + 3 channels and so 6 numbers in each of its two frames.
TEST(ProbeRigTools, NamesFromTheFileCannotForgeLines) {
    tw_test::TempDir dir;
    // A BVH whose joint names hold an escape sequence and a bell.
    std::ofstream(dir / "odd.bvh", std::ios::binary)
        << "HIERARCHY\nROOT Hips\x1b[2J\n{\n OFFSET 0 0 0\n CHANNELS 3 Xrotation Yrotation Zrotation\n"
           " JOINT b\aj\n {\n  OFFSET 0 1 0\n  CHANNELS 3 Xrotation Yrotation Zrotation\n"
           "  End Site\n  {\n   OFFSET 0 1 0\n  }\n }\n}\nMOTION\nFrames: 2\nFrame Time: 0.0333333\n"
           "0 0 0 0 0 0\n10 0 0 0 0 0\n";
    const ProbeRun r = run_probe({"--character", utf8(dir / "odd.bvh"), "--bones"});
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    const std::vector<std::string> bones = lines_starting(r.out, "b ");
    // The root, the joint and the end site, which becomes a bone of its own.
    ASSERT_EQ(bones.size(), 3u) << r.out;  // with the end site
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\a'), std::string::npos);
    // The doubled backslash stands for the four printed characters \x1b; the escape byte itself
    // must be gone, as checked above. The rest of the name, "[2J", stays as it was.
    EXPECT_NE(r.out.find("b Hips\\x1b[2J\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("b b\\x07j\n"), std::string::npos) << r.out;
    const ProbeRun joints = run_probe({"--pose", utf8(dir / "odd.bvh"), "--joints"});
    ASSERT_EQ(joints.exit_code, 0u) << joints.err;
    // The joint list of --pose prints the same three bones, one line each; a line break let
    // through from a name would upset this count.
    EXPECT_EQ(lines_starting(joints.out, "j ").size(), 3u) << joints.out;
}

// Looks at a skinned and animated figure through --rig and --pose, then asks for clips it does not
// have.
TEST(ProbeRigTools, CesiumManRigPoseAndClipRefusals) {
    NEED_SAMPLE(man, kDraco, kMan);
    const ProbeRun rig = run_probe({"--rig", man});
    ASSERT_EQ(rig.exit_code, 0u) << rig.err;
    EXPECT_NE(rig.out.find("  clips 1  skinned vertices 3273"), std::string::npos) << rig.out;
    EXPECT_NE(rig.out.find("  influences per vertex:"), std::string::npos);
    EXPECT_NE(rig.out.find("\n  deforming bones 19\n"), std::string::npos) << rig.out;
    const ProbeRun a = run_probe({"--pose", man, "--joints", "--time", "0.2"});
    const ProbeRun b = run_probe({"--pose", man, "--joints", "--time", "1.1"});
    ASSERT_EQ(a.exit_code, 0u) << a.err;
    ASSERT_EQ(b.exit_code, 0u) << b.err;
    EXPECT_EQ(joint_numbers(a.out).size(), joint_numbers(b.out).size());
    // The list has the same length at both times but other positions, so --time really reaches the
    // pose. Two empty lists would be equal and fail here as well.
    EXPECT_NE(lines_starting(a.out, "j "), lines_starting(b.out, "j "));
    // Every 1000th vertex: 0, 1000, 2000 and 3000.
    const ProbeRun v = run_probe({"--pose", man, "--stride", "1000"});
    EXPECT_EQ(lines_starting(v.out, "v ").size(), 4u) << v.out;
    tw_test::TempDir dir;
    // Clips are counted from 0 and the file holds one, so 1 is already past the end.
    expect_refusals(
        {
            {{"--pose", man, "--clip", "1"}, 1, "--pose: clip 1 does not exist\n"},
            {{"--rig", man, "--joints", "--clip", "2", "x"}, 1, ""},
            {{"--retarget", man, man, "--clip", "4"}, 1, "--retarget: clip 4 does not exist\n"},
        },
        dir.path());
    // The clip refusal comes after the match lines.
    const ProbeRun r = run_probe({"--retarget", man, man, "--clip", "4"});
    // The rows above look only at the exit code and standard error; this run is repeated for the
    // sake of standard output, which must show the matching although the command fails.
    EXPECT_EQ(r.out.rfind(man + " <- " + man + "\n  matched ", 0), 0u) << r.out;
}

// Drives CesiumMan with two recorded motions whose skeletons differ from his own, and checks that
// the pose changes with time and that no joint sinks through the floor.
TEST(ProbeRetarget, BvhWalksDriveCesiumManAboveTheFloor) {
    NEED_SAMPLE(man, kDraco, kMan);
    NEED_SAMPLE(walk, "samples-assimp-bvh", "01_01.bvh");
    NEED_SAMPLE(boxing, "samples-assimp-bvh", "Boxing_Toes.bvh");
    // The rest pose's lowest joint is the floor the feet stand on.
    const ProbeRun rest = run_probe({"--rig", man, "--rest"});
    // The start values are the wrong way round on purpose: if the report had no "r " lines, floor
    // would stay above top and the assertion after the loop would stop the test.
    double floor = 1e30, top = -1e30;
    for (const std::string& line : lines_starting(rest.out, "r ")) {
        std::istringstream in(line.substr(2));
        std::vector<std::string> w;
        for (std::string s; in >> s;) w.push_back(s);
        // name may be empty: x y z are the three words before "scale".
        const auto at = std::find(w.begin(), w.end(), "scale");
        // With "name x y z scale" the iterator stands at index 4, and y is two words before it.
        // The assertion keeps the step back inside the list.
        ASSERT_GE(at - w.begin(), 3);
        const double y = std::atof((at - 2)->c_str());
        floor = std::min(floor, y);
        top = std::max(top, y);
    }
    ASSERT_LT(floor, top);
    for (const std::string& source : {walk, boxing}) {
        const ProbeRun a = run_probe({"--retarget", man, source, "--joints", "--time", "0.5"});
        const ProbeRun b = run_probe({"--retarget", man, source, "--joints", "--time", "1.5"});
        ASSERT_EQ(a.exit_code, 0u) << source << a.err;
        ASSERT_EQ(b.exit_code, 0u) << source << b.err;
        // A source that leaves a required joint undriven would still give a moving pose, so the
        // report is asked for this explicitly.
        EXPECT_NE(a.out.find("  every required joint driven\n"), std::string::npos) << a.out;
        const auto ja = joint_numbers(a.out), jb = joint_numbers(b.out);
        ASSERT_EQ(ja.size(), jb.size());
        ASSERT_FALSE(ja.empty());
        EXPECT_NE(ja, jb) << source;
        // A joint may dip below the rest floor by 3% of the skeleton's rest height, as the feet of
        // a retargeted walk do not land exactly. Being relative, the margin does not depend on the
        // model's units.
        const double slack = 0.03 * (top - floor);
        for (const auto* joints : {&ja, &jb})
            for (const auto& j : *joints) EXPECT_GE(j[1], floor - slack) << source;
        // The vertex form poses the mesh too.
        const ProbeRun v = run_probe({"--retarget", man, source, "--stride", "500", "--time", "0.5"});
        // Every 500th of 3273 vertices: 0, 500 and so on up to 3000, which makes 7.
        EXPECT_EQ(lines_starting(v.out, "v ").size(), 7u) << v.out;
    }
}

// The fox stands on four legs: no biped, so the walk is refused onto it with
// the joints it lacks.
TEST(ProbeRetarget, TheFoxIsRefusedTheWalk) {
    NEED_SAMPLE(fox, kDraco, kFox);
    NEED_SAMPLE(walk, "samples-assimp-bvh", "01_01.bvh");
    const ProbeRun r = run_probe({"--retarget", fox, walk, "--joints", "--time", "1"});
    EXPECT_EQ(r.exit_code, 1u) << r.out << r.err;
    // Compared as a whole, not just by its start, so that the list of missing joints is fixed too:
    // two thighs and nothing else.
    EXPECT_EQ(r.err, "--retarget: " + fox + " does not stand as a biped; MISSING: left thigh, right thigh\n");
    // The refusal has to come before any output of the pose, although --joints asked for it; a
    // script reading the lines would otherwise take them for a result.
    EXPECT_TRUE(lines_starting(r.out, "j ").empty()) << r.out;
}

// The biped verdict of the character check on the real figures: the human
// skeletons have every required joint, the fox and assimp's FBX skeletons
// (a bare bone chain, an arm) are no bipeds.
TEST(ProbeRigTools, BipedVerdictsOfRealFigures) {
    NEED_SAMPLE(man, kDraco, kMan);
    struct Row {
        const char* folder;
        const char* file;
        const char* verdict;
    };
    // The verdicts name what the skeleton lacks. Fox misses only the thighs, while huesitos.fbx
    // misses the whole list, the same one the tetrahedron without bones gets above.
    const Row rows[] = {
        {kDraco, kMan, "every required joint present"},
        {"samples-assimp-bvh", "01_01.bvh", "every required joint present"},
        {"samples-assimp-bvh", "Boxing_Toes.bvh", "every required joint present"},
        {kDraco, kFox, "MISSING: left thigh, right thigh"},
        {"samples-assimp-fbx", "huesitos.fbx", "MISSING: hips, left thigh, right thigh, left knee, right knee, left foot, "
                                               "right foot, left upper arm, right upper arm, left forearm, right "
                                               "forearm, head, spine"},
    };
    for (const Row& row : rows) {
        const std::string path = sample(row.folder, row.file);
        // Not a skip, since CesiumMan was found and the cache is therefore in use: a missing file
        // here would quietly take a row out of the test. The loop goes on with the other figures.
        if (path.empty()) {
            ADD_FAILURE() << row.file << " is missing from a sample cache that holds CesiumMan";
            continue;
        }
        const ProbeRun r = run_probe({"--character", path});
        ASSERT_EQ(r.exit_code, 0u) << row.file << r.err;
        // The verdict is the last indented line of the report, so that line is compared in full
        // and lines before it may change.
        EXPECT_EQ(lines_starting(r.out, "  ").back(), std::string("  ") + row.verdict) << row.file << "\n" << r.out;
    }
}

// Merges two rigged figures into a GLB and an FBX and lets other programs judge the files: the
// glTF validator for the GLB, assimp for both. Those are Linux tools started from wine, so the
// test does as much as the machine has and reports itself skipped if a part was left out.
TEST(ProbeWriteGlb, CesiumManAndFoxPassTheValidatorAndAssimp) {
    NEED_SAMPLE(man, kDraco, kMan);
    NEED_SAMPLE(fox, kDraco, kFox);
    tw_test::TempDir dir;
    const ProbeRun r = run_probe({"--write-glb", utf8(dir / "both.glb"), man, fox, "--at", "1,0,0"});
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_EQ(r.out.rfind("merged 2 models: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("triangles, 4 materials"), std::string::npos) << r.out;
    const ProbeRun f = run_probe({"--write-glb", utf8(dir / "both.fbx"), man, fox, "--at", "1,0,0"});
    ASSERT_EQ(f.exit_code, 0u) << f.err;
    // Fox's own bones counted under "in hand" are not CesiumMan's.
    expect_refusals({{{"--write-glb", utf8(dir / "x.glb"), man, fox, "--in-hand", "21"}, 1, "cannot merge: "}}, dir.path());

    const std::filesystem::path module = tw_test::sample_cache().parent_path() / "npm-gltf-validator";
    // The script may fail, for instance without a network; whether the validator is there is
    // decided below by looking for its package.json.
    tw_test::run_sample_script("fetch-gltf-validator.sh");
    const char* testdata = std::getenv("TW_TESTDATA");
    bool validated = false;
    // Without TW_TESTDATA, or outside wine, the script path is empty and the validator part is
    // passed over.
    const std::string script = testdata ? unix_path(std::filesystem::path(testdata) / ".." / "tools" / "validate-glb.js") : "";
    if (!script.empty() && std::filesystem::exists("Z:\\usr\\bin\\node") &&
        std::filesystem::exists(module / "node_modules" / "gltf-validator" / "package.json")) {
        // The arguments are the script, the folder of the npm package, the report to write and the
        // file to check. They are converted to Linux paths, since node knows nothing of drive
        // letters.
        const std::wstring line = L"node " + quoted(script) + L" " + quoted(unix_path(module)) + L" " +
                                  quoted(unix_path(dir / "report.json")) + L" " + quoted(unix_path(dir / "both.glb"));
        probe_test::run_program("Z:\\usr\\bin\\node", line);
        const std::string report = await_file(dir / "report.json");
        ASSERT_FALSE(report.empty()) << "the validator wrote no report";
        // Only errors are held at 0; warnings and hints may appear in the report.
        EXPECT_NE(report.find("\"both.glb\":{\"errors\":0,"), std::string::npos) << report;
        validated = true;
    }
    // The Linux path is empty on Windows, which ends the test here. What the validator found has
    // been checked by then.
    if (unix_path(dir.path()).empty() || !std::filesystem::exists("Z:\\usr\\bin\\assimp"))
        GTEST_SKIP() << "assimp (Debian's assimp-utils) is not installed, or this is not wine";
    for (const char* name : {"both.glb", "both.fbx"}) {
        // After bash -c the first argument is $0 and the next $1: for both.glb they are the model
        // and both.glb.txt. The output is collected in both.glb.txt.part and renamed at the end,
        // so await_file does not see the name before the text is complete.
        const std::wstring line = L"bash -c \"assimp info \\\"$0\\\" > \\\"$1.part\\\" 2>&1; mv \\\"$1.part\\\" \\\"$1\\\"\" " +
                                  quoted(unix_path(dir / name)) + L" " +
                                  quoted(unix_path(dir / (std::string(name) + ".txt")));
        probe_test::run_program("Z:\\usr\\bin\\bash", line);
        std::map<std::string, uint64_t> counts;
        std::istringstream lines(await_file(dir / (std::string(name) + ".txt")));
        for (std::string l; std::getline(lines, l);) {
            const size_t colon = l.find(':');
            // Keeps only lines with nothing but a number after the first colon: "Faces: 5248" is
            // stored as 5248, a line with words or a decimal point there is passed over. The
            // carriage return is allowed for in case one ends the line.
            if (colon == std::string::npos || l.substr(colon + 1).find_first_not_of(" 0123456789\r") != std::string::npos)
                continue;
            counts[l.substr(0, colon)] = std::strtoull(l.c_str() + colon + 1, nullptr, 10);
        }
        // CesiumMan 4672 triangles and 1 clip, Fox 576 and 3; assimp counts a
        // bone per mesh for every joint the shared skin gives it, so at
        // least the 19 and 24 joints that deform each figure.
        EXPECT_EQ(counts["Faces"], 4672u + 576u) << name;
        EXPECT_EQ(counts["Animations"], 4u) << name;
        EXPECT_GE(counts["Bones"], 19u + 24u) << name;
    }
    // Placed at the end so that the assimp checks run first; the test is then shown as skipped,
    // not as passed, because one of the two judges was absent.
    if (!validated) GTEST_SKIP() << "npm's gltf-validator or node cannot be had here";
}

// Fits a new skeleton to CesiumMan's mesh, drives it with a BVH walk and writes the result, then
// opens the written file again to see that rig and motion are really in it.
TEST(ProbeAutorig, CesiumManBareIsFittedWithItsJoints) {
    NEED_SAMPLE(man, kDraco, kMan);
    NEED_SAMPLE(walk, "samples-assimp-bvh", "01_01.bvh");
    tw_test::TempDir dir;
    const ProbeRun r = run_probe({"--autorig", man, "--fit-only", "--drive", walk, "--out", utf8(dir / "rigged.glb")});
    ASSERT_EQ(r.exit_code, 0u) << r.out << r.err;
    EXPECT_EQ(r.out.rfind(man + "\n  FITTED in ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("s  by a fitted biped\n"), std::string::npos) << r.out;
    // One line for each of the 23 bones that the summary checked next also counts.
    EXPECT_EQ(lines_starting(r.out, "j ").size(), 23u) << r.out;
    // The 3273 are the skinned vertices --rig reports for the same file, so the whole mesh was
    // taken into account.
    EXPECT_NE(r.out.find("\n  23 bones, 0 of 3273 vertices reached by a march\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  driven by " + walk + ": "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  wrote " + utf8(dir / "rigged.glb") + ", "), std::string::npos) << r.out;
    // The written figure carries the walk: posing it at two times differs.
    const ProbeRun a = run_probe({"--pose", utf8(dir / "rigged.glb"), "--joints", "--time", "0.3"});
    const ProbeRun b = run_probe({"--pose", utf8(dir / "rigged.glb"), "--joints", "--time", "1.3"});
    ASSERT_EQ(a.exit_code, 0u) << a.err;
    EXPECT_NE(lines_starting(a.out, "j "), lines_starting(b.out, "j "));
}

// Writes two rigged files from one figure, one in its rest pose and one with the clip's pose at
// second 1.0 baked into the mesh, and compares them.
TEST(ProbeAutorig, ABakedPoseIsFittedAndRendersAsTheFigureInThatPose) {
    NEED_SAMPLE(man, kDraco, kMan);
    tw_test::TempDir dir;
    const std::string rest = utf8(dir / "rest.glb"), walking = utf8(dir / "walking.glb");
    const ProbeRun a = run_probe({"--autorig", man, "--fit-only", "--out", rest});
    // In mid-stride the plain biped fit refuses; the rigger's retries fit it.
    const ProbeRun b = run_probe({"--autorig", man, "--pose-clip", "0", "--pose-time", "1.0", "--out", walking});
    ASSERT_EQ(a.exit_code, 0u) << a.out << a.err;
    ASSERT_EQ(b.exit_code, 0u) << b.out << b.err;
    // The mesh itself moved: the written vertices differ.
    const ProbeRun va = run_probe({"--rig", rest, "--bounds"}), vb = run_probe({"--rig", walking, "--bounds"});
    // The bounds are compared as printed text. Each list must hold exactly one line first, since
    // the comparison reads element 0 of both.
    const std::vector<std::string> ba = lines_starting(va.out, "  bounds "), bb = lines_starting(vb.out, "  bounds ");
    ASSERT_EQ(ba.size(), 1u) << va.out;
    ASSERT_EQ(bb.size(), 1u) << vb.out;
    EXPECT_NE(ba[0], bb[0]);
    // And the thumbnail path draws it.
    const ProbeRun t = run_probe({walking, utf8(dir / "walking.png"), "--size", "64"});
    ASSERT_EQ(t.exit_code, 0u) << t.err;
    // read_png gives width 0 for a picture it cannot decode, so this covers both that the
    // thumbnail is a readable RGBA PNG and that --size was followed.
    EXPECT_EQ(probe_test::read_png(dir / "walking.png").width, 64u);
}

// Sets the fitted skeleton against the one in the file and limits how far each matched joint may
// lie from its counterpart.
TEST(ProbeRigCompare, CesiumManJointsAsPercentOfHeight) {
    NEED_SAMPLE(man, kDraco, kMan);
    const ProbeRun r = run_probe({"--rig-compare", man, "--parts"});
    ASSERT_EQ(r.exit_code, 0u) << r.out << r.err;
    EXPECT_NE(r.out.find("  shells "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  method "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("CesiumMan.glb\n  confidence "), std::string::npos) << r.out;
    // The unnamed joints matched by the skeleton's shape, each within 5% of
    // the height of the artist's ("J name percent file-xyz ours-xyz").
    const std::vector<std::string> joints = lines_starting(r.out, "  J ");
    // The count is fixed as well, because the loop below would be content with any smaller number
    // of matches, even none.
    EXPECT_EQ(joints.size(), 15u) << r.out;
    for (const std::string& line : joints) {
        char name[32] = {};
        double percent = 100;
        // %31s leaves room for the terminating null in the 32 characters of name. The result 2
        // makes sure that percent was really read before it is compared.
        ASSERT_EQ(std::sscanf(line.c_str(), "  J %31s %lf", name, &percent), 2) << line;
        EXPECT_LE(percent, 5.0) << line;
    }
    EXPECT_EQ(lines_starting(r.out, "    joint ").size(), 3u) << r.out;
    // An option in the clip source's place is no clip source.
    EXPECT_EQ(r.out.find("  driven by the same clip"), std::string::npos) << r.out;
}

// Both rigs driven by one walk (CesiumMan's own, taken from the file as a
// second model): the skinned meshes stay close, a few percent of the
// height; a clip source without a skeleton is refused after the joint
// report.
TEST(ProbeRigCompare, OneWalkDrivesTheFilesRigAndOurs) {
    NEED_SAMPLE(man, kDraco, kMan);
    // The second path is the clip source, here the same file. The variable is not const because
    // the refusal further down reuses it.
    ProbeRun r = run_probe({"--rig-compare", man, man});
    ASSERT_EQ(r.exit_code, 0u) << r.out << r.err;
    // The prefix ends with "mean ", so only the summary line counts; exactly one is required
    // before its numbers are taken apart.
    const std::vector<std::string> driven =
        lines_starting(r.out, "  driven by the same clip, vertex offset from the file's rig: mean ");
    ASSERT_EQ(driven.size(), 1u) << r.out;
    double mean = 0, p95 = 0, max = 0;
    ASSERT_EQ(std::sscanf(driven[0].c_str(),
                          "  driven by the same clip, vertex offset from the file's rig: mean %lf%%  p95 %lf%%  max %lf%%",
                          &mean, &p95, &max),
              3)
        << driven[0];
    // An offset of exactly 0 would mean that the file's rig had been compared with itself and not
    // with the fitted one.
    EXPECT_GT(mean, 0.0);
    // mean, p95 and max have to rise in this order, which would show two columns printed in each
    // other's place.
    EXPECT_LE(mean, p95);
    EXPECT_LE(p95, max);
    EXPECT_LT(mean, 10.0) << driven[0];  // 2.52 when this was written
    EXPECT_NE(r.out.find("CesiumMan.glb\n  confidence "), std::string::npos) << r.out;

    // The tetrahedron loads but has no skeleton to take a clip from, so the failure comes late:
    // the joint report is there, and the refusal is the last line after it.
    r = run_probe({"--rig-compare", man, tetra()});
    EXPECT_EQ(r.exit_code, 1u) << r.out << r.err;
    EXPECT_NE(r.out.find("CesiumMan.glb\n  confidence "), std::string::npos) << r.out;
    const std::string last = "  retarget failed\n";
    // The length is tested first: on a shorter output the subtraction would wrap round and compare
    // would throw.
    EXPECT_TRUE(r.out.size() >= last.size() && r.out.compare(r.out.size() - last.size(), last.size(), last) == 0)
        << r.out;
}

// First compares computed weights with the artist's on CesiumMan, then scores a whole folder of
// FBX samples. The two parts use different samples, so the first is checked even where the second
// has to be skipped.
TEST(ProbeWeights, CompareAndScoreRealFigures) {
    NEED_SAMPLE(man, kDraco, kMan);
    const ProbeRun r = run_probe({"--weights-compare", man, "--smooth=8"});
    ASSERT_EQ(r.exit_code, 0u) << r.out << r.err;
    EXPECT_EQ(r.out.rfind(man + "\n  weights L1 ", 0), 0u) << r.out;
    // CesiumMan's bones have no names: no region of the mesh can be told.
    const std::vector<std::string> regions = lines_starting(r.out, "  regions L1: all ");
    // The line must be there even though no region can be named; the reason is then looked for
    // inside it.
    ASSERT_EQ(regions.size(), 1u) << r.out;
    EXPECT_NE(regions[0].find("  no region could be matched (no bone has a standard name)"), std::string::npos)
        << regions[0];
    EXPECT_EQ(lines_starting(r.out, "  bent 90: surface apart mean ").size(), 1u) << r.out;

    const std::filesystem::path fbx = tw_test::sample_folder("samples-assimp-fbx", "fetch-model-samples.sh");
    if (fbx.empty()) GTEST_SKIP() << "assimp's FBX samples are not in the sample cache";
    const ProbeRun s = run_probe({"--weights-score", utf8(fbx), "--apose=10"});
    EXPECT_EQ(s.exit_code, 0u) << s.out << s.err;
    const std::vector<std::string> mean = lines_starting(s.out, "MEAN over ");
    ASSERT_EQ(mean.size(), 1u) << s.out;
    // Cuts off as many characters from the end as the MEAN line and its line break have, and so
    // proves that nothing is printed after the summary.
    EXPECT_EQ(s.out.substr(s.out.size() - mean[0].size() - 1), mean[0] + "\n");
    EXPECT_NE(s.out.find("huesitos.fbx"), std::string::npos) << s.out;
}

// Tells which entries of a folder --weights-score takes up, using folders built here: an empty
// one, one with misleading names, and one that does not exist.
TEST(ProbeWeights, ScoreListsOnlyRegularFbxFilesOfTheFolder) {
    tw_test::TempDir dir;
    const ProbeRun empty = run_probe({"--weights-score", utf8(dir.path())});
    EXPECT_EQ(empty.exit_code, 1u);
    // With no file to average, the means are printed as 0.0000 and not as the result of a division
    // by zero; the exit code 1 tells this apart from a perfect score.
    EXPECT_EQ(empty.out,
              "MEAN over 0 files (0 failed): all 0.0000  shoulder 0.0000  armpit 0.0000  groin 0.0000  hands 0.0000\n");
    // A folder named like a model, a longer extension, an unrigged model
    // (loaded and skipped) and a file that does not decode.
    std::filesystem::create_directory(dir / "sub.fbx");
    std::ofstream(dir / "a.fbx.txt") << "x";
    // The upper-case extension matters too: the name should be picked up like .fbx. The model has
    // no rig, so it counts neither among the scored files nor among the failed ones.
    std::filesystem::copy_file(tw_test::testdata("meshes/asym_tetra.obj"), dir / "tetra.FBX");
    const ProbeRun r = run_probe({"--weights-score", utf8(dir.path())});
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_EQ(r.out.rfind("MEAN over 0 files (0 failed)", 0), 0u) << r.out;
    // Entries passed over because of their kind or extension leave no trace on standard error, so
    // a message there concerns a file that was really tried.
    EXPECT_EQ(r.err.find("sub.fbx"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("a.fbx.txt"), std::string::npos) << r.err;
    // A folder that does not exist is told apart from an empty one by a message under the mode's
    // name on standard error.
    const ProbeRun missing = run_probe({"--weights-score", utf8(dir / "nowhere")});
    EXPECT_NE(missing.exit_code, 0u);
    EXPECT_EQ(missing.err.rfind("--weights-score: ", 0), 0u) << missing.err;
}
