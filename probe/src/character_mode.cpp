// --character MODEL [--bones]: whether a model's skeleton can drive the
// viewer's character features, and on request its bone names.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model_source.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/rig/joint_matching.h"

namespace tarnwick::probe {

int character_mode(int argc, char** argv) {
    const char* path = argv[2];
    Scene scene;
    if (!load_model(path, scene, true, 0, 0, 0)) return 1;
    const std::vector<std::string> missing = missing_required_bones(scene);
    std::string verdict = "every required joint present";
    if (!missing.empty()) {
        verdict = "MISSING: ";
        for (size_t i = 0; i < missing.size(); ++i) verdict += (i ? ", " : "") + missing[i];
    }
    std::printf("%s\n  %zu bones\n  %s\n", path, scene.bones.size(), verdict.c_str());
    if (argc > 3 && std::strcmp(argv[3], "--bones") == 0)
        for (const Bone& b : scene.bones) std::printf("b %s\n", printable_text(b.name).c_str());
    return 0;
}

}  // namespace tarnwick::probe
