// The level-of-detail store: one background build at a time, entries newest
// first, trimmed to four files, the live scene's textures left in place.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "tarnwick/viewer/lod_store.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// A bumpy 64 x 64 grid: a few levels, built in well under a second.
Scene hills() {
    Scene s;
    const int n = 64;
    std::vector<Vec3> p;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const float fx = float(x) / n, fy = float(y) / n;
            p.push_back({fx, fy, 0.1f * std::sin(7 * fx) * std::cos(5 * fy)});
        }
    std::vector<uint32_t> idx;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint32_t a = uint32_t(y * (n + 1) + x), b = a + 1, c = a + n + 1, d = c + 1;
            idx.insert(idx.end(), {a, b, d, a, d, c});
        }
    s.positions = p;
    s.indices = idx;
    s.triangle_materials = std::vector<uint32_t>(idx.size() / 3, 0);
    s.materials.resize(1);
    s.bounds = {0, 0, -0.1f, 1, 1, 0.1f};
    s.textures.resize(1);
    s.textures[0].name = "albedo";
    return s;
}

std::shared_ptr<lod::Chain> wait_for(LodStore& store, const std::wstring& path) {
    for (int i = 0; i < 600; ++i) {
        if (auto chain = store.find_chain(path)) return chain;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

}  // namespace

TEST(LodStore, BuildsOneChainAtATimeAndKeepsFourFiles) {
    LodStore store;
    Scene scene = hills();
    EXPECT_EQ(store.request_chain(L"", scene), nullptr);
    EXPECT_EQ(store.request_chain(L"C:\\models\\a.glb", scene), nullptr) << "the build starts";
    ASSERT_EQ(scene.textures.size(), 1u) << "the live scene keeps its textures";
    EXPECT_EQ(scene.textures[0].name, "albedo");
    // Another file while one builds is refused and not remembered (unless
    // the build already ended).
    const bool refused = store.request_chain(L"C:\\models\\b.glb", scene) == nullptr;
    const std::shared_ptr<lod::Chain> a = wait_for(store, L"C:\\models\\a.glb");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->levels.empty());
    EXPECT_TRUE(a->levels.front().scene.textures.empty()) << "levels are built without textures";
    EXPECT_EQ(store.request_chain(L"C:\\models\\a.glb", scene), a);
    EXPECT_EQ(store.find_chain(L"c:\\models\\a.glb"), nullptr) << "paths compare exactly";
    (void)refused;

    // Five more files, one after another: the store keeps the newest four.
    for (const wchar_t* name : {L"b", L"c", L"d", L"e", L"f"}) {
        const std::wstring path = std::wstring(L"C:\\models\\") + name + L".glb";
        // Ask until the request is taken (a build of another file may run).
        for (int i = 0; i < 600 && !store.find_chain(path); ++i) {
            store.request_chain(path, scene);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_NE(wait_for(store, path), nullptr) << name;
    }
    EXPECT_EQ(store.built_count(), 4u);
    EXPECT_EQ(store.find_chain(L"C:\\models\\a.glb"), nullptr) << "the oldest went";
    EXPECT_NE(store.find_chain(L"C:\\models\\f.glb"), nullptr);
    EXPECT_GT(LodStore::chain_bytes(*store.find_chain(L"C:\\models\\f.glb")), 0u);

    // A build that shutdown stops ends without its chain, and nothing stays.
    Scene other = hills();
    store.request_chain(L"C:\\models\\g.glb", other);
    store.shutdown();
    EXPECT_EQ(store.built_count(), 0u);
    // The store serves again after it: the shell's library may stay loaded.
    EXPECT_EQ(store.request_chain(L"C:\\models\\h.glb", other), nullptr);
    EXPECT_NE(wait_for(store, L"C:\\models\\h.glb"), nullptr);
}
