/*
 * Creates the Direct3D 11 device and turns a PresentFrame into a single instanced draw call.
 * render_frame has build_ops flatten the frame into a list of ops, brings the glyph, atlas and
 * picture textures up to date, uploads the ops and draws six vertices per op; the pixel shader
 * then picks the drawing code by op kind. Textures and buffers are kept between frames, so a frame
 * uploads just the pages, atlas areas and pictures that are new. create_pipeline has to succeed
 * before render_frame can be used. The off-screen helpers at the end draw through the same path
 * and read the pixels back.
 */
#include "tarnwick/gpu_ui/renderer.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "shaders.h"
#include "tarnwick/panel_text/panel_text.h"

namespace tarnwick::gpu_ui {

namespace {

using CreateDevice = HRESULT(WINAPI*)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT,
                                      UINT, ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**);

// The library is never unloaded, so the cached address stays valid. Two threads that race here
// store the same address, and a failed lookup is not remembered, so the next call tries again.
std::atomic<CreateDevice> g_create_device{nullptr};

CreateDevice create_device_function() {
    if (CreateDevice f = g_create_device.load()) return f;
    HMODULE module = LoadLibraryW(L"d3d11.dll");
    if (!module) return nullptr;
    auto f = reinterpret_cast<CreateDevice>(reinterpret_cast<void*>(GetProcAddress(module, "D3D11CreateDevice")));
    if (f) g_create_device.store(f);
    return f;
}

// Side of a glyph page in pixels. At four bytes a pixel one page takes 1024 x 1024 x 4 = 4,194,304
// bytes, the least that sync_glyph_pages accepts.
constexpr int32_t kGlyphPage = 1024;

// A view of every layer as an array, also for a texture of one layer (a
// view made without a description would be a plain 2-D one, which the
// shaders' array declarations do not read).
// A square texture array of `layers` pages that the pixel shader samples,
// with its view; false (both left empty) when either cannot be made.
bool make_array_texture(ID3D11Device* device, UINT side, UINT layers, DXGI_FORMAT format,
                        ComPtr<ID3D11Texture2D>& texture, ComPtr<ID3D11ShaderResourceView>& view) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = side;
    desc.MipLevels = 1;
    desc.ArraySize = layers;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    ComPtr<ID3D11Texture2D> made;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, made.put()))) return false;
    D3D11_SHADER_RESOURCE_VIEW_DESC view_desc{};
    view_desc.Format = format;
    view_desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
    view_desc.Texture2DArray.MostDetailedMip = 0;
    view_desc.Texture2DArray.MipLevels = 1;
    view_desc.Texture2DArray.FirstArraySlice = 0;
    view_desc.Texture2DArray.ArraySize = layers;
    ComPtr<ID3D11ShaderResourceView> made_view;
    if (FAILED(device->CreateShaderResourceView(made.get(), &view_desc, made_view.put()))) return false;
    // The outputs are replaced only now that both objects exist. After a failure the caller
    // therefore still has its earlier texture and view, with fewer layers, and can go on drawing
    // with them.
    texture = std::move(made);
    view = std::move(made_view);
    return true;
}

}  // namespace

// Tries the graphics hardware first and falls back to WARP, the software rasteriser; software_only
// goes straight to WARP. Both outputs are emptied before each attempt, so a failed hardware
// attempt leaves nothing behind for the second.
bool create_ui_device(bool software_only, UiDevice& out) {
    const CreateDevice create = create_device_function();
    if (!create) return false;
    // Level 11_0 is the floor because the panel shaders are shader model 5.0.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    auto attempt = [&](D3D_DRIVER_TYPE driver) {
        out.device.reset();
        out.context.reset();
        const HRESULT hr = create(nullptr, driver, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels, 2,
                                  D3D11_SDK_VERSION, out.device.put(), nullptr, out.context.put());
        return SUCCEEDED(hr) && out.device && out.context;
    };
    if (!software_only && attempt(D3D_DRIVER_TYPE_HARDWARE)) return true;
    return attempt(D3D_DRIVER_TYPE_WARP);
}

