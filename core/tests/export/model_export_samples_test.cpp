// Round trips of real models (the Khronos samples of draco's testdata,
// assimp's FBX, OBJ and BVH samples; Debian source packages fetched by
// tools/fetch-model-samples.sh, skipped with a message when absent): each is
// imported, written as GLB and FBX, and read back through the tree's own
// importers, through npm's gltf-validator under node and through assimp's
// `assimp info`. With TW_EXPORT_OUT set, each model's files are left in that
// folder as STEM.glb and STEM.fbx.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "export_helpers.h"
#include "run_program.h"
#include "samples.h"
#include "tarnwick/export/model_writers.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"

using namespace tarnwick;
using namespace tw_export;

namespace {

// Each row of the table names its importer through this, so the choice never depends on a file's
// extension.
enum class Reader { gltf, fbx, obj, bvh };

// `stem` becomes the name of the written files and the key in the validator's report, so it must
// differ between rows: spider.fbx and spider.obj would both turn into spider.glb, hence spider_fbx
// and spider_obj.
struct Model {
    const char* folder;  // under the sample cache
    const char* file;
    const char* stem;
    Reader reader;
    bool skinned;       // must keep a skin with bones
    // An exact count, checked right after import: 0 demands that there is no clip. The two flags
    // around it are weaker, since false checks nothing.
    size_t clips;       // clips it must keep
    bool textured;      // must keep at least one embedded texture
};

const Model kModels[] = {
    {"samples-draco-testdata", "Box/glTF_Binary/Box.glb", "Box", Reader::gltf, false, 0, false},
    {"samples-draco-testdata", "Box/glTF_Binary/Box_Draco.glb", "Box_Draco", Reader::gltf, false, 0, false},
    {"samples-draco-testdata", "BoxMetaDraco/glTF/BoxMetaDraco.gltf", "BoxMetaDraco", Reader::gltf, false, 0, false},
    // Sheen and an occlusion-roughness-metallic map: material extensions in
    // the GLB, split roughness and metallic maps in the FBX.
    {"samples-draco-testdata", "KhronosSampleModels/SheenCloth/glTF/SheenCloth.gltf", "SheenCloth", Reader::gltf,
     false, 0, true},
    {"samples-draco-testdata", "CesiumMilkTruck/glTF/CesiumMilkTruck.gltf", "CesiumMilkTruck", Reader::gltf, false, 1, true},
    {"samples-draco-testdata", "CesiumMan/glTF_Binary/CesiumMan.glb", "CesiumMan", Reader::gltf, true, 1, true},
    {"samples-draco-testdata", "Fox/glTF/Fox.gltf", "Fox", Reader::gltf, true, 3, true},
    {"samples-assimp-fbx", "box.fbx", "box_fbx", Reader::fbx, false, 0, false},
    {"samples-assimp-fbx", "spider.fbx", "spider_fbx", Reader::fbx, false, 0, false},
    {"samples-assimp-fbx", "huesitos.fbx", "huesitos", Reader::fbx, true, 1, false},
    {"samples-assimp-fbx", "animation_with_skeleton.fbx", "animation_with_skeleton", Reader::fbx, true, 1, false},
    {"samples-assimp-obj", "spider.obj", "spider_obj", Reader::obj, false, 0, true},
    {"samples-assimp-obj", "box.obj", "box_obj", Reader::obj, false, 0, false},
    {"samples-assimp-bvh", "01_01.bvh", "01_01", Reader::bvh, false, 1, false},
};

// Makes a new decoder on each call and hands its ownership to the caller; load_models keeps it
// only for the one decode.
std::unique_ptr<MeshDecoder> decoder_of(Reader r) {
    switch (r) {
        case Reader::gltf: return make_gltf_decoder();
        case Reader::fbx: return make_fbx_decoder();
        case Reader::obj: return make_obj_decoder();
        case Reader::bvh: return make_bvh_decoder();
    }
    // Reached only by a value that is no enumerator, as each of the four returns above.
    return nullptr;
}

// `model` points into kModels, which lives as long as the program, so moving or copying a Loaded
// leaves the pointer valid.
struct Loaded {
    const Model* model;
    Scene scene;
};

// The models at hand, imported; empty (with the reason) when the samples are not.
std::vector<Loaded> load_models(std::string& missing) {
    std::vector<Loaded> out;
    for (const Model& m : kModels) {
        const std::filesystem::path dir = tw_test::sample_folder(m.folder, "fetch-model-samples.sh");
        // One absent folder also drops the models loaded before it, so a test sees the whole table
        // or is skipped; it never passes on part of it without notice.
        if (dir.empty()) {
            missing = std::string(m.folder) + " not found under ~/.cache/tarnwick/src (run tools/fetch-model-samples.sh)";
            return {};
        }
        const std::filesystem::path file = dir / m.file;
        const std::vector<uint8_t> bytes = tw_test::read_sample(file);
        // EXPECT and not ASSERT, here and below: ASSERT returns without a value and so does not
        // compile in a function that returns a vector. A model that fails is recorded as a
        // failure, left out, and the loop goes on.
        EXPECT_FALSE(bytes.empty()) << file;
        MeshBudget budget(true, 0);
        // In C++20 u8string() holds char8_t, which does not convert to std::string. Copying the
        // characters one by one keeps the folder's UTF-8 bytes whatever the platform's narrow
        // encoding is.
        const std::u8string folder = file.parent_path().u8string();
        Result<Scene> r = decoder_of(m.reader)->decode(bytes, std::string(folder.begin(), folder.end()), budget,
                                                       nullptr, nullptr);
        // GoogleTest evaluates the streamed message only when the check fails, so error() is not
        // called on a good result.
        EXPECT_TRUE(r.ok()) << m.file << ": " << r.error();
        if (r.ok()) out.push_back({&m, std::move(r.value())});
    }
    return out;
}

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave the helper and the test would run on. It also declares `missing` in the test's own scope,
// so it can be used once per scope.
#define TW_NEED_MODELS(var)                             \
    std::string missing;                                \
    const std::vector<Loaded> var = load_models(missing); \
    if (var.empty()) GTEST_SKIP() << missing

// The folder the files go to: TW_EXPORT_OUT, else a fresh temporary one.
std::filesystem::path out_folder(const char* test) {
    // A variable that is set but empty counts as unset. The folder it names is created but not
    // emptied, and the tests share it, so files of the same name are overwritten; the temporary
    // folder is one per test and starts empty.
    if (const char* env = std::getenv("TW_EXPORT_OUT"); env && *env) {
        std::filesystem::create_directories(env);
        return env;
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tarnwick-export-" + std::string(test));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The stream is closed by its destructor on return, so the bytes have left the buffer before a
// caller starts another program on the file. Binary mode keeps Windows from turning 0x0A into two
// bytes.
void save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as an empty string, with no error raised.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The longest side of the bounds, used to scale tolerances to the model: a 2 x 1 x 1 box gives 2
// and so a position tolerance of 2e-4. Flat zero, inverted or non-finite bounds, as a scene
// without triangles may have, give 1, so that a tolerance is never zero or NaN.
float extent(const Scene& s) {
    const Bounds& b = s.bounds;
    const float e = std::max({b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z});
    return std::isfinite(e) && e > 0 ? e : 1.0f;
}

// The scene's corners in the order the GLB holds them: one primitive per
// material in material order, the scene's order inside each.
std::vector<uint32_t> glb_corner_order(const Scene& s) {
    const size_t T = s.indices.size() / 3, M = s.materials.size();
    std::vector<uint32_t> order;
    // Without one material index per triangle, or without materials, there is a single primitive
    // and the order stays as it is.
    if (s.triangle_materials.size() != T || M == 0) {
        for (size_t i = 0; i < T * 3; ++i) order.push_back(uint32_t(i));
        return order;
    }
    // One pass over the triangles for each material. Triangle materials {1, 0, 1} give the corners
    // 3 4 5, 0 1 2, 6 7 8. An index past the last material is clamped to the last one, so each
    // triangle falls into exactly one pass and the result keeps T * 3 entries.
    for (size_t m = 0; m < M; ++m)
        for (size_t t = 0; t < T; ++t)
            if (std::min<size_t>(s.triangle_materials[t], M - 1) == m)
                for (int c = 0; c < 3; ++c) order.push_back(uint32_t(t * 3 + c));
    return order;
}

// The matrices are column-major, so the translation, here the joint's position, sits in elements
// 12 to 14.
Vec3 joint_at(const std::vector<Mat4>& world, size_t b) { return {world[b].m[12], world[b].m[13], world[b].m[14]}; }

float distance(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// What the two scenes must share after a write and a read.
void expect_same_scene(const Scene& s, const Scene& back, bool glb, const std::string& what) {
    const float tol = 1e-4f * extent(s);
    ASSERT_EQ(back.indices.size(), s.indices.size()) << what;
    // Triangles are expected back in the scene's own order from FBX, so only GLB needs the
    // reordering.
    const std::vector<uint32_t> order = glb ? glb_corner_order(s) : std::vector<uint32_t>();
    // Normals and UVs are compared only where both scenes hold one per vertex; otherwise the
    // corners are compared by position alone.
    const bool normals = s.normals.size() == s.positions.size() && back.normals.size() == back.positions.size();
    const bool uvs = s.uvs.size() == s.positions.size() && back.uvs.size() == back.positions.size();
    // Ends the loop after about five failures, so that a shifted order does not print a line for
    // every corner. The count is tested between corners, and one corner can add three, so it may
    // reach 7.
    size_t bad = 0;
    for (size_t i = 0; i < s.indices.size() && bad < 5; ++i) {
        // Corners are compared and not vertices, because an importer may merge, split or reorder
        // vertices: the index values may differ while the corners they lead to agree.
        const uint32_t a = s.indices[glb ? order[i] : i], b = back.indices[i];
        const Vec3 pa = s.positions[a], pb = back.positions[b];
        if (distance(pa, pb) > tol) {
            ADD_FAILURE() << what << ": corner " << i << " at " << pb.x << "," << pb.y << "," << pb.z << " not "
                          << pa.x << "," << pa.y << "," << pa.z;
            ++bad;
        }
        if (normals) {
            const Vec3 na = s.normals[a], nb = back.normals[b];
            const float la = std::sqrt(na.x * na.x + na.y * na.y + na.z * na.z);
            // The error is taken relative to the normal's length, and normals of length 0.5 or
            // less are passed over: a zero normal has no direction that a file could keep.
            if (la > 0.5f && distance(na, nb) > 1e-3f * la) {
                ADD_FAILURE() << what << ": normal of corner " << i;
                ++bad;
            }
        }
        if (uvs) {
            const Vec2 ua = s.uvs[a], ub = back.uvs[b];
            if (std::abs(ua.x - ub.x) > 1e-5f || std::abs(ua.y - ub.y) > 1e-5f) {
                ADD_FAILURE() << what << ": UV of corner " << i;
                ++bad;
            }
        }
    }
    // Materials: the scene's come first (an importer adds its default after them).
    if (!s.indices.empty()) {
        ASSERT_GE(back.materials.size(), s.materials.size()) << what;
        for (size_t m = 0; m < s.materials.size(); ++m) {
            const Material& a = s.materials[m];
            const Material& b = back.materials[m];
            const std::string where = what + ": material " + std::to_string(m);
            EXPECT_NEAR(a.base_color_r, b.base_color_r, 1e-5) << where;
            EXPECT_NEAR(a.base_color_g, b.base_color_g, 1e-5) << where;
            EXPECT_NEAR(a.base_color_b, b.base_color_b, 1e-5) << where;
            EXPECT_NEAR(a.base_color_a, b.base_color_a, 1e-5) << where;
            // Only the product counts, since a format may divide it otherwise: red 1 at strength 2
            // may come back as red 2 at strength 1.
            EXPECT_NEAR(a.emissive_r * a.emissive_strength, b.emissive_r * b.emissive_strength, 1e-4) << where;
            // The FBX path is expected to bring back no roughness below 0.05, so a factor of 0
            // must return as 0.05 there and as 0 from GLB.
            EXPECT_NEAR(glb ? a.roughness_factor : std::clamp(a.roughness_factor, 0.05f, 1.0f), b.roughness_factor,
                        1e-4)
                << where;
            // With a metallic-roughness texture the FBX writer multiplies the factor into the grey
            // map it makes, so the factor that comes back is no longer the scene's.
            if (glb || a.metallic_roughness_texture < 0) {
                EXPECT_NEAR(a.metallic_factor, b.metallic_factor, 1e-5) << where;
            }
            // The base colour texture comes back with the same bytes.
            std::vector<uint8_t> sa, sb;
            // The span may point into the scratch vector, so `sa` and `sb` are separate and both
            // live until the bytes are compared.
            const std::span<const uint8_t> ta =
                a.base_color_texture >= 0 ? writer_texture_bytes(s.textures[size_t(a.base_color_texture)], sa)
                                          : std::span<const uint8_t>();
            // No texture, or bytes of no recognised picture type: the writer cannot have embedded
            // them unchanged, so there is nothing to compare byte for byte.
            if (image_mime_type(ta).empty()) continue;
            ASSERT_GE(b.base_color_texture, 0) << where;
            const std::span<const uint8_t> tb = writer_texture_bytes(back.textures[size_t(b.base_color_texture)], sb);
            EXPECT_TRUE(std::equal(ta.begin(), ta.end(), tb.begin(), tb.end())) << where << ": texture bytes";
        }
    }
    // Bones by name (an importer may order them its own way), compared in
    // world space: bind positions and posed joints.
    ASSERT_EQ(back.bones.size(), s.bones.size()) << what;
    // emplace keeps the first of two equal names, so repeated names leave the map smaller than the
    // bone list. That is how the loop below notices them: bones a, a, b give 2 entries for 3
    // bones, and all are then matched by index.
    std::map<std::string, size_t> by_name;
    for (size_t b = 0; b < back.bones.size(); ++b) by_name.emplace(back.bones[b].name, b);
    std::vector<size_t> match(s.bones.size());
    for (size_t b = 0; b < s.bones.size(); ++b) {
        // The file holds the name as writer_name cleaned and cut it, so the lookup has to use that
        // form and not the scene's.
        auto it = by_name.find(writer_name(s.bones[b].name));
        match[b] = it != by_name.end() && by_name.size() == back.bones.size() ? it->second : b;
    }
    const bool skinned = s.skin.size() == s.positions.size() && !s.positions.empty();
    if (skinned)
        for (size_t b = 0; b < s.bones.size(); ++b) {
            // Inverting the inverse bind matrix gives the bone's place in the bind pose. Only the
            // position is compared, which leaves an importer free to carry a unit scale in the
            // matrix.
            const Mat4 wa = mat4_inverse(s.bones[b].inverse_bind), wb = mat4_inverse(back.bones[match[b]].inverse_bind);
            EXPECT_LE(distance(joint_at({wa}, 0), joint_at({wb}, 0)), tol) << what << ": bind of bone " << b;
        }
    ASSERT_EQ(back.clips.size(), s.clips.size()) << what;
    // Looser than the position tolerance, and never below 2e-3, so small models and scenes without
    // triangles still get a usable bound; an extent of 100 allows 0.2.
    const float joint_tol = 2e-3f * std::max(extent(s), 1.0f);
    for (size_t c = 0; c < s.clips.size(); ++c) {
        const AnimClip& ca = s.clips[c];
        const AnimClip& cb = back.clips[c];
        EXPECT_EQ(cb.frame_count, ca.frame_count) << what << ": clip " << c;
        const uint32_t F = std::min(ca.frame_count, cb.frame_count);
        // First, middle and last frame: 31 frames give 0, 15 and 30. The test of F keeps F - 1
        // from wrapping round to 4294967295 for an empty clip.
        for (uint32_t f : {0u, F / 2, F ? F - 1 : 0}) {
            std::vector<BonePose> pa, pb;
            std::vector<Mat4> wa, wb;
            pose_at_frame(s, ca, f, pa);
            pose_at_frame(back, cb, f, pb);
            // Each pose is in its own scene's bone order, so each is chained with its own bones;
            // match[] is applied only when the joints are compared.
            pose_world_matrices(s.bones, pa, wa);
            pose_world_matrices(back.bones, pb, wb);
            for (size_t b = 0; b < s.bones.size(); ++b)
                EXPECT_LE(distance(joint_at(wa, b), joint_at(wb, match[b])), joint_tol)
                    << what << ": clip " << c << " frame " << f << " bone " << b;
        }
    }
}

}  // namespace

TEST(ModelExport, RoundTripsThroughOurImporters) {
    TW_NEED_MODELS(models);
    const std::filesystem::path out = out_folder("roundtrip");
    for (const Loaded& l : models) {
        const Scene& s = l.scene;
        if (l.model->skinned) {
            EXPECT_FALSE(s.skin.empty()) << l.model->stem;
        }
        // The import is held to the table before anything is written: the later comparison only
        // shows that two scenes agree, and would not notice a clip or skin that the import had
        // already lost.
        EXPECT_EQ(s.clips.size(), l.model->clips) << l.model->stem;
        for (bool glb : {true, false}) {
            const std::string what = std::string(l.model->stem) + (glb ? ".glb" : ".fbx");
            const ModelWriteResult r = glb ? write_glb(s, {}) : write_fbx(s, {});
            ASSERT_TRUE(r.error.empty()) << what << ": " << r.error;
            save(out / what, r.bytes);
            EXPECT_EQ(r.triangles, s.indices.size() / 3) << what;
            EXPECT_EQ(r.joints, s.bones.size()) << what;
            EXPECT_EQ(r.animations, s.clips.size()) << what;
            if (l.model->textured) {
                EXPECT_GT(r.textures, 0u) << what;
            }
            Result<Scene> back = import_bytes(r.bytes, glb);
            ASSERT_TRUE(back.ok()) << what << ": " << back.error();
            expect_same_scene(s, *back, glb, what);
        }
    }
}

TEST(ModelExport, GlbFilesPassTheValidator) {
    TW_NEED_MODELS(models);
    tw_test::run_sample_script("fetch-gltf-validator.sh");
    const std::filesystem::path module = tw_test::sample_cache().parent_path() / "npm-gltf-validator";
    const char* testdata = std::getenv("TW_TESTDATA");
    // `testdata` is tested here because a path must not be built from a null pointer further down.
    if (!std::filesystem::exists(module / "node_modules" / "gltf-validator" / "package.json") || !testdata)
        GTEST_SKIP() << "npm's gltf-validator cannot be had (npm absent or the registry unreachable)";
    const std::filesystem::path out = out_folder("validator");
    // The script gets the module's folder, the report's path and then the GLB files, which are all
    // written first so that node starts only once.
    std::vector<std::string> args = {"node", (std::filesystem::path(testdata) / ".." / "tools" / "validate-glb.js").string(),
                                     module.string(), (out / "validation.json").string()};
    for (const Loaded& l : models) {
        const ModelWriteResult r = write_glb(l.scene, {});
        ASSERT_TRUE(r.error.empty()) << l.model->stem << ": " << r.error;
        save(out / (std::string(l.model->stem) + ".glb"), r.bytes);
        args.push_back((out / (std::string(l.model->stem) + ".glb")).string());
    }
    const int status = tw_test::run_program(args, tw_test::ProgramOutput::show);
    if (status == -1) GTEST_SKIP() << "node could not be started (not installed, or out of reach of a program under wine)";
    // The exit status only tells whether the script ran; what it found in each file is read from
    // the report.
    ASSERT_EQ(status, 0) << "the validator did not run";
    std::optional<JsonValue> report = parse_json(read_text(out / "validation.json"));
    ASSERT_TRUE(report.has_value());
    for (const Loaded& l : models) {
        const std::string name = std::string(l.model->stem) + ".glb";
        const JsonValue* entry = json_find_member(*report, name);
        ASSERT_NE(entry, nullptr) << name;
        std::string messages;
        if (const JsonValue* m = json_find_member(*entry, "messages"))
            for (const JsonValue& t : m->items) messages += "\n  " + t.text;
        // The default of -1 makes an entry without an "errors" number fail instead of passing as
        // 0. The messages only explain a failure.
        EXPECT_EQ(json_number_member(*entry, "errors", -1), 0) << name << messages;
    }
}

TEST(ModelExport, AssimpReadsTheWrittenCounts) {
    TW_NEED_MODELS(models);
    const std::filesystem::path out = out_folder("assimp");
    for (const Loaded& l : models) {
        const Scene& s = l.scene;
        for (bool glb : {true, false}) {
            const std::string what = std::string(l.model->stem) + (glb ? ".glb" : ".fbx");
            const ModelWriteResult r = glb ? write_glb(s, {}) : write_fbx(s, {});
            ASSERT_TRUE(r.error.empty()) << what;
            save(out / what, r.bytes);
            // assimp's glTF reader refuses a document without meshes ("No
            // materials remaining"): a motion-only GLB is checked by the
            // validator and our importer alone.
            if (glb && r.triangles == 0) continue;
            const std::filesystem::path info = out / (what + ".info.txt");
            // Status 77 tells an absent assimp from one that fails. "sh" fills $0, so the two
            // paths arrive as $1 and $2, quoted against spaces, and exec makes assimp's own status
            // the one returned.
            const int status = tw_test::run_program(
                {"bash", "-c", "command -v assimp >/dev/null || exit 77; exec assimp info \"$1\" > \"$2\" 2>&1", "sh",
                 (out / what).string(), info.string()});
            if (status == -1 || status == 77) GTEST_SKIP() << "assimp (Debian's assimp-utils) cannot be run from here (not installed, or under wine)";
            ASSERT_EQ(status, 0) << what << ":\n" << read_text(info);
            std::map<std::string, uint64_t> counts;
            std::istringstream lines(read_text(info));
            for (std::string line; std::getline(lines, line);) {
                const size_t colon = line.find(':');
                if (colon == std::string::npos) continue;
                const std::string value = line.substr(colon + 1);
                // Keeps only lines with a plain whole number after the first colon: "Faces: 12" is
                // stored as 12, while a value with a unit, a point or a word is passed over.
                if (value.find_first_not_of(" 0123456789") != std::string::npos) continue;
                counts[line.substr(0, colon)] = std::strtoull(value.c_str(), nullptr, 10);
            }
            // A name assimp did not print reads as 0 from the map, so a missing line fails here
            // unless 0 is expected.
            EXPECT_EQ(counts["Faces"], r.triangles) << what;
            EXPECT_EQ(counts["Animations"], r.animations) << what;
            // Embedded pictures reach a reader only through materials it
            // read, and those only through layer elements it matched.
            if (l.model->textured) {
                EXPECT_GT(counts["Textures (embed.)"], 0u) << what;
            }
            if (r.triangles && s.skin.size() == s.positions.size() && r.joints) {
                EXPECT_GT(counts["Bones"], 0u) << what;
            }
            // assimp lists bones per mesh, so a skeleton used by several meshes may be counted
            // once for each: 2 joints and 2 meshes allow up to 4. The lower limit of 1 keeps the
            // bound at the joint count when no mesh is reported.
            EXPECT_LE(counts["Bones"], r.joints * std::max<uint64_t>(counts["Meshes"], 1)) << what;
        }
    }
}
