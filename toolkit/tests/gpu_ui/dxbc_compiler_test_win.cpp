// Reference blobs made at test time by the system's HLSL compiler
// (d3dcompiler_47.dll; wine's compiles simple shaders): our checksum of
// each must be the one it wrote, and our container built from its chunks
// must be its bytes.
#include <gtest/gtest.h>

#include <windows.h>

#include <d3dcommon.h>

#include <cstring>
#include <string>
#include <vector>

#include "dxbc/container.h"
#include "tarnwick/base/com_ptr.h"

namespace {

using namespace tarnwick::gpu_ui;
using namespace tarnwick::gpu_ui::dxbc;

using Compile = HRESULT(WINAPI*)(const void*, SIZE_T, const char*, const void*, void*, const char*, const char*, UINT,
                                 UINT, ID3DBlob**, ID3DBlob**);

Compile compiler() {
    static const Compile f = [] {
        HMODULE m = LoadLibraryW(L"d3dcompiler_47.dll");
        return m ? reinterpret_cast<Compile>(reinterpret_cast<void*>(GetProcAddress(m, "D3DCompile"))) : nullptr;
    }();
    return f;
}

std::vector<uint8_t> compile(const std::string& source, const char* profile) {
    tarnwick::ComPtr<ID3DBlob> code, errors;
    const HRESULT hr = compiler()(source.data(), source.size(), nullptr, nullptr, nullptr, "main", profile, 0, 0,
                                  code.put(), errors.put());
    if (FAILED(hr) || !code) return {};
    const auto* p = static_cast<const uint8_t*>(code->GetBufferPointer());
    return std::vector<uint8_t>(p, p + code->GetBufferSize());
}

uint32_t word(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::vector<Chunk> chunks_of(const std::vector<uint8_t>& blob) {
    std::vector<Chunk> out;
    for (uint32_t i = 0; i < word(blob, 28); ++i) {
        const uint32_t at = word(blob, 32 + i * 4);
        Chunk c;
        std::memcpy(c.tag.data(), blob.data() + at, 4);
        c.data.assign(blob.begin() + at + 8, blob.begin() + at + 8 + word(blob, at + 4));
        out.push_back(std::move(c));
    }
    return out;
}

TEST(DxbcAgainstCompiler, ChecksumsOfBlobsOfEverySize) {
    if (!compiler()) GTEST_SKIP() << "no d3dcompiler_47.dll";
    // Programs growing by one instruction at a time end their checksummed
    // bytes at every position in the last 64-byte block over the run.
    bool short_tail = false, long_tail = false;
    for (int n = 0; n < 20; ++n) {
        std::string source = "float4 main(float4 p : SV_Position) : SV_Target { float4 c = p;";
        for (int i = 0; i < n; ++i) source += " c = c * " + std::to_string(i + 2) + ".25 + p.yxzw;";
        source += " return c; }";
        const auto blob = compile(source, "ps_5_0");
        ASSERT_GT(blob.size(), 32u) << source;
        const size_t tail = (blob.size() - 20) % 64;
        (tail >= 56 ? long_tail : short_tail) = true;
        const auto sum = dxbc_checksum(blob);
        for (int k = 0; k < 4; ++k) ASSERT_EQ(sum[size_t(k)], word(blob, 4 + size_t(k) * 4)) << n;
        EXPECT_EQ(build_container(chunks_of(blob)), blob) << n;
    }
    EXPECT_TRUE(short_tail);
    EXPECT_TRUE(long_tail);
}

}  // namespace
