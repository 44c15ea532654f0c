// The panel renderer: draws one PresentFrame into a render target with
// Direct3D 11, every op of the frame in one instanced draw (six vertices an
// op). Windows only; the op list it draws is built by ops.h. Runs on the
// presenter's worker thread (or a test's), with the device's immediate
// context.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tarnwick/base/com_ptr.h"
#include "tarnwick/gpu_ui/ops.h"

namespace tarnwick::gpu_ui {

struct UiDevice {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
};

// d3d11.dll's D3D11CreateDevice (looked up once per process): feature level
// 11_1 or 11_0, BGRA support; the hardware driver unless `software_only`,
// then WARP. False when neither gives a device.
bool create_ui_device(bool software_only, UiDevice& out);

// A BGRA texture of one level that the renderer can draw into.
inline D3D11_TEXTURE2D_DESC render_target_desc(uint32_t width, uint32_t height) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    return desc;
}

class PanelRenderer {
public:
    // The shaders and fixed states on `device`, and one small frame drawn
    // and finished on its immediate context, so that what the driver makes
    // on a first draw is made here; false on any failure of the former.
    bool create_pipeline(ID3D11Device* device);
    // False without a pipeline, for a frame of no size, or when a buffer
    // cannot be made or mapped. With a non-empty `area` only that part of
    // the target is drawn (the background first, then what meets it) and
    // the rest keeps what it held.
    bool render_frame(ID3D11DeviceContext* context, ID3D11RenderTargetView* target, const PresentFrame& frame,
                      const ui::Rect& area = {});

    // What the last frame drew (for the tests): its ops and draw calls.
    const OpList& ops() const { return list_; }
    uint32_t draw_calls() const { return draw_calls_; }
    int32_t glyph_layers() const { return glyph_layers_; }

private:
    struct AtlasTexture {
        ComPtr<ID3D11Texture2D> texture;
        ComPtr<ID3D11ShaderResourceView> view;
        int32_t layers = 0;
    };
    struct PictureTexture {
        ComPtr<ID3D11Texture2D> texture;
        ComPtr<ID3D11ShaderResourceView> view;
        int32_t width = 0, height = 0;
        int64_t serial = -1;
    };
    struct StructuredBuffer {
        ComPtr<ID3D11Buffer> buffer;
        ComPtr<ID3D11ShaderResourceView> view;
        uint32_t capacity = 0;
    };

    void prime();
    void sync_atlas_texture(ID3D11DeviceContext* context, PictureAtlas& atlas, AtlasTexture& texture,
                            DXGI_FORMAT format);
    void sync_glyph_pages(ID3D11DeviceContext* context, const std::vector<std::shared_ptr<const std::vector<uint8_t>>>& pages);
    void sync_picture(ID3D11DeviceContext* context, const FramePicture& picture, PictureTexture& texture);
    bool ensure_structured_buffer(StructuredBuffer& buffer, uint32_t needed, uint32_t stride);
    bool upload_buffer(ID3D11DeviceContext* context, StructuredBuffer& buffer, const void* data, size_t bytes);

    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11VertexShader> vertex_shader_;
    ComPtr<ID3D11PixelShader> pixel_shader_;
    ComPtr<ID3D11Buffer> target_;
    ComPtr<ID3D11BlendState> blend_;
    ComPtr<ID3D11RasterizerState> rasteriser_, scissored_;
    ComPtr<ID3D11SamplerState> sampler_;
    StructuredBuffer ops_buffer_, ramp_buffer_;
    ComPtr<ID3D11Texture2D> glyph_texture_;
    ComPtr<ID3D11ShaderResourceView> glyph_view_;
    int32_t glyph_layers_ = 0;
    std::vector<const std::vector<uint8_t>*> glyph_uploaded_;
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> glyph_held_;
    AtlasTexture mask_texture_, picture_texture_;
    PictureTexture pane_, overlay_;
    OpList list_;
    uint32_t draw_calls_ = 0;
};

// BGRA bytes of a 2-D texture, rows packed, read through a staging copy
// (screen grabs never show Direct3D output); empty when a step fails.
std::vector<uint8_t> read_back_texture(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture);
// The renderer's picture of a frame: drawn into an off-screen target of the
// frame's size and read back; empty when a step fails.
std::vector<uint8_t> render_off_screen(ID3D11Device* device, ID3D11DeviceContext* context, PanelRenderer& renderer,
                                       const PresentFrame& frame);

}  // namespace tarnwick::gpu_ui