// A false return can leave some members set and others empty, so the renderer is usable only after
// true. The shader bytecode is assembled on the first call in the process and reused for later
// devices.
bool PanelRenderer::create_pipeline(ID3D11Device* device) {
    if (!device) return false;
    // Gives device_ a reference of its own next to the caller's.
    device->AddRef();
    device_ = ComPtr<ID3D11Device>(device);
    const auto& vs = panel_vertex_shader();
    const auto& ps = panel_pixel_shader();
    if (!vs.ok() || !ps.ok()) return false;
    if (FAILED(device->CreateVertexShader(vs->data(), vs->size(), nullptr, vertex_shader_.put()))) return false;
    if (FAILED(device->CreatePixelShader(ps->data(), ps->size(), nullptr, pixel_shader_.put()))) return false;

    D3D11_BUFFER_DESC cb{};
    // Constant buffers come in multiples of 16 bytes. target_ is this buffer, not a render target:
    // render_frame fills it with 1/width, 1/height and two zeros.
    cb.ByteWidth = 16;
    cb.Usage = D3D11_USAGE_DYNAMIC;
    cb.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    cb.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    if (FAILED(device->CreateBuffer(&cb, nullptr, target_.put()))) return false;

    D3D11_BLEND_DESC blend{};
    // Colour is blended by source alpha: white at alpha 0.25 over black gives 0.25. The alpha
    // factors are zero and one, so the target keeps the alpha it was cleared to however many ops
    // are drawn over it.
    blend.RenderTarget[0].BlendEnable = TRUE;
    blend.RenderTarget[0].SrcBlend = D3D11_BLEND_SRC_ALPHA;
    blend.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
    blend.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
    blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ZERO;
    blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ONE;
    blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    if (FAILED(device->CreateBlendState(&blend, blend_.put()))) return false;

    D3D11_RASTERIZER_DESC raster{};
    raster.FillMode = D3D11_FILL_SOLID;
    // Without culling the winding of the two triangles of a box does not matter.
    raster.CullMode = D3D11_CULL_NONE;
    raster.FrontCounterClockwise = FALSE;
    raster.DepthClipEnable = TRUE;
    if (FAILED(device->CreateRasterizerState(&raster, rasteriser_.put()))) return false;
    // A frame that changed in part draws within that part only.
    raster.ScissorEnable = TRUE;
    if (FAILED(device->CreateRasterizerState(&raster, scissored_.put()))) return false;

    D3D11_SAMPLER_DESC sampler{};
    // Only the pane picture block samples through this. The other textures are read by texel
    // loads, which filter in the shader where they need it.
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.MaxAnisotropy = 1;
    sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
    sampler.MinLOD = 0;
    sampler.MaxLOD = std::numeric_limits<float>::max();
    if (FAILED(device->CreateSamplerState(&sampler, sampler_.put()))) return false;
    // Comes last because it draws with the objects made above.
    prime();
    return true;
}

void PanelRenderer::prime() {
    // The first draw on a device pays for what the driver makes lazily: the
    // first buffer view, the programs built from our shaders, the textures'
    // memory (about 100 ms under wine, several times the frame itself). One
    // small frame drawn here, and waited for, takes that out of the first
    // frame the user waits for. The frame is one fill, so every op buffer,
    // view and atlas texture exists afterwards; the pane's pictures are
    // made with their frames as before. A failure here leaves the first
    // frame to make the rest, as without it.
    ComPtr<ID3D11DeviceContext> context;
    device_->GetImmediateContext(context.put());
    constexpr int32_t kSide = 8;
    const D3D11_TEXTURE2D_DESC desc = render_target_desc(kSide, kSide);
    ComPtr<ID3D11Texture2D> texture;
    ComPtr<ID3D11RenderTargetView> target;
    ComPtr<ID3D11Query> done;
    // An event query is signalled once the GPU has finished the commands issued before its End.
    const D3D11_QUERY_DESC query{D3D11_QUERY_EVENT, 0};
    if (!context || FAILED(device_->CreateTexture2D(&desc, nullptr, texture.put())) ||
        FAILED(device_->CreateRenderTargetView(texture.get(), nullptr, target.put())) ||
        FAILED(device_->CreateQuery(&query, done.put())))
        return;
    PresentFrame frame;
    frame.width = frame.height = kSide;
    ui::Canvas canvas = ui::Canvas::recording(&frame.list, kSide, kSide);
    canvas.fill_rect(ui::Rect{1, 1, kSide - 1, kSide - 1}, 0, ui::Color{255, 255, 255, 1});
    if (!render_frame(context.get(), target.get(), frame)) return;
    // The context holds a reference to a bound target. Unbinding it lets the 8 x 8 texture be
    // freed when this function returns.
    ID3D11RenderTargetView* none = nullptr;
    context->OMSetRenderTargets(1, &none, nullptr);
    context->End(done.get());
    context->Flush();
    // GetData returns S_FALSE until the GPU has passed the query. An error, for instance from a
    // removed device, is a different value and ends the wait as well.
    BOOL finished = FALSE;
    while (context->GetData(done.get(), &finished, sizeof finished, 0) == S_FALSE) Sleep(0);
}

