/*
 * Turns molecules into coloured triangles, appended to a mesh that the caller owns. element_index
 * maps a symbol to a row of the element table, spread_molecules may shift atom coordinates in
 * place, and mesh_molecules reads both to place spheres and tubes. Spreading has to come before
 * meshing, because the vertices are computed from the coordinates as they stand at that moment.
 * Each shape reserves its space through make_room and then pushes without further checks. Errors
 * travel up as short texts, with an empty text for success, and shapes appended before an error
 * stay in the mesh.
 */
#include "voxels/molecule_mesh.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::codecs {
namespace {

// One row of the table below. Atoms carry the row number rather than the atomic number, so
// hydrogen is 0 and carbon is 5.
struct Element {
    const char* symbol;
    float r, g, b;  // sRGB, 0..1
    // In the units of the atom coordinates. The spheres are drawn at 0.35 of this, so carbon's
    // 0.76 gives a ball of radius 0.266 and leaves the bond tubes visible between atoms.
    float radius;
};

// Atomic numbers 1 to 109 in order; index 109 is the unknown element.
const Element elements[110] = {
    {"H", 1.0f, 1.0f, 1.0f, 0.31f},
    {"He", 0.851f, 1.0f, 1.0f, 0.28f},
    {"Li", 0.8f, 0.502f, 1.0f, 1.28f},
    {"Be", 0.761f, 1.0f, 0.0f, 0.96f},
    {"B", 1.0f, 0.71f, 0.71f, 0.84f},
    {"C", 0.565f, 0.565f, 0.565f, 0.76f},
    {"N", 0.188f, 0.314f, 0.973f, 0.71f},
    {"O", 1.0f, 0.051f, 0.051f, 0.66f},
    {"F", 0.565f, 0.878f, 0.314f, 0.57f},
    {"Ne", 0.702f, 0.89f, 0.961f, 0.58f},
    {"Na", 0.671f, 0.361f, 0.949f, 1.66f},
    {"Mg", 0.541f, 1.0f, 0.0f, 1.41f},
    {"Al", 0.749f, 0.651f, 0.651f, 1.21f},
    {"Si", 0.941f, 0.784f, 0.627f, 1.11f},
    {"P", 1.0f, 0.502f, 0.0f, 1.07f},
    {"S", 1.0f, 1.0f, 0.188f, 1.05f},
    {"Cl", 0.122f, 0.941f, 0.122f, 1.02f},
    {"Ar", 0.502f, 0.82f, 0.89f, 1.06f},
    {"K", 0.561f, 0.251f, 0.831f, 2.03f},
    {"Ca", 0.239f, 1.0f, 0.0f, 1.76f},
    {"Sc", 0.902f, 0.902f, 0.902f, 1.7f},
    {"Ti", 0.749f, 0.761f, 0.78f, 1.6f},
    {"V", 0.651f, 0.651f, 0.671f, 1.53f},
    {"Cr", 0.541f, 0.6f, 0.78f, 1.39f},
    {"Mn", 0.612f, 0.478f, 0.78f, 1.39f},
    {"Fe", 0.878f, 0.4f, 0.2f, 1.32f},
    {"Co", 0.941f, 0.565f, 0.627f, 1.26f},
    {"Ni", 0.314f, 0.816f, 0.314f, 1.24f},
    {"Cu", 0.784f, 0.502f, 0.2f, 1.32f},
    {"Zn", 0.49f, 0.502f, 0.69f, 1.22f},
    {"Ga", 0.761f, 0.561f, 0.561f, 1.22f},
    {"Ge", 0.4f, 0.561f, 0.561f, 1.2f},
    {"As", 0.741f, 0.502f, 0.89f, 1.19f},
    {"Se", 1.0f, 0.631f, 0.0f, 1.2f},
    {"Br", 0.651f, 0.161f, 0.161f, 1.2f},
    {"Kr", 0.361f, 0.722f, 0.82f, 1.16f},
    {"Rb", 0.439f, 0.18f, 0.69f, 2.2f},
    {"Sr", 0.0f, 1.0f, 0.0f, 1.95f},
    {"Y", 0.58f, 1.0f, 1.0f, 1.9f},
    {"Zr", 0.58f, 0.878f, 0.878f, 1.75f},
    {"Nb", 0.451f, 0.761f, 0.788f, 1.64f},
    {"Mo", 0.329f, 0.71f, 0.71f, 1.54f},
    {"Tc", 0.231f, 0.62f, 0.62f, 1.47f},
    {"Ru", 0.141f, 0.561f, 0.561f, 1.46f},
    {"Rh", 0.039f, 0.49f, 0.549f, 1.42f},
    {"Pd", 0.0f, 0.412f, 0.522f, 1.39f},
    {"Ag", 0.753f, 0.753f, 0.753f, 1.45f},
    {"Cd", 1.0f, 0.851f, 0.561f, 1.44f},
    {"In", 0.651f, 0.459f, 0.451f, 1.42f},
    {"Sn", 0.4f, 0.502f, 0.502f, 1.39f},
    {"Sb", 0.62f, 0.388f, 0.71f, 1.39f},
    {"Te", 0.831f, 0.478f, 0.0f, 1.38f},
    {"I", 0.58f, 0.0f, 0.58f, 1.39f},
    {"Xe", 0.259f, 0.62f, 0.69f, 1.4f},
    {"Cs", 0.341f, 0.09f, 0.561f, 2.44f},
    {"Ba", 0.0f, 0.788f, 0.0f, 2.15f},
    {"La", 0.439f, 0.831f, 1.0f, 2.07f},
    {"Ce", 1.0f, 1.0f, 0.78f, 2.04f},
    {"Pr", 0.851f, 1.0f, 0.78f, 2.03f},
    {"Nd", 0.78f, 1.0f, 0.78f, 2.01f},
    {"Pm", 0.639f, 1.0f, 0.78f, 1.99f},
    {"Sm", 0.561f, 1.0f, 0.78f, 1.98f},
    {"Eu", 0.38f, 1.0f, 0.78f, 1.98f},
    {"Gd", 0.271f, 1.0f, 0.78f, 1.96f},
    {"Tb", 0.188f, 1.0f, 0.78f, 1.94f},
    {"Dy", 0.122f, 1.0f, 0.78f, 1.92f},
    {"Ho", 0.0f, 1.0f, 0.612f, 1.92f},
    {"Er", 0.0f, 0.902f, 0.459f, 1.89f},
    {"Tm", 0.0f, 0.831f, 0.322f, 1.9f},
    {"Yb", 0.0f, 0.749f, 0.22f, 1.87f},
    {"Lu", 0.0f, 0.671f, 0.141f, 1.87f},
    {"Hf", 0.302f, 0.761f, 1.0f, 1.75f},
    {"Ta", 0.302f, 0.651f, 1.0f, 1.7f},
    {"W", 0.129f, 0.58f, 0.839f, 1.62f},
    {"Re", 0.149f, 0.49f, 0.671f, 1.51f},
    {"Os", 0.149f, 0.4f, 0.588f, 1.44f},
    {"Ir", 0.09f, 0.329f, 0.529f, 1.41f},
    {"Pt", 0.816f, 0.816f, 0.878f, 1.36f},
    {"Au", 1.0f, 0.82f, 0.137f, 1.36f},
    {"Hg", 0.722f, 0.722f, 0.816f, 1.32f},
    {"Tl", 0.651f, 0.329f, 0.302f, 1.45f},
    {"Pb", 0.341f, 0.349f, 0.38f, 1.46f},
    {"Bi", 0.62f, 0.31f, 0.71f, 1.48f},
    {"Po", 0.671f, 0.361f, 0.0f, 1.4f},
    {"At", 0.459f, 0.31f, 0.271f, 1.5f},
    {"Rn", 0.259f, 0.51f, 0.588f, 1.5f},
    {"Fr", 0.259f, 0.0f, 0.4f, 2.6f},
    {"Ra", 0.0f, 0.49f, 0.0f, 2.21f},
    {"Ac", 0.439f, 0.671f, 0.98f, 2.15f},
    {"Th", 0.0f, 0.729f, 1.0f, 2.06f},
    {"Pa", 0.0f, 0.631f, 1.0f, 2.0f},
    {"U", 0.0f, 0.561f, 1.0f, 1.96f},
    {"Np", 0.0f, 0.502f, 1.0f, 1.9f},
    {"Pu", 0.0f, 0.42f, 1.0f, 1.87f},
    {"Am", 0.329f, 0.361f, 0.949f, 1.8f},
    {"Cm", 0.471f, 0.361f, 0.89f, 1.69f},
    {"Bk", 0.541f, 0.31f, 0.89f, 1.6f},
    {"Cf", 0.631f, 0.212f, 0.831f, 1.6f},
    {"Es", 0.702f, 0.122f, 0.831f, 1.6f},
    {"Fm", 0.702f, 0.122f, 0.729f, 1.6f},
    {"Md", 0.702f, 0.051f, 0.651f, 1.6f},
    {"No", 0.741f, 0.051f, 0.529f, 1.6f},
    {"Lr", 0.78f, 0.0f, 0.4f, 1.6f},
    {"Rf", 0.8f, 0.0f, 0.349f, 1.6f},
    {"Db", 0.82f, 0.0f, 0.31f, 1.6f},
    {"Sg", 0.851f, 0.0f, 0.271f, 1.6f},
    {"Bh", 0.878f, 0.0f, 0.22f, 1.6f},
    {"Hs", 0.902f, 0.0f, 0.18f, 1.6f},
    {"Mt", 0.922f, 0.0f, 0.149f, 1.6f},
    {"?", 1.0f, 0.08f, 0.58f, 0.9f},
};

struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector comes back unchanged instead of being divided by zero, so a caller that needs a
// true unit vector must rule out zero length first.
V3 normalised(V3 a) {
    const float l = std::sqrt(dot(a, a));
    return l > 0 ? a * (1 / l) : a;
}
V3 position(const MoleculeAtom& a) { return {a.x, a.y, a.z}; }

constexpr float pi = 3.14159265358979f;

// Room for n more vertices and t more triangles, within the 2^31 limit of
// the interface: an empty text, else the refusal.
std::string_view make_room(MeshOutput& out, int64_t n, int64_t t) {
    // The limit is tested before anything is reserved. It also keeps the vertex numbers within
    // uint32_t, which the shapes rely on when they cast vertex_count().
    if (out.vertex_count() + n > max_mesh_elements || out.indices.length + 3 * t > max_mesh_elements)
        return "sdf: the mesh is too large";
    // A vertex takes three floats in positions and three in normals, a triangle three indices and
    // one material, so a sphere asks for 561, 561, 864 and 288 more entries. All four arrays are
    // reserved up front because the pushes that follow have no way to report a failure.
    if (!out.positions.reserve(out.positions.length + 3 * n) || !out.normals.reserve(out.normals.length + 3 * n) ||
        !out.indices.reserve(out.indices.length + 3 * t) ||
        !out.triangle_materials.reserve(out.triangle_materials.length + t))
        return "sdf: out of memory";
    return {};
}

// Needs a successful make_room beforehand. Position and normal are pushed together so that one
// index serves both arrays.
void vertex(MeshOutput& out, V3 p, V3 n) {
    out.positions.push_reserved(p.x), out.positions.push_reserved(p.y), out.positions.push_reserved(p.z);
    out.normals.push_reserved(n.x), out.normals.push_reserved(n.y), out.normals.push_reserved(n.z);
}

// Relies on make_room too. One material goes in for three indices, which keeps triangle_materials
// in step with the triangles. Both shapes below pass their corners counter-clockwise as seen from
// outside.
void triangle(MeshOutput& out, uint32_t a, uint32_t b, uint32_t c, uint32_t material) {
    out.indices.push_reserved(a), out.indices.push_reserved(b), out.indices.push_reserved(c);
    out.triangle_materials.push_reserved(material);
}

// Builds a latitude and longitude grid of 11 rings with 17 vertices each, 187 in all. Ten bands of
// 16 quads would make 320 triangles, and the two pole bands drop 16 each, which leaves 288. A
// change to either step count must be carried into the make_room numbers, the stride of 17 and the
// pole tests.
std::string_view add_sphere(MeshOutput& out, V3 centre, float radius, uint32_t material) {
    if (std::string_view t = make_room(out, 187, 288); !t.empty()) return t;
    // Read before the first push, since the indices below count from the mesh's previous end.
    const uint32_t first = static_cast<uint32_t>(out.vertex_count());
    for (int i = 0; i <= 10; ++i) {
        const float theta = pi * float(i) / 10;
        // The column j = 16 repeats the place of j = 0, so the quads can use v + 1 without
        // wrapping round at the seam.
        for (int j = 0; j <= 16; ++j) {
            const float phi = 2 * pi * float(j) / 16;
            const V3 n = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            vertex(out, centre + n * radius, n);
        }
    }
    for (uint32_t i = 0; i < 10; ++i)
        for (uint32_t j = 0; j < 16; ++j) {
            // Top left corner of a quad: v + 1 is its neighbour on the same ring and v + 17 the
            // vertex below it on the next.
            const uint32_t v = first + 17 * i + j;
            // The 17 vertices of a pole ring fall on one point up to rounding, so the triangle
            // with two corners there would have no area. It is left out in the first band here and
            // in the last band on the next line.
            if (i != 0) triangle(out, v, v + 1, v + 17, material);
            if (i != 9) triangle(out, v + 1, v + 18, v + 17, material);
        }
    return {};
}

// Expects a unit vector. The cross product with the x axis shrinks to nothing as a nears that
// axis, so from 0.9 upwards the y axis takes over, which is then well away from a.
V3 perpendicular(V3 a) { return normalised(std::fabs(a.x) < 0.9f ? cross(a, {1, 0, 0}) : cross(a, {0, 1, 0})); }

// An open tube without end caps: 11 pairs of vertices, the last pair repeating the first at the
// seam, and 10 quads of two triangles. That gives the 22 and 20 asked of make_room.
std::string_view add_cylinder(MeshOutput& out, V3 start, V3 end, float radius, uint32_t material) {
    const V3 d = end - start;
    // Equal ends give no axis to build a frame on, so such a tube adds nothing and still counts as
    // success.
    if (d.x == 0 && d.y == 0 && d.z == 0) return {};
    if (std::string_view t = make_room(out, 22, 20); !t.empty()) return t;
    const V3 a = normalised(d);
    const V3 u = perpendicular(a);
    // Both a and u are unit length and at right angles, so w is a unit vector as well and the ring
    // below is a true circle.
    const V3 w = cross(a, u);
    const uint32_t first = static_cast<uint32_t>(out.vertex_count());
    for (int k = 0; k <= 10; ++k) {
        const float angle = 2 * pi * float(k) / 10;
        const V3 n = u * std::cos(angle) + w * std::sin(angle);
        vertex(out, start + n * radius, n);
        vertex(out, end + n * radius, n);
    }
    for (uint32_t k = 0; k < 10; ++k) {
        // Even offsets lie on the start ring and odd ones on the end ring, so v and v + 1 share an
        // angle and v + 2 and v + 3 have the next one.
        const uint32_t v = first + 2 * k;
        triangle(out, v, v + 2, v + 1, material);
        triangle(out, v + 1, v + 2, v + 3, material);
    }
    return {};
}

// Picks the side on which the extra tubes of a multiple bond lie, so that they fall in the plane
// of a neighbouring bond. The first bond in list order that shares an atom and is not parallel
// decides; without one, some perpendicular is used. Needs d to be the unit direction of the bond
// and the atom indices to be in range.
V3 bond_offset_direction(const Molecule& m, const MoleculeBond& bond, V3 d) {
    for (const MoleculeBond& other : m.bonds) {
        // A repeat of the same bond, in either direction, runs parallel to it and says nothing
        // about a plane.
        const bool same = (other.first == bond.first && other.second == bond.second) ||
                          (other.first == bond.second && other.second == bond.first);
        if (same) continue;
        int64_t shared = -1, far = -1;
        if (other.first == bond.first || other.first == bond.second) shared = other.first, far = other.second;
        else if (other.second == bond.first || other.second == bond.second) shared = other.second, far = other.first;
        if (shared < 0) continue;
        const V3 v = position(m.atoms[size_t(far)]) - position(m.atoms[size_t(shared)]);
        // Removes the part of v that runs along d. With d = (1, 0, 0) and v = (-0.5, 0.87, 0) the
        // dot product is -0.5, across is (0, 0.87, 0) and the result is (0, 1, 0).
        const V3 across = v - d * dot(v, d);
        // A neighbour in line with the bond leaves almost nothing across it, and normalising that
        // would blow up rounding noise, so the search moves on.
        if (std::sqrt(dot(across, across)) > 0.0001f) return normalised(across);
    }
    return perpendicular(d);
}

}  // namespace

