// The material descriptor sets of the forward scene, the other passes'
// images written into them, and what the ground set takes of the forward
// pass.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "passes/forward/forward_setup.h"

namespace tarnwick::render {

// The forward set's 18 material texture bindings in binding order (1, 3, 4,
// 5, 6, 13, 14, 15, 26-29, 31-36).
const std::array<uint32_t, 18>& material_view_bindings();

// The 18 texture views of material set `set_index`, in that order: the
// scene's texture named by the material's index for that slot when the index
// is within the scene's textures, else the slot's default. A set past the
// request's materials gets the defaults only.
std::array<VkImageView, 18> material_texture_views(const Forward_Pass& forward, const Request_View& request,
                                                   uint32_t set_index);

// Writes each (binding, view) pair into every material set in one
// descriptor update. The forward layout's images are sampled images whose
// samplers are immutable bindings of the set.
void write_material_images(const Forward_Pass& forward, std::span<const std::pair<uint32_t, VkImageView>> images);
// Writes the light patterns' image (before it exists, the default black
// array) at their binding of every material set.
void light_patterns_bind(const Light_Patterns& patterns, Forward_Pass& forward);
// Points the environment bindings (specular cube 7, irradiance cube 8,
// secondary cube 37) of every material set at the held environment, or back
// at the neutral default cube without one. Writes only when the views or the
// sets changed.
void ibl_bind_forward(Ibl& ibl, Forward_Pass& forward);
// Writes the floor's albedo (or the data white default) at binding 18 of
// every material set when it changed.
void floor_bind_albedo(Floor_Record& floor, Forward_Pass& forward);
// Writes the arrays (or the black array default) at bindings 54 and 55 of
// every material set when the views or the sets changed.
void landscape_surfaces_bind(Surface_Arrays& arrays, Forward_Pass& forward);
// Writes the landscape's height image (binding 53) and map (binding 56), or
// the defaults, into every material set when the view or the sets changed.
void landscape_bind(Forward_Pass& forward);
// The inputs the ground set would be written with this frame: the frame
// constants, the lights, the shadow stores and the forward samplers, with
// the frame's views (defaults where they are null).
Ground_Set_Inputs ground_set_inputs(const Forward_Pass& forward, const Ground_Views& views);

// Creates the scene's pool for `n` sets and writes one set per material
// slot: the scene buffers, the frame's buffers (constants, lights, cluster
// grid, thin walls), the material's maps, the shadow stores, the scene's
// empty probe table, and for every image a later pass writes (occlusion,
// environment, reflections, floor, landscape) its default until that pass
// binds its own. No_Feature (or Device_Lost) when the pool or a set cannot
// be made.
Vk_Error build_descriptor_sets(Forward_Pass& forward, const Request_View& request, uint32_t n);

}  // namespace tarnwick::render