// Keeps one array texture in step with an atlas. The texture only grows: when an atlas goes from 2
// pages to 3, a new three-layer texture replaces the old one. Its content is undefined at first,
// so upload_everything has to be called before the loop below sends the queued areas.
void PanelRenderer::sync_atlas_texture(ID3D11DeviceContext* context, PictureAtlas& atlas, AtlasTexture& texture,
                                       DXGI_FORMAT format) {
    const int32_t layers = std::max(atlas.page_count(), 1);
    if (!texture.texture || texture.layers < layers) {
        if (!make_array_texture(device_.get(), UINT(atlas.page_size()), UINT(layers), format, texture.texture,
                                texture.view)) {
            // Drawn with what there is.
            atlas.uploads.clear();
            return;
        }
        texture.layers = layers;
        atlas.upload_everything();
    }
    const UINT bpp = UINT(atlas.bytes_per_pixel());
    for (const PictureAtlas::Upload& u : atlas.uploads) {
        // After a failed enlargement the atlas can have more pages than the texture has layers.
        if (u.layer >= texture.layers) continue;
        // The right and bottom of a box are exclusive: x 10 and width 5 cover texels 10 to 14. The
        // row pitch is the width times the bytes per pixel, so the upload's rows must lie packed
        // one after the other.
        const D3D11_BOX box{UINT(u.x), UINT(u.y), 0, UINT(u.x + u.width), UINT(u.y + u.height), 1};
        context->UpdateSubresource(texture.texture.get(), UINT(u.layer), &box, u.pixels, UINT(u.width) * bpp, 0);
    }
    atlas.uploads.clear();
}

// A page counts as uploaded when its address equals the one noted for its layer. Pages are shared
// as const vectors, so new content is expected as a new vector with a new address.
void PanelRenderer::sync_glyph_pages(ID3D11DeviceContext* context,
                                     const std::vector<std::shared_ptr<const std::vector<uint8_t>>>& pages) {
    // At least one layer, so that the view exists before the first bake.
    const int32_t layers = std::max(int32_t(pages.size()), 1);
    if (!glyph_texture_ || glyph_layers_ < layers) {
        if (!make_array_texture(device_.get(), kGlyphPage, UINT(layers), DXGI_FORMAT_R8G8B8A8_UNORM, glyph_texture_,
                                glyph_view_))
            return;
        glyph_layers_ = layers;
        // The new texture holds none of the pages, so forgetting the addresses makes the loop send
        // them all again.
        glyph_uploaded_.assign(size_t(layers), nullptr);
        glyph_held_.assign(size_t(layers), nullptr);
    }
    for (size_t i = 0; i < pages.size() && i < size_t(glyph_layers_); ++i) {
        const auto& page = pages[i];
        if (!page || page.get() == glyph_uploaded_[i]) continue;
        // UpdateSubresource reads a whole page from the pointer, so a shorter vector would be read
        // past its end.
        if (page->size() < size_t(kGlyphPage) * kGlyphPage * 4) continue;
        context->UpdateSubresource(glyph_texture_.get(), UINT(i), nullptr, page->data(), kGlyphPage * 4, 0);
        glyph_uploaded_[i] = page.get();
        glyph_held_[i] = page;  // the address stays this page's while held
    }
}

// Brings one picture's texture up to date. A missing or empty picture returns at once and leaves
// the former texture in place. The texture is made anew only when the size changes; otherwise new
// pixels are copied into it.
void PanelRenderer::sync_picture(ID3D11DeviceContext* context, const FramePicture& picture, PictureTexture& texture) {
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0) return;
    if (!texture.texture || texture.width != picture.width || texture.height != picture.height) {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = UINT(picture.width);
        desc.Height = UINT(picture.height);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        ComPtr<ID3D11Texture2D> made;
        ComPtr<ID3D11ShaderResourceView> view;
        if (FAILED(device_->CreateTexture2D(&desc, nullptr, made.put())) ||
            FAILED(device_->CreateShaderResourceView(made.get(), nullptr, view.put())))
            return;
        texture.texture = std::move(made);
        texture.view = std::move(view);
        texture.width = picture.width;
        texture.height = picture.height;
        // Marks the new texture as holding no picture, so the check below lets the first upload
        // through.
        texture.serial = -1;
    }
    // An incomplete picture is not sent and its serial is not noted, so a later frame with the
    // same serial can still upload it.
    if (int64_t(picture.serial) == texture.serial || !picture.complete()) return;
    context->UpdateSubresource(texture.texture.get(), 0, nullptr, picture.pixels->data(), UINT(picture.width) * 4, 0);
    texture.serial = int64_t(picture.serial);
}

