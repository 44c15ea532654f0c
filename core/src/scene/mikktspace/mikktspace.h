// Tangent-space generation for normal mapping, after the MikkTSpace method:
// per-triangle tangents from the texture-coordinate gradient, grouped at each
// vertex (equal position, normal and texture coordinate) by triangles that
// are connected across shared edges and mapped with the same orientation,
// averaged with corner-angle weights within a group, orthogonalised against
// the normal, with the bitangent sign from the orientation of the mapping.
//
// The caller describes its mesh through callbacks; results come back through
// set_tspace_basic, once per corner of every triangle.
#pragma once

namespace tarnwick::mikktspace {

struct Interface {
    int (*num_faces)(void* user) = nullptr;
    // Only faces of 3 vertices are processed; others receive no tangents.
    int (*num_vertices_of_face)(void* user, int face) = nullptr;
    void (*position)(void* user, float out[3], int face, int vertex) = nullptr;
    void (*normal)(void* user, float out[3], int face, int vertex) = nullptr;
    void (*texcoord)(void* user, float out[2], int face, int vertex) = nullptr;
    // The unit tangent of a corner (along +u, orthogonal to the normal) and
    // the bitangent sign: bitangent = sign * cross(normal, tangent). The sign
    // is +1 when the triangle's signed area in texture space is positive (its
    // corners run counter-clockwise in u, v), -1 for a mirrored mapping.
    void (*set_tspace_basic)(void* user, const float tangent[3], float sign, int face,
                             int vertex) = nullptr;
};

// Runs the generation over every face. False when a callback is missing, the
// face count is negative or too large, or memory runs out; true otherwise
// (every triangle's corners have then been given a tangent).
bool generate_tangent_space(const Interface& callbacks, void* user);

}  // namespace tarnwick::mikktspace
