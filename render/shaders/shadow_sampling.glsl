// The shadow terms of the forward shading, one function per kind of light:
// 1.0 is unshadowed, 0.0 fully shadowed. `to_light` is the unit direction
// from the surface towards the light.

// The key light (light 0) through its cascades.
float key_shadow(vec3 world_position, vec3 normal, vec3 to_light) { return 1.0; }

// A punctual light through its shadow slot in the atlas.
float punctual_shadow(int slot, vec3 world_position, vec3 normal, vec3 to_light) { return 1.0; }
