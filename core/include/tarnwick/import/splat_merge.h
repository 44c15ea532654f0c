// Merging the Gaussian splats of placed scenes into one scene's splats: the
// clouds are brought to one spherical-harmonics degree, shared SH palettes
// are unpacked, and each splat's position, covariance and SH coefficients
// are carried through the placement matrix.
#pragma once

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// Appends the splats of `source`, moved by `placement` (column-major; the
// upper 3x3 may scale, shear or mirror), to `destination`. The merged degree
// is the larger of the two (an empty destination counts as 0); a source that
// uses a palette keeps it only when the destination holds no splats yet,
// otherwise both are unpacked. A source without splats changes nothing.
void merge_splats(SceneSplats& destination, const SceneSplats& source, const Mat4& placement);

// Replaces a palette in use (any palette index held) by per-splat
// coefficients; an index past the palette gives zeros. Nothing happens
// without palette indices.
void expand_sh_palette(SceneSplats& splats);

// Band matrices that rotate SH coefficients of bands 1 to 3: band b's matrix
// is the upper-left (2b + 1) x (2b + 1) block of m[b - 1]; coefficients of
// bands above `degree` are left at zero by rotate_sh.
struct ShRotation {
    float m[3][7][7] = {};
    int degree = 3;
};

// The band matrices of the 3x3 rotation `r` (row-major), fitted by least
// squares over 64 directions.
ShRotation sh_rotation_matrices(const float r[9]);

// Rotates one splat's coefficients (triples, coefficient-major) of bands 1
// to rotation.degree from `source` into `destination`; both hold at least
// 3 x ((degree + 1)^2 - 1) floats.
void rotate_sh(const ShRotation& rotation, const float* source, float* destination);

// The 15 real SH basis values of bands 1 to 3 in direction (x, y, z).
void sh_basis(float x, float y, float z, float out[15]);

// Eigenvalues and eigenvectors (columns of `vectors`, row-major) of a
// symmetric 3x3 matrix (row-major) by cyclic Jacobi rotations.
void symmetric_eigen3(const double a[9], double values[3], double vectors[9]);

// The unit quaternion (x, y, z, w) of a rotation matrix (row-major).
Vec4 quat_from_matrix(const double m[9]);

}  // namespace tarnwick