bool PanelRenderer::ensure_structured_buffer(StructuredBuffer& b, uint32_t needed, uint32_t stride) {
    if (b.buffer && b.capacity >= needed) return true;
    // Doubling keeps a slowly growing list from making a new buffer at every frame. With a
    // capacity of 256, a need of 300 gives 512, while a need of 2000 gives 2000; the first buffer
    // holds at least 256 elements.
    const uint32_t capacity = std::max({needed, b.capacity * 2, 256u});
    b.view.reset();
    b.buffer.reset();
    // Stays 0 until both buffer and view exist, so after a failure the next call starts over.
    b.capacity = 0;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = capacity * stride;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    desc.StructureByteStride = stride;
    if (FAILED(device_->CreateBuffer(&desc, nullptr, b.buffer.put()))) return false;
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = DXGI_FORMAT_UNKNOWN;
    view.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    view.Buffer.FirstElement = 0;
    view.Buffer.NumElements = capacity;
    if (FAILED(device_->CreateShaderResourceView(b.buffer.get(), &view, b.view.put()))) {
        b.buffer.reset();
        return false;
    }
    b.capacity = capacity;
    return true;
}

// The caller must have made the buffer large enough with ensure_structured_buffer. No bytes means
// success with the old content left in place.
bool PanelRenderer::upload_buffer(ID3D11DeviceContext* context, StructuredBuffer& b, const void* data, size_t bytes) {
    if (bytes == 0) return true;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // WRITE_DISCARD hands out fresh memory while the GPU may still be reading the last frame's.
    // The former content is gone, so the whole list is written each time.
    if (FAILED(context->Map(b.buffer.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return false;
    std::memcpy(mapped.pData, data, bytes);
    context->Unmap(b.buffer.get(), 0);
    return true;
}

// Draws the whole frame when `area` is empty, else just the part inside it. The failing returns
// all come before the clear and the draw, so false means that the target's pixels were not
// touched.
bool PanelRenderer::render_frame(ID3D11DeviceContext* context, ID3D11RenderTargetView* target,
                                 const PresentFrame& frame, const ui::Rect& area) {
    draw_calls_ = 0;
    if (!device_ || !vertex_shader_ || !context || !target || frame.width <= 0 || frame.height <= 0) return false;
    const auto pages = panel_text::panel_text_pages();
    sync_glyph_pages(context, pages);
    // Tells build_ops how many glyph pages can be sampled. If there are 5 pages but the texture
    // could not grow beyond 4 layers, this is 4.
    list_.glyph_pages = uint32_t(std::min<int64_t>(int64_t(pages.size()), glyph_texture_ ? glyph_layers_ : 0));
    build_ops(frame, list_);
    const ui::Rect part = ui::intersect(area, ui::Rect{0, 0, frame.width, frame.height});
    // Decided by the area as it was passed, not by the clipped part. An area wholly outside the
    // frame therefore stays a partial draw and does not turn into a repaint of everything.
    const bool partial = !area.empty();
    if (partial) limit_ops_to(list_, part, frame.background);
    // The atlases are synchronised after build_ops because they are part of the list it fills.
    // Syncing earlier would miss what this frame has just added.
    sync_atlas_texture(context, list_.masks, mask_texture_, DXGI_FORMAT_R8_UNORM);
    sync_atlas_texture(context, list_.pictures, picture_texture_, DXGI_FORMAT_B8G8R8A8_UNORM);
    sync_picture(context, frame.pane, pane_);
    sync_picture(context, frame.overlay, overlay_);

    const uint32_t op_count = uint32_t(list_.ops.size());
    // A ramp entry is one colour of four floats, which gives the 16-byte stride below: 8 floats
    // are 2 entries.
    const uint32_t ramp_count = uint32_t(list_.ramp.size() / 4);
    // At least one element is asked for, as Direct3D cannot create a buffer of no bytes and the
    // shaders need a view to bind.
    if (!ensure_structured_buffer(ops_buffer_, std::max(op_count, 1u), sizeof(GpuOp)) ||
        !upload_buffer(context, ops_buffer_, list_.ops.data(), list_.ops.size() * sizeof(GpuOp)))
        return false;
    if (!ensure_structured_buffer(ramp_buffer_, std::max(ramp_count, 1u), 16) ||
        !upload_buffer(context, ramp_buffer_, list_.ramp.data(), list_.ramp.size() * sizeof(float)))
        return false;

    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(target_.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return false;
    const float constants[4] = {1.0f / float(frame.width), 1.0f / float(frame.height), 0, 0};
    std::memcpy(mapped.pData, constants, sizeof(constants));
    context->Unmap(target_.get(), 0);

    const float clear[4] = {frame.background.r / 255.0f, frame.background.g / 255.0f, frame.background.b / 255.0f,
                            1.0f};
    // A part is cleared by the background op limit_ops_to put first.
    if (!partial) context->ClearRenderTargetView(target, clear);
    // The pipeline state is set in full at each call, so the draw does not depend on what earlier
    // users of the context left bound.
    context->OMSetRenderTargets(1, &target, nullptr);
    const float factor[4] = {0, 0, 0, 0};
    context->OMSetBlendState(blend_.get(), factor, 0xFFFFFFFFu);
    const D3D11_VIEWPORT viewport{0, 0, float(frame.width), float(frame.height), 0, 1};
    context->RSSetViewports(1, &viewport);
    context->RSSetState(partial ? scissored_.get() : rasteriser_.get());
    if (partial) {
        const D3D11_RECT scissor{LONG(part.x0), LONG(part.y0), LONG(part.x1), LONG(part.y1)};
        context->RSSetScissorRects(1, &scissor);
    }
    // There are no vertex buffers; the vertex shader works out each corner from the vertex and
    // instance ids.
    context->IASetInputLayout(nullptr);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vertex_shader_.get(), nullptr, 0);
    context->PSSetShader(pixel_shader_.get(), nullptr, 0);
    ID3D11Buffer* cbs[1] = {target_.get()};
    context->VSSetConstantBuffers(0, 1, cbs);
    context->PSSetConstantBuffers(0, 1, cbs);
    ID3D11ShaderResourceView* vs_views[1] = {ops_buffer_.view.get()};
    context->VSSetShaderResources(0, 1, vs_views);
    // The order is that of registers t0 to t6 in panel_pixel_assembly and has to change together
    // with it. A picture that was never uploaded leaves a null view, from which Direct3D reads
    // zeros.
    ID3D11ShaderResourceView* ps_views[7] = {ops_buffer_.view.get(), ramp_buffer_.view.get(), glyph_view_.get(),
                                             mask_texture_.view.get(), picture_texture_.view.get(),
                                             pane_.view.get(),          overlay_.view.get()};
    context->PSSetShaderResources(0, 7, ps_views);
    ID3D11SamplerState* samplers[1] = {sampler_.get()};
    context->PSSetSamplers(0, 1, samplers);
    if (op_count > 0) {
        // Six vertices make the two triangles of a box, and there is one instance per op.
        // Instances are blended in order, so later ops lie over earlier ones.
        context->DrawInstanced(6, op_count, 0, 0);
        draw_calls_ = 1;
    }
    return true;
}

// Copies a texture to memory with its rows packed, or returns an empty vector on failure. The size
// arithmetic expects four bytes per pixel and a texture with one mip level and one layer.
std::vector<uint8_t> read_back_texture(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    // The CPU can map a staging texture for reading, but such a texture may not have bind flags.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> staging;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, staging.put()))) return {};
    context->CopyResource(staging.get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Mapping for reading waits until the GPU has finished the copy.
    if (FAILED(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped))) return {};
    std::vector<uint8_t> out(size_t(desc.Width) * desc.Height * 4);
    // Rows are copied one at a time because RowPitch may be larger than the row: 100 pixels take
    // 400 bytes, and the driver may space the rows 512 bytes apart.
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(out.data() + size_t(y) * desc.Width * 4,
                    static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch, size_t(desc.Width) * 4);
    context->Unmap(staging.get(), 0);
    return out;
}

// Draws the whole frame into a texture made for this call. An empty result means that the frame
// had no size or that a step failed.
std::vector<uint8_t> render_off_screen(ID3D11Device* device, ID3D11DeviceContext* context, PanelRenderer& renderer,
                                       const PresentFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0) return {};
    const D3D11_TEXTURE2D_DESC desc = render_target_desc(uint32_t(frame.width), uint32_t(frame.height));
    ComPtr<ID3D11Texture2D> texture;
    ComPtr<ID3D11RenderTargetView> target;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, texture.put())) ||
        FAILED(device->CreateRenderTargetView(texture.get(), nullptr, target.put())) ||
        !renderer.render_frame(context, target.get(), frame))
        return {};
    return read_back_texture(device, context, texture.get());
}

}  // namespace tarnwick::gpu_ui