int64_t element_index(std::string_view symbol) {
    while (!symbol.empty() && (symbol.front() == ' ' || symbol.front() == '\t')) symbol.remove_prefix(1);
    // Trailing carriage returns are cut as well, so a symbol at the end of a CRLF line still
    // matches.
    while (!symbol.empty() && (symbol.back() == ' ' || symbol.back() == '\t' || symbol.back() == '\r'))
        symbol.remove_suffix(1);
    for (int64_t i = 0; i < unknown_element; ++i)
        if (symbol == elements[i].symbol) return i;
    // The length test also protects the buffer: three characters at most leave the fourth byte
    // zero, which ends the string for the comparison below.
    if (symbol.empty() || symbol.size() > 3) return unknown_element;
    char folded[4] = {};
    for (size_t i = 0; i < symbol.size(); ++i) {
        char c = symbol[i];
        // Folding turns "CL" and "cl" into "Cl". It also turns "CO" into "Co", so an upper-case
        // pair is read as one two-letter element.
        if (i == 0 && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (i > 0 && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        folded[i] = c;
    }
    for (int64_t i = 0; i < unknown_element; ++i)
        if (std::string_view(folded) == elements[i].symbol) return i;
    return unknown_element;
}

void spread_molecules(std::vector<Molecule>& molecules) {
    const size_t n = molecules.size();
    if (n < 2) return;
    struct Box {
        V3 lo, hi;
    };
    std::vector<Box> boxes(n);
    float largest = 0;
    for (size_t q = 0; q < n; ++q) {
        // The inverted start lets the first atom set both corners. A molecule without atoms keeps
        // it: its extents are minus infinity and leave largest alone, it sorts last, and it meets
        // no finite box.
        Box b{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
        for (const MoleculeAtom& a : molecules[q].atoms) {
            b.lo = {std::min(b.lo.x, a.x), std::min(b.lo.y, a.y), std::min(b.lo.z, a.z)};
            b.hi = {std::max(b.hi.x, a.x), std::max(b.hi.y, a.y), std::max(b.hi.z, a.z)};
        }
        boxes[q] = b;
        largest = std::max({largest, b.hi.x - b.lo.x, b.hi.y - b.lo.y, b.hi.z - b.lo.z});
    }
    // Sorted by their lowest x, only boxes that start before one ends can
    // meet it: the test stays cheap for the many small molecules of a file.
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    // Sorts indices, not boxes, because boxes must stay in file order for the grid below.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return boxes[a].lo.x < boxes[b].lo.x; });
    bool overlap = false;
    for (size_t i = 0; i < n && !overlap; ++i) {
        const Box& a = boxes[order[i]];
        // The order already gives a.lo.x <= b.lo.x, so this loop condition completes the x test
        // and the body compares y and z alone.
        for (size_t j = i + 1; j < n && boxes[order[j]].lo.x <= a.hi.x; ++j) {
            const Box& b = boxes[order[j]];
            if (a.lo.y <= b.hi.y && b.lo.y <= a.hi.y && a.lo.z <= b.hi.z && b.lo.z <= a.hi.z) {
                overlap = true;
                break;
            }
        }
    }
    if (!overlap) return;
    const size_t columns = static_cast<size_t>(std::ceil(std::sqrt(double(n))));
    // The pitch is the largest extent on any axis plus a quarter, and at least 1.25, so single
    // atoms with an extent of zero are still set apart.
    const float cell = std::max(largest, 1.0f) * 1.25f;
    for (size_t q = 0; q < n; ++q) {
        const Box& b = boxes[q];
        const V3 centre = (b.lo + b.hi) * 0.5f;
        // Fills rows along x, then steps along z, with the centres at y = 0. Five molecules make
        // three columns; with a largest extent of 4 the cell is 5, and molecule 4 lands at (5, 0,
        // 5).
        const V3 target = {cell * float(q % columns), 0, cell * float(q / columns)};
        const V3 move = target - centre;
        for (MoleculeAtom& a : molecules[q].atoms) a.x += move.x, a.y += move.y, a.z += move.z;
    }
}

std::string_view mesh_molecules(const std::vector<Molecule>& molecules, MeshOutput& out, VoxCancel cancel) {
    // Material index by element row, with -1 for an element not yet met. It lives for one call, so
    // a second call on the same mesh appends its own materials.
    int32_t material_of[110];
    for (int32_t& m : material_of) m = -1;
    auto material_for = [&](int64_t element, uint32_t& material) {
        // An element outside the table falls back to the unknown row, which keeps both array
        // lookups in range. The sphere radius below applies the same rule.
        const int64_t e = element >= 0 && element <= unknown_element ? element : unknown_element;
        if (material_of[e] < 0) {
            VoxelMaterial m{};
            // The table holds sRGB values, and the power 2.2 brings them close to linear light:
            // 0.5 becomes about 0.22.
            m.base_colour[0] = std::pow(elements[e].r, 2.2f);
            m.base_colour[1] = std::pow(elements[e].g, 2.2f);
            m.base_colour[2] = std::pow(elements[e].b, 2.2f);
            m.roughness = 0.35f;
            m.ior = 1.5f;
            // The index is taken before the push, while length is still the slot that the new
            // material will fill.
            material_of[e] = static_cast<int32_t>(out.materials.length);
            if (!out.materials.push(m)) return false;
        }
        material = static_cast<uint32_t>(material_of[e]);
        return true;
    };
    for (const Molecule& m : molecules) {
        for (const MoleculeAtom& a : m.atoms) {
            uint32_t material;
            if (!material_for(a.element, material)) return "sdf: out of memory";
            const int64_t e = a.element >= 0 && a.element <= unknown_element ? a.element : unknown_element;
            if (std::string_view t = add_sphere(out, position(a), 0.35f * elements[e].radius, material); !t.empty())
                return t;
        }
        for (const MoleculeBond& bond : m.bonds) {
            const V3 a = position(m.atoms[size_t(bond.first)]), b = position(m.atoms[size_t(bond.second)]);
            // Atoms in the same place, or a bond from an atom to itself, have no direction, so the
            // bond is left out without an error.
            if (a.x == b.x && a.y == b.y && a.z == b.z) continue;
            const V3 d = normalised(b - a);
            const V3 middle = (a + b) * 0.5f;
            struct Pair {
                float offset, radius;
            } pairs[3];
            int count = 0;
            switch (bond.type) {
            // Offsets are distances from the bond axis along p. Two tubes of radius 0.072 at plus
            // and minus 0.132 leave a gap of 0.12, as do the three tubes of type 3. Type 4 sets
            // one thin tube beside a full one, on the positive side of p.
            case 2: pairs[0] = {0.132f, 0.072f}, pairs[1] = {-0.132f, 0.072f}, count = 2; break;
            case 3: pairs[0] = {0, 0.072f}, pairs[1] = {0.264f, 0.072f}, pairs[2] = {-0.264f, 0.072f}, count = 3; break;
            case 4: pairs[0] = {0, 0.12f}, pairs[1] = {0.264f, 0.0504f}, count = 2; break;
            default: pairs[0] = {0, 0.12f}, count = 1; break;
            }
            // The neighbour search runs just for the types with offset tubes; the default case has
            // an offset of 0, so its p does not matter.
            const V3 p = bond.type >= 2 && bond.type <= 4 ? bond_offset_direction(m, bond, d) : V3{0, 0, 0};
            uint32_t first_material, second_material;
            if (!material_for(m.atoms[size_t(bond.first)].element, first_material) ||
                !material_for(m.atoms[size_t(bond.second)].element, second_material))
                return "sdf: out of memory";
            // Each tube is split at the midpoint, and each half takes the material of the atom it
            // touches.
            for (int k = 0; k < count; ++k) {
                const V3 o = p * pairs[k].offset;
                // Both halves of an offset pair run parallel to the bond.
                if (std::string_view t = add_cylinder(out, a + o, middle + o, pairs[k].radius, first_material);
                    !t.empty())
                    return t;
                if (std::string_view t = add_cylinder(out, middle + o, b + o, pairs[k].radius, second_material);
                    !t.empty())
                    return t;
            }
        }
        if (cancel.asked()) return "sdf: cancelled";
    }
    return {};
}

}  // namespace tarnwick::codecs
