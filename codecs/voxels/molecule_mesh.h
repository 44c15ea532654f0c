// Ball-and-stick meshes of molecules: each atom a sphere coloured and sized
// by its element, each bond one to three pairs of tubes by its type;
// molecules whose boxes overlap are first laid out on a grid.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tarnwick/codecs/voxels/builder.h"
#include "voxels/vox.h"

namespace tarnwick::codecs {

constexpr int64_t unknown_element = 109;

struct MoleculeAtom {
    float x = 0, y = 0, z = 0;
    int64_t element = unknown_element;  // 0..108 into the element table, 109 unknown
};

struct MoleculeBond {
    int64_t first = 0, second = 0;  // 0-based atom indices
    int64_t type = 1;               // 1 single, 2 double, 3 triple, 4 aromatic; others kept
};

struct Molecule {
    std::vector<MoleculeAtom> atoms;
    std::vector<MoleculeBond> bonds;
};

// The element index of a symbol: an exact match, else (for 1 to 3
// characters) the symbol with its first letter upper-cased and the rest
// lower-cased, else 109.
int64_t element_index(std::string_view symbol);

// Moves the molecules onto a grid, in file order, when two of their boxes
// overlap (touching counts); one molecule never moves.
void spread_molecules(std::vector<Molecule>& molecules);

// Appends every molecule's spheres and tubes, one material per element in
// order of first use. Returns an empty text, "sdf: cancelled" (polled after
// each molecule), "sdf: out of memory" or "sdf: the mesh is too large".
std::string_view mesh_molecules(const std::vector<Molecule>& molecules, MeshOutput& out, VoxCancel cancel);

}  // namespace tarnwick::codecs
