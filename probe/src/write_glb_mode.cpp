// --write-glb OUT MODEL [MODEL...] [--at X,Y,Z] [--in-hand BONE]
// [--no-textures]: models placed relative to each other, merged into one
// scene and written as a binary glTF file, or a binary FBX file for ".fbx".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model_source.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/export/model_writers.h"
#include "tarnwick/import/scene_merge.h"
#include "tarnwick/platform/mapped_file.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick::probe {
namespace {

// Turns the words after --write-glb into parts, each pairing a decoded scene with a name and a
// placement, and writes them out as one file. The words are walked twice: model_paths picks out
// the models so that the output can be compared with them, then the main loop applies options and
// decodes models in the order given. Both walks have to split the words alike, or a model could be
// decoded that was not compared with the output. A placement option changes the part added last,
// and merging waits until the whole line is read. The exit code is 2 for a usage error, 1 for a
// refusal or failure and 0 once the file is written.
constexpr const char* usage_text =
    "usage: tarnwick_probe --write-glb <out.glb|out.fbx> <model> [<model>...]\n"
    "                      [--at X,Y,Z] [--in-hand BONE] [--no-textures]\n"
    "\n"
    "  --at        places the model named just before it, in world units.\n"
    "  --in-hand N carries it on bone N of the FIRST model, which is how a\n"
    "              sword goes in a hand. --at is then the offset in that\n"
    "              bone's own space rather than a world position.\n"
    "\n";

// The file name without folder and extension.
std::string stem_of(std::string_view path) {
    const size_t slash = path.find_last_of("\\/");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Cuts at the last dot, so "v1.sword.glb" gives "v1.sword". A dot in first place does not
    // count as an extension: ".glb" stays whole instead of becoming an empty name.
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

// The folder of the path as written; empty for a bare file name.
std::string folder_as_written(std::string_view path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// The words from argument 3 on that name models, by the same rules the
// placement options follow below (an option without a model before it or a
// value after it is a model path).
std::vector<const char*> model_paths(int argc, char** argv) {
    std::vector<const char*> paths;
    for (int i = 3; i < argc; ++i) {
        const bool placement = std::strcmp(argv[i], "--at") == 0 || std::strcmp(argv[i], "--in-hand") == 0;
        if (std::strcmp(argv[i], "--no-textures") == 0) continue;
        // The test on paths mirrors the one on parts in write_glb_mode. With "a.glb --at 1,2,3"
        // the value is skipped; with "--at 1,2,3 a.glb" nothing precedes the option, so all three
        // words count as paths.
        if (placement && i + 1 < argc && !paths.empty()) {
            ++i;
            continue;
        }
        paths.push_back(argv[i]);
    }
    return paths;
}

}  // namespace

int write_glb_mode(int argc, char** argv) {
    if (argc < 4) {
        std::fputs(usage_text, stderr);
        return 2;
    }
    const char* output = argv[2];
    // Writing over one of the models would destroy it: refused before any
    // model is read.
    for (const char* path : model_paths(argc, argv)) {
        const std::string refusal = check_not_input(path, output);
        if (!refusal.empty()) {
            std::fprintf(stderr, "%s\n", refusal.c_str());
            return 1;
        }
    }
    // The output format is chosen after the loop, so --no-textures is set in both option sets and
    // works from any position on the line.
    ModelWriteOptions glb, fbx;
    std::vector<Scene> scenes;
    std::vector<MergePart> parts;
    scenes.reserve(size_t(argc));
    for (int i = 3; i < argc; ++i) {
        const bool has_value = i + 1 < argc && !parts.empty();
        if (std::strcmp(argv[i], "--no-textures") == 0) {
            glb.textures = fbx.textures = false;
        } else if (std::strcmp(argv[i], "--at") == 0 && has_value) {
            float x = 0, y = 0, z = 0;
            // The value word is consumed whether or not it parses. "1,2" scans as two numbers and
            // leaves the placement as it was; the rotation is the identity quaternion and the
            // scale is one.
            if (std::sscanf(argv[++i], "%f,%f,%f", &x, &y, &z) == 3)
                parts.back().placement = mat4_from_trs({x, y, z}, {0, 0, 0, 1}, {1, 1, 1});
        } else if (std::strcmp(argv[i], "--in-hand") == 0 && has_value) {
            // Carrier 0 is the index of the first model in parts. This touches other fields than
            // --at does, so the two options can follow a model in either order.
            parts.back().carrier = 0;
            parts.back().carrier_bone = int32_t(std::strtol(argv[++i], nullptr, 10));
        } else {
            const char* path = argv[i];
            const std::wstring wide = widen(path);
            Result<platform::MappedFile> file = wide.empty()
                                                    ? Result<platform::MappedFile>::failure("not UTF-8")
                                                    : platform::MappedFile::open(wide.c_str());
            // The order of the tests matters: value() is read once ok() has held. A file of
            // exactly model_file_limit bytes still passes.
            if (!file.ok() || file.value().bytes().size() > model_file_limit) {
                std::fprintf(stderr, "cannot open %s\n", path);
                return 1;
            }
            Result<Scene> scene = decode_model(file.value().bytes(), folder_as_written(path), false, 0,
                                               path_extension(path));
            if (!scene.ok()) {
                std::fprintf(stderr, "cannot read %s: %s\n", path, std::string(scene.error()).c_str());
                return 1;
            }
            // scenes and parts grow by one element together, which lets the loop after this one
            // pair them by index.
            scenes.push_back(std::move(scene.value()));
            MergePart part;
            part.name = stem_of(path);
            parts.push_back(std::move(part));
        }
    }
    // Reached when the words hold options but no model, as in "out.glb --no-textures", which has
    // the four arguments the first check asks for.
    if (parts.empty()) {
        std::fputs("no models given\n", stderr);
        return 2;
    }
    // The pointers are taken once scenes has stopped growing. From here on scenes must not be
    // resized, because the merge and the listing below read through them.
    for (size_t k = 0; k < parts.size(); ++k) parts[k].scene = &scenes[k];

    Scene merged;
    if (parts.size() >= 2) {
        Result<Scene> m = merge_scenes(parts);
        if (!m.ok()) {
            std::fprintf(stderr, "cannot merge: %s\n", std::string(m.error()).c_str());
            return 1;
        }
        merged = std::move(m.value());
        std::printf("merged %zu models: %zu vertices, %zu triangles, %zu bones\n", parts.size(),
                    merged.positions.size(), merged.indices.size() / 3, merged.bones.size());
        for (const MergePart& p : parts)
            std::printf("  %-24s %6u tris  %3u bones%s\n", printable_text(p.name).c_str(),
                        unsigned(p.scene->indices.size() / 3), unsigned(p.scene->bones.size()),
                        p.carrier >= 0 ? "  carried" : "");
    } else {
        // One model: written as it is, its placement not applied.
        merged = scenes.front();
    }

    // Any extension other than ".fbx" gets the glTF writer, so an output named "a.obj" holds
    // binary glTF.
    const ModelWriteResult written =
        path_extension(output) == ".fbx" ? write_fbx(merged, fbx) : write_glb(merged, glb);
    if (!written.error.empty() || written.bytes.empty()) {
        std::fprintf(stderr, "cannot write: %s\n", written.error.c_str());
        return 1;
    }
    std::string why;
    if (!write_output_file(output, written.bytes, why)) {
        if (why.empty())
            std::fprintf(stderr, "cannot write %s\n", output);
        else
            std::fprintf(stderr, "cannot write %s: %s\n", output, why.c_str());
        return 1;
    }
    std::printf("wrote %s: %zu bytes, %zu triangles, %zu materials, %zu textures, %zu joints, %zu animation(s)\n",
                output, written.bytes.size(), size_t(written.triangles), size_t(written.materials),
                size_t(written.textures), size_t(written.joints), size_t(written.animations));
    return 0;
}

}  // namespace tarnwick::probe
