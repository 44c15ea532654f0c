// portfolio_client --send KEY MODEL: the portfolio card's road without the
// window. Saves KEY as the card does (protected under %APPDATA%\Tarnwick),
// loads it back, makes the piece of MODEL (its GLB, a report, a head and a
// small PNG) and uploads it through PortfolioJob to the service that
// TARNWICK_PORTFOLIO_HOST names; prints "code C status S used U allowance A".
// Exit 0 when the job reported, 1 on a failure before it, 2 for usage.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/export/model_writers.h"
#include "tarnwick/import/mesh_registry.h"
#include "test_support.h"
#include "viewer_window/sending/portfolio_job.h"
#include "viewer_window/sending/portfolio_key.h"
#include "viewer_window/sending/portfolio_piece.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

int wmain(int argc, wchar_t** argv) {
    if (argc != 4 || std::wstring(argv[1]) != L"--send") {
        std::fputs("usage: portfolio_client --send KEY MODEL\n", stderr);
        return 2;
    }
    if (!save_portfolio_key(narrow(argv[2]))) {
        std::puts("Key refused");
        return 1;
    }
    const std::filesystem::path model(argv[3]);
    std::atomic<bool> done{false};
    PortfolioJob job;
    const bool started = job.start(load_portfolio_key(), [model] {
        const std::vector<uint8_t> bytes = tw_test::read_all(model);
        MeshDecodeOptions options;
        options.skip_texture_maps = true;
        const std::string extension = model.extension().string();
        options.extension = extension;
        Result<Scene> scene = mesh_decoders().decode(bytes, model.parent_path().string(), nullptr, nullptr, options);
        if (!scene.ok()) throw std::runtime_error("the model does not decode");
        ModelWriteResult glb = write_glb(scene.value(), ModelWriteOptions{});
        if (glb.bytes.empty()) throw std::runtime_error(glb.error);
        PortfolioPiece piece;
        piece.model = std::move(glb.bytes);
        piece.file_name = narrow(model.stem().wstring()) + ".glb";
        piece.report = "{\"triangles\":" + std::to_string(glb.triangles) + "}";
        piece.metadata = portfolio_head_json(narrow(model.stem().wstring()), "", "studio", "");
        const std::vector<uint8_t> grey(16 * 16 * 4, 128);
        piece.picture = encode_png(grey, 16, 16, 0);
        return piece;
    }, [&done] { done = true; });
    if (!started) {
        std::puts("the job did not start");
        return 1;
    }
    for (int i = 0; i < 6000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!done) {
        std::puts("the job did not end");
        return 1;
    }
    const PortfolioResult r = job.take();
    std::printf("code %d status %d used %lld allowance %lld\n", int(r.code), int(r.status), (long long)r.used,
                (long long)r.allowance);
    std::wprintf(L"%ls\n", portfolio_status_text(r.code, uint64_t(r.used), uint64_t(r.allowance), r.status).c_str());
    return 0;
}
