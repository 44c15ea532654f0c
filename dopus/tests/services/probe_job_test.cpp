// The light probe's key, cache and job against a fake renderer: names, the
// cache's hit and its refusals, the job's states and a cancel that reaches
// the render while it works.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scoped_variables.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/viewer/probe_job.h"
#include "test_support.h"

using namespace tarnwick;
using namespace tarnwick::dopus;
namespace fs = std::filesystem;

namespace {

// APPDATA pointed at a fresh folder (or unset) for the test, put back after.
class UserFolder {
public:
    explicit UserFolder(bool present = true) {
        variables_.set(L"APPDATA", present ? (temp_ / "roaming").c_str() : nullptr);
    }
    fs::path probes() const { return temp_ / "roaming" / "Tarnwick" / "probes"; }
    fs::path map(const fs::path& name, const std::vector<uint8_t>& bytes = {'m', 'a', 'p'}) const {
        const fs::path p = temp_ / "maps" / name;
        fs::create_directories(p.parent_path());
        tw_test::write_all(p, bytes);
        return p;
    }

private:
    tw_test::TempDir temp_;
    tw_test::ScopedVariables variables_;
};

// A picture with a gradient in each channel, so a round trip shows.
std::vector<uint8_t> gradient(uint32_t w, uint32_t h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y), p[3] = 255;
        }
    return px;
}

// A renderer that counts its calls and gives the gradient of the asked size
// (or of `wrong_width` when set).
struct FakeRenderer {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    uint32_t wrong_width = 0;
    ProbeRenderer make() const {
        auto counted = calls;
        const uint32_t wrong = wrong_width;
        return [counted, wrong](const ProbeRenderCall& call) {
            ++*counted;
            EXPECT_EQ(call.settings->env_id, 3u);
            EXPECT_EQ(call.settings->env_intensity, 1.0f);
            EXPECT_EQ(call.settings->key_light_intensity, 0.0f);
            return gradient(wrong ? wrong : call.width, call.height);
        };
    }
};

bool wait_done(const ProbeJob& job) {
    for (int i = 0; i < 3000 && !job.done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return job.done();
}

std::vector<uint8_t> run_job(const ProbeKey& key, const ProbeRenderer& renderer, int32_t& source) {
    ProbeJob job;
    job.renderer = renderer;
    EXPECT_TRUE(job.start(key));
    EXPECT_TRUE(wait_done(job));
    source = job.source();
    return job.take();
}

}  // namespace

