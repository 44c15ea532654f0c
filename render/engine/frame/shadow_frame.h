// The recorder's shadow stages, in their order within the frame: the key
// light's cascades fitted, the atlas lights chosen and their tiles laid out,
// the punctual shadow views built and the lights told their slots; later the
// shadow fields of the frame constants; then the cascade layers and the
// changed atlas tiles drawn before the main pass.
#pragma once

#include <cstdint>
#include <span>

#include "frame_data/cluster_view.h"
#include "frame_data/frame_constants.h"
#include "frame_data/shadow_punctual.h"
#include "passes/shadow/cascade_receivers.h"
#include "target/target.h"

namespace tarnwick::render {

struct Shadow_Frame {
    Light_Shadow_Table table;
    bool key_shadows_on = false;  // the key light casts a shadow this frame
    Cascade_Receivers receivers;  // where the key's shadow can fall
    uint32_t empty_layers = 0;    // cascade layers no caster reaches (bit k: layer k)
};

// Where the GPU light records live (mapped, or null when the buffer is not
// mapped): a changed shadow slot is written into its record's slot field.
struct Light_Records {
    void* mapping = nullptr;
    const Gpu_Buffer* buffer = nullptr;
    Gpu_Allocator* allocator = nullptr;
};

// What the key light stage decided for the frame.
struct Key_Shadow_Inputs {
    Frame_Light key;                 // the rig copy's key (a point key aimed at the scene)
    bool key_shadowed = false;       // shadow samples asked, the key casts and holds slot 0
    bool key_shadow_active = false;  // a scene is uploaded
    float softness = 0.0093f;
    Vec2 offset;                     // this sample's soft-shadow offset
};

// CPU stages before the frame constants: cascades, atlas layout, punctual
// views and slots. `lights` is the frame's light list.
Shadow_Frame shadow_stages_prepare(Render_Target& target, Render_Context& context, const Request_View& request,
                                   const Key_Shadow_Inputs& key, std::span<Frame_Light> lights,
                                   const Cluster_View& main_view, uint32_t sample_index,
                                   const Light_Records& records);

// The shadow fields of the frame constants: cascade matrices, splits,
// texels, biases, penumbra and blend, the view plane, and the punctual
// table's rows, matrices and rectangles.
void shadow_constants_into(Frame_Constants& constants, const Shadow_Pass& shadow, const Shadow_Frame& frame);

// GPU stages before the main pass: the cascade layers and the atlas tiles.
void record_shadow_maps(VkCommandBuffer cb, Render_Target& target, Render_Context& context,
                        const Shadow_Frame& frame);

}  // namespace tarnwick::render
