// portfolio_client --send KEY MODEL: the portfolio card's road without the
// window. Saves KEY as the card does (protected under %APPDATA%\Tarnwick),
// loads it back, makes the piece of MODEL (its GLB, a report, a head and a
// small PNG) and uploads it through PortfolioJob to the service that
// TARNWICK_PORTFOLIO_HOST names; prints "code C status S used U allowance A".
// Exit 0 when the job reported, 1 on a failure before it, 2 for usage.
//
// portfolio_client --bench KEY MIB BODY_OUT: times upload_piece of a piece
// of MIB MiB (its metadata and picture left out) twice, prints "first:
// uploaded N bytes in T ms" and the same for the second, and writes the multipart body it sent to BODY_OUT so that
// another client can post the same bytes.
#include <windows.h>

#include <algorithm>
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
#include "viewer_window/sending/portfolio_key.h"
#include "viewer_window/sending/portfolio_piece.h"
#include "viewer_window/state/portfolio_job.h"
#include "viewer_window/state/portfolio_upload.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

int bench(const std::string& key, int mib, const std::filesystem::path& body_out) {
    PortfolioPiece piece;
    piece.model.resize(size_t(mib) << 20);
    for (size_t i = 0; i < piece.model.size(); ++i) piece.model[i] = uint8_t(i * 131 + (i >> 12));
    std::copy_n("glTF", 4, piece.model.begin());
    piece.file_name = "bench.glb";
    piece.report = "{\"bench\":1}";
    const std::vector<uint8_t> body = piece_multipart_body(kPortfolioBoundary, piece.report, piece.file_name, piece.model);
    tw_test::write_all(body_out, body);
    const std::atomic<bool> go{false};
    // Twice: the first upload also loads WinHTTP into the process.
    PortfolioResult r;
    for (const char* which : {"first", "second"}) {
        const auto started = std::chrono::steady_clock::now();
        r = upload_piece(key, piece, go);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        std::printf("code %d status %d\n%s: uploaded %zu bytes in %.1f ms\n", int(r.code), int(r.status), which,
                    body.size(), ms);
    }
    return r.code == portfolio_stored ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 5 && std::wstring(argv[1]) == L"--bench") return bench(narrow(argv[2]), _wtoi(argv[3]), argv[4]);
    if (argc != 4 || std::wstring(argv[1]) != L"--send") {
        std::fputs("usage: portfolio_client --send KEY MODEL | --bench KEY MIB BODY_OUT\n", stderr);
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
