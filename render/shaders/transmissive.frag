#version 450
// Blended and transmissive surfaces into the transparency layers, without
// rays: the refracted ray leaves after the material's thickness.
layout(constant_id = 5) const uint soft_shadow = 0;
#include "transmission_shading.glsl"

float transmission_exit_distance(vec3 origin, vec3 direction, float thickness) { return thickness; }

void main() { shade_transmissive(); }
