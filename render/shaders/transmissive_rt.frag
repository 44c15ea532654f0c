#version 460
#extension GL_EXT_ray_query : require
// Blended and transmissive surfaces into the transparency layers, with the
// refracted ray traced through the scene's top-level acceleration
// structure (forward binding 40): the ray leaves where it first meets the
// surface again, within a few scene radii; the material's thickness where
// it meets nothing.
layout(constant_id = 5) const uint soft_shadow = 0;
#include "transmission_shading.glsl"

layout(set = 0, binding = 40) uniform accelerationStructureEXT scene_tlas;

float transmission_exit_distance(vec3 origin, vec3 direction, float thickness) {
    float reach = 4.0 * max(pc.display_mode, 1e-3);
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene_tlas, gl_RayFlagsOpaqueEXT | gl_RayFlagsTerminateOnFirstHitEXT, 0xFF,
                          origin + direction * 1e-4 * reach, 0.0, direction, reach);
    while (rayQueryProceedEXT(query)) {
    }
    if (rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionTriangleEXT)
        return rayQueryGetIntersectionTEXT(query, true);
    return thickness;
}

void main() { shade_transmissive(); }