TEST(ProbeKeys, UsableKeysAndCacheNames) {
    UserFolder user;
    const fs::path map = user.map("studio.hdr");
    // Two names that differ only in letters outside the ANSI code page
    // (which a narrow path would turn into the same "?").
    const fs::path omega_map = user.map(L"\u03a9mega.hdr");
    const fs::path sigma_map = user.map(L"\u03a3mega.hdr");

    struct Case {
        const char* what;
        std::wstring path;
        int32_t env_id;
        bool usable;
    } cases[] = {
        {"a map the renderer names", map.wstring(), 3, true},
        {"no path", L"", 3, false},
        {"an id of 0", map.wstring(), 0, false},
        {"a file that is not there", (map.parent_path() / "gone.hdr").wstring(), 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProbeKey key = make_probe_key(c.path, c.env_id, 5);
        EXPECT_EQ(key.usable(), c.usable);
        EXPECT_EQ(key.raster_effects, 5);
        EXPECT_EQ(key.width, 456);
        EXPECT_EQ(key.height, 190);
        if (!c.usable) {
            EXPECT_TRUE(key.path.empty());
            EXPECT_TRUE(probe_cache_path(key).empty());
            ProbeJob job;
            EXPECT_FALSE(job.start(key));
            EXPECT_TRUE(job.idle());
        } else {
            EXPECT_EQ(key.file_size, 3u);
            EXPECT_NE(key.write_time, 0u);
        }
    }

    const ProbeKey key = make_probe_key(map.wstring(), 3, 0);
    const std::wstring name = probe_cache_path(key);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(fs::path(name).parent_path(), user.probes());
    const std::wstring file = fs::path(name).filename().wstring();
    ASSERT_EQ(file.size(), 20u);
    EXPECT_EQ(file.substr(16), L".png");
    EXPECT_EQ(file.find_first_not_of(L"0123456789abcdef"), 16u);

    // The id takes no part; every other field does.
    ProbeKey renamed = key;
    renamed.env_id = 7;
    EXPECT_EQ(probe_cache_path(renamed), name);
    ProbeKey touched = key, effects = key, wider = key;
    touched.write_time += 1;
    effects.raster_effects = 1;
    wider.width = 457;
    for (const ProbeKey* k : {&touched, &effects, &wider}) EXPECT_NE(probe_cache_path(*k), name);

    const ProbeKey omega = make_probe_key(omega_map.wstring(), 3, 0);
    const ProbeKey sigma = make_probe_key(sigma_map.wstring(), 3, 0);
    ASSERT_TRUE(omega.usable());
    ASSERT_TRUE(sigma.usable());
    EXPECT_EQ(omega.path, omega_map.wstring());
    EXPECT_NE(probe_cache_path(omega), probe_cache_path(sigma));
}

TEST(ProbeCache, RendersOnceThenReadsTheCacheAndRefusesBadFiles) {
    UserFolder user;
    const ProbeKey key = make_probe_key(user.map("studio.hdr").wstring(), 3, 0);
    ASSERT_TRUE(key.usable());
    FakeRenderer fake;
    int32_t source = -1;

    const std::vector<uint8_t> first = run_job(key, fake.make(), source);
    EXPECT_EQ(source, ProbeJob::Render);
    EXPECT_EQ(*fake.calls, 1);
    EXPECT_EQ(first, gradient(456, 190));
    const fs::path cached = probe_cache_path(key);
    ASSERT_TRUE(fs::is_regular_file(cached));
    // Nothing is left beside it from the write.
    EXPECT_EQ(std::distance(fs::directory_iterator(user.probes()), fs::directory_iterator()), 1);

    const std::vector<uint8_t> second = run_job(key, fake.make(), source);
    EXPECT_EQ(source, ProbeJob::Cache);
    EXPECT_EQ(*fake.calls, 1);
    EXPECT_EQ(second, first);

    // A cache file that is not a picture of the key's size, or is larger
    // than such a picture can be, is rendered again and replaced.
    // The oversize file is a valid PNG of the right size, padded at its end.
    std::vector<uint8_t> padded = encode_png(gradient(456, 190), 456, 190, png_alpha_opaque);
    padded.resize(probe_png_size_limit(456, 190) + 1, 0);
    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"457 x 190", encode_png(gradient(457, 190), 457, 190, png_alpha_opaque)},
        {"not a picture", std::vector<uint8_t>(100, 'x')},
        {"empty", {}},
        {"past the size limit", padded},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        tw_test::write_all(cached, b.bytes);
        EXPECT_TRUE(load_cached_probe(key).empty());
        const int before = *fake.calls;
        EXPECT_EQ(run_job(key, fake.make(), source), first);
        EXPECT_EQ(source, ProbeJob::Render);
        EXPECT_EQ(*fake.calls, before + 1);
        EXPECT_EQ(load_cached_probe(key), first);
    }

    // The same padded picture at exactly the limit is read.
    padded.resize(probe_png_size_limit(456, 190));
    tw_test::write_all(cached, padded);
    EXPECT_EQ(load_cached_probe(key), first);

    // A render of another size gives nothing and caches nothing.
    fs::remove(cached);
    FakeRenderer wrong;
    wrong.wrong_width = 455;
    EXPECT_TRUE(run_job(key, wrong.make(), source).empty());
    EXPECT_EQ(source, ProbeJob::None);
    EXPECT_FALSE(fs::exists(cached));
}

TEST(ProbeCache, WithoutTheEnvironmentsFolderTheProbeIsStillRendered) {
    tw_test::TempDir maps;
    tw_test::write_all(maps / "map.hdr", {'m'});
    UserFolder user(false);
    const ProbeKey key = make_probe_key((maps / "map.hdr").wstring(), 3, 0);
    ASSERT_TRUE(key.usable());
    EXPECT_TRUE(probes_folder().empty());
    EXPECT_TRUE(probe_cache_path(key).empty());
    FakeRenderer fake;
    int32_t source = -1;
    EXPECT_EQ(run_job(key, fake.make(), source), gradient(456, 190));
    EXPECT_EQ(source, ProbeJob::Render);
    EXPECT_EQ(run_job(key, fake.make(), source), gradient(456, 190));
    EXPECT_EQ(*fake.calls, 2);
}

TEST(ProbeJobs, AFinishedJobHoldsItsStateAndATakenRunningJobCancelsItsRender) {
    UserFolder user;
    const ProbeKey key = make_probe_key(user.map("studio.hdr").wstring(), 3, 0);

    // The render waits until its cancel callback says stop, as the helper's
    // transport polls it.
    auto entered = std::make_shared<std::atomic<bool>>(false);
    auto saw_cancel = std::make_shared<std::atomic<bool>>(false);
    ProbeJob job;
    job.renderer = [entered, saw_cancel](const ProbeRenderCall& call) {
        entered->store(true);
        for (int i = 0; i < 3000; ++i) {
            if (call.cancel(call.user)) {
                saw_cancel->store(true);
                return std::vector<uint8_t>();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return gradient(call.width, call.height);
    };
    ASSERT_TRUE(job.start(key));
    EXPECT_FALSE(job.start(key));  // running
    for (int i = 0; i < 3000 && !entered->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(entered->load());
    std::shared_ptr<ProbeJob::State> worker_state = job.state;
    EXPECT_TRUE(job.take().empty());
    EXPECT_TRUE(job.idle());
    for (int i = 0; i < 3000 && !worker_state->done.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(saw_cancel->load());
    EXPECT_TRUE(worker_state->done.load());
    EXPECT_TRUE(worker_state->pixels.empty());
    EXPECT_FALSE(fs::exists(probe_cache_path(key)));

    // A finished job that was not taken refuses a start; taking it gives the
    // pixels and leaves it idle.
    FakeRenderer fake;
    job.renderer = fake.make();
    ASSERT_TRUE(job.start(key));
    ASSERT_TRUE(wait_done(job));
    EXPECT_FALSE(job.start(key));
    EXPECT_EQ(job.take().size(), size_t(456) * 190 * 4);
    EXPECT_TRUE(job.idle());
    EXPECT_TRUE(job.take().empty());

    // A renderer that throws leaves empty pixels and a finished job.
    job.renderer = [](const ProbeRenderCall&) -> std::vector<uint8_t> { throw std::runtime_error("boom"); };
    fs::remove(probe_cache_path(key));
    ASSERT_TRUE(job.start(key));
    ASSERT_TRUE(wait_done(job));
    EXPECT_TRUE(job.take().empty());
}

TEST(ProbePictures, LinearToBytesAndTheScene) {
    const std::vector<uint8_t> px = probe_pixels_from_linear({0.5f, 2.0f, -1.0f, 0.2f, 0.0f, 1.0f, 0.0031308f, 0.0f});
    ASSERT_EQ(px.size(), 8u);
    // B, G, R, A.
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[2], 188);
    EXPECT_EQ(px[3], 255);
    EXPECT_EQ(px[4], 10);  // 0.0031308 x 12.92 x 255 = 10.3
    EXPECT_EQ(px[5], 255);
    EXPECT_EQ(px[6], 0);
    EXPECT_EQ(px[7], 255);

    const Scene& scene = probe_scene();
    EXPECT_EQ(&scene, &probe_scene());
    ASSERT_EQ(scene.positions.size(), 3u * 4753);
    EXPECT_EQ(scene.indices.size(), 3u * 9216 * 3);
    ASSERT_EQ(scene.triangle_materials.size(), 3u * 9216);
    EXPECT_EQ(scene.triangle_materials[0], 0u);
    EXPECT_EQ(scene.triangle_materials[9216 * 2], 2u);
    ASSERT_EQ(scene.materials.size(), 3u);
    EXPECT_EQ(scene.materials[1].base_color_r, 0.18f);
    // Chrome on the left, matte on the right, each of radius 1 about y = 1.
    EXPECT_NEAR(scene.bounds.min_x, -3.5f, 1e-5f);
    EXPECT_NEAR(scene.bounds.max_x, 3.5f, 1e-5f);
    EXPECT_NEAR(scene.bounds.min_y, 0.0f, 1e-5f);
    EXPECT_NEAR(scene.bounds.max_y, 2.0f, 1e-5f);
    ASSERT_EQ(scene.nodes.size(), 1u);
    EXPECT_EQ(scene.nodes[0].name, "probes");
}
