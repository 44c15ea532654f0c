// Molecule files and text distance grids through the format-4 reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tarnwick/codecs/voxels/abi.h"
#include "voxels/molecule_mesh.h"

using namespace tarnwick::codecs;

namespace {

struct Decoded {
    VoxelMesh mesh{};
    int32_t ok;
    explicit Decoded(const std::string& text) {
        ok = tv_decode(Tv_Format_Sdf, reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()), nullptr,
                       nullptr, nullptr, nullptr, &mesh);
    }
    ~Decoded() { tv_mesh_free(&mesh); }
};

// V2000 lines are read by column: three coordinates of ten characters, a space, then the symbol in
// three, so %-3s pads a one-letter symbol to keep the later fields in place.
std::string atom_line(float x, float y, float z, const char* symbol) {
    char line[80];
    std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0", x, y, z, symbol);
    return line;
}

std::string v2000(const std::vector<std::string>& atoms, const std::vector<std::string>& bonds) {
    char counts[64];
    // Both counts take three columns, which caps a record at 999 atoms. The counts line has to be
    // the fourth, after the title, program and comment lines.
    std::snprintf(counts, sizeof counts, "%3zu%3zu  0  0  0  0  0  0  0  0999 V2000", atoms.size(), bonds.size());
    std::string s = "name\n  program\n\n" + std::string(counts) + "\n";
    for (const std::string& a : atoms) s += a + "\n";
    for (const std::string& b : bonds) s += b + "\n";
    return s + "M  END\n";
}

// tube_vertices is for one half of a tube: a single bond adds 2 * 22 vertices, a double 4 * 22 and
// a triple 6 * 22. A change to the meshing of spheres or tubes has to be matched here.
constexpr int sphere_vertices = 187, sphere_triangles = 288, tube_vertices = 22;

}  // namespace

TEST(SdfMolecules, OneMolFileWithADoubleBond) {
    Decoded d(v2000({atom_line(0, 0, 0, "C"), atom_line(1.2f, 0, 0, "O")}, {"  1  2  2  0"}));
    ASSERT_TRUE(d.ok) << d.mesh.error;
    EXPECT_EQ(d.mesh.material_count, 2);
    // Two spheres and two pairs of half tubes.
    EXPECT_EQ(d.mesh.vertex_count, 2 * sphere_vertices + 4 * tube_vertices);
    // Materials hold linear colour, so 0.565 is raised to the power 2.2; material 0 belongs to the
    // first atom's element and material 1 to the second's.
    EXPECT_NEAR(d.mesh.materials[0].base_colour[0], std::pow(0.565f, 2.2f), 1e-6f);
    EXPECT_NEAR(d.mesh.materials[1].base_colour[1], std::pow(0.051f, 2.2f), 1e-6f);
}

TEST(SdfMolecules, BondsAndRecords) {
    struct Case {
        std::string text;
        int vertices;  // -1: the decode fails
        const char* error;
    } cases[] = {
        // One atom: one sphere of 187 vertices.
        {v2000({atom_line(0, 0, 0, "N")}, {}), sphere_vertices, ""},
        // Bonds naming atom 0 or 3 are dropped; a 6-character bond line is single.
        {v2000({atom_line(0, 0, 0, "C"), atom_line(1, 0, 0, "C")}, {"  0  1  1", "  1  3  1", "  1  2"}),
         2 * sphere_vertices + 2 * tube_vertices, ""},
        // Types 0 and 5 draw as single bonds; triple is three pairs; aromatic two.
        {v2000({atom_line(0, 0, 0, "C"), atom_line(1, 0, 0, "C")}, {"  1  2  5"}),
         2 * sphere_vertices + 2 * tube_vertices, ""},
        {v2000({atom_line(0, 0, 0, "C"), atom_line(1, 0, 0, "C")}, {"  1  2  3"}),
         2 * sphere_vertices + 6 * tube_vertices, ""},
        {v2000({atom_line(0, 0, 0, "C"), atom_line(1, 0, 0, "C")}, {"  1  2  4"}),
         2 * sphere_vertices + 4 * tube_vertices, ""},
        // Two records, the second after "$$$$".
        {v2000({atom_line(0, 0, 0, "C")}, {}) + "$$$$\n" + v2000({atom_line(0, 0, 0, "H")}, {}) + "$$$$\n",
         2 * sphere_vertices, ""},
        // A MOL file whose title line is empty.
        {"\n" + v2000({atom_line(0, 0, 0, "C")}, {}).substr(5), sphere_vertices, ""},
        // A bad record is skipped when another reads.
        {"x\n\n\n  a  b  V2000\n$$$$\n" + v2000({atom_line(0, 0, 0, "C")}, {}), sphere_vertices, ""},
        {"x\n\n\n  a  b  V2000\n$$$$\n\n\n\n  z  1  V2000\n", -1, "sdf: the counts do not fit the record"},
        {"x\n\n\nV2000\n", -1, "sdf: a short counts line"},
        {"x\n\n\n  1  0  V2000\n  0.0  C\n", -1, "sdf: a short atom line"},
        {"x\n\n\n  no version here\nV2000\n", -1, "sdf: no molecule could be read"},
    };
    for (const Case& c : cases) {
        Decoded d(c.text);
        if (c.vertices < 0) {
            EXPECT_FALSE(d.ok);
            EXPECT_STREQ(d.mesh.error, c.error);
        } else {
            ASSERT_TRUE(d.ok) << d.mesh.error << "\n" << c.text;
            EXPECT_EQ(d.mesh.vertex_count, c.vertices) << c.text;
        }
    }
    Decoded one(v2000({atom_line(0, 0, 0, "N")}, {}));
    EXPECT_EQ(one.mesh.index_count, 3 * sphere_triangles);
}

TEST(SdfMolecules, V3000Statements) {
    // The trailing - joins the next M  V30 line to the statement, so atom 2 gets x 1.2 and y and z
    // 0. Atom numbers may have gaps, as 7 after 2. The total is 3 * 187 + 2 * 22 = 605 vertices.
    const std::string text =
        "name\n\n\n  0  0  0     0  0            999 V3000\n"
        "M  V30 BEGIN CTAB\nM  V30 COUNTS 3 1 0 0 0\nM  V30 BEGIN ATOM\n"
        "M  V30 1 C 0 0 0 0\nM  V30 2 O 1.2 -\nM  V30 0 0 0\nM  V30 7 Xx 5 5 5 0\nM  V30 END ATOM\n"
        "M  V30 BEGIN BOND\nM  V30 1 1 1 2\nM  V30 2 1 1 9\nM  V30 END BOND\nM  V30 END CTAB\nM  END\n";
    Decoded d(text);
    ASSERT_TRUE(d.ok) << d.mesh.error;
    // Three atoms (one split over two lines), one bond (atom 9 is never defined).
    EXPECT_EQ(d.mesh.vertex_count, 3 * sphere_vertices + 2 * tube_vertices);
    EXPECT_EQ(d.mesh.material_count, 3);
    EXPECT_NEAR(d.mesh.materials[2].base_colour[1], std::pow(0.08f, 2.2f), 1e-6f);  // the unknown element
    Decoded empty("name\n\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN ATOM\nM  V30 END ATOM\nM  END\n");
    EXPECT_STREQ(empty.mesh.error, "sdf: a V3000 record without atoms");
    Decoded short_atom("name\n\n\n  V3000\nM  V30 BEGIN ATOM\nM  V30 1 C 0 0\nM  END\n");
    EXPECT_STREQ(short_atom.mesh.error, "sdf: a short V3000 atom line");
    Decoded unnumbered("name\n\n\n  V3000\nM  V30 BEGIN ATOM\nM  V30 x C 0 0 0\nM  END\n");
    EXPECT_STREQ(unnumbered.mesh.error, "sdf: a V3000 atom without a number");
}

TEST(SdfMolecules, ElementSymbols) {
    // Indices are the atomic number less one: Cl is 17 and gives 16, H gives 0, Mt gives 108. Case
    // and surrounding spaces do not matter, but a longer word is not cut down to a symbol, so
    // Carbon is unknown.
    EXPECT_EQ(element_index("Cl"), 16);
    EXPECT_EQ(element_index("CL"), 16);
    EXPECT_EQ(element_index("cl"), 16);
    EXPECT_EQ(element_index(" H "), 0);
    EXPECT_EQ(element_index("Mt"), 108);
    EXPECT_EQ(element_index("Xx"), unknown_element);
    EXPECT_EQ(element_index("Carbon"), unknown_element);
}

TEST(SdfMolecules, OverlappingMoleculesAreLaidOutOnAGrid) {
    // Two atoms 2 apart along x, so the box is x to x + 2 and its centre x + 1; that is the + 1 in
    // the checks below.
    auto molecule = [](float x) {
        Molecule m;
        m.atoms.push_back({x, 0, 0, 5});
        m.atoms.push_back({x + 2, 0, 0, 5});
        return m;
    };
    std::vector<Molecule> apart = {molecule(0), molecule(10)};
    spread_molecules(apart);
    EXPECT_EQ(apart[1].atoms[0].x, 10);  // no overlap: nothing moves
    std::vector<Molecule> five = {molecule(0), molecule(1), molecule(2), molecule(2), molecule(4)};
    spread_molecules(five);
    // Three columns of cells 2.5 wide; each box centre lands on its cell.
    const float cell = 2 * 1.25f;
    // A cell is the box width of 2 with a quarter added, 2.5. Molecule 2 takes column 2 at x 5.0
    // and molecule 3 starts the next row, at x 0 and z 2.5.
    EXPECT_FLOAT_EQ(five[0].atoms[0].x + 1, 0);
    EXPECT_FLOAT_EQ(five[2].atoms[0].x + 1, 2 * cell);
    EXPECT_FLOAT_EQ(five[3].atoms[0].x + 1, 0);
    EXPECT_FLOAT_EQ(five[3].atoms[0].z, cell);
    // 0 to 2 and 2 to 4 share just the plane x = 2. That counts as an overlap, so the second
    // centre moves from 3 to 2.5.
    std::vector<Molecule> touching = {molecule(0), molecule(2)};
    spread_molecules(touching);
    EXPECT_FLOAT_EQ(touching[1].atoms[0].x + 1, cell);
}

TEST(SdfMolecules, TooManyAtoms) {
    // A V2000 record holds at most 999 atoms (a three-column count): 200
    // full records and one of 201 atoms bring the file to 200,001.
    const std::string full = v2000(std::vector<std::string>(999, atom_line(0, 0, 0, "C")), {});
    std::string many;
    for (int i = 0; i < 200; ++i) many += full + "$$$$\n";
    many += v2000(std::vector<std::string>(201, atom_line(0, 0, 0, "C")), {});
    Decoded d(many);
    EXPECT_FALSE(d.ok);
    EXPECT_STREQ(d.mesh.error, "sdf: too many atoms");
}

TEST(SdfGrids, ZeroSurfaceOfATextGrid) {
    // Size, then origin and spacing, then the values with x fastest. The distance is negative
    // inside a sphere of 2.5 steps around 3.5, so the surface spans 1 to 6 on each axis and stays
    // inside the grid's 0 to 7.
    std::string grid = "8 8 8\n-1 -1 -1 0.25\n";
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                grid += std::to_string(std::sqrt(float((x - 3.5) * (x - 3.5) + (y - 3.5) * (y - 3.5) + (z - 3.5) * (z - 3.5))) - 2.5f) + " ";
    Decoded d(grid);
    ASSERT_TRUE(d.ok) << d.mesh.error;
    EXPECT_GT(d.mesh.index_count, 0);
    for (int32_t v = 0; v < d.mesh.vertex_count; ++v) {
        const float* p = d.mesh.positions + v * 3;
        // Grid point (x, y, z) lies at -1 + 0.25 x: the centre is at -0.125.
        const float dx = p[0] + 0.125f, dy = p[1] + 0.125f, dz = p[2] + 0.125f;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 2.5f * 0.25f, 0.1f);
    }
    // A 2 x 2 x 2 grid needs 8 values: seven, or a q in place of the eighth, end it early. A size
    // of 1 is refused, as one point has no neighbour to cross zero with, and a spacing of 0 would
    // put all points in one place.
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"2 2 2\n0 0 0 1\n1 1 1 1 1 1 1 1\n", "sdf: the field never crosses zero"},
        {"2 2\n", "sdf: not a distance grid"},
        {"1 2 2\n0 0 0 1\n", "sdf: not a distance grid"},
        {"1024 1024 1024\n0 0 0 1\n", "sdf: not a distance grid"},
        {"2 2 2\n0 x 0 1\n", "sdf: no origin"},
        {"2 2 2\n0 0 0 0\n", "sdf: no spacing"},
        {"2 2 2\n0 0 0 1\n1 1 1\n", "sdf: the grid ends early"},
        {"2 2 2\n0 0 0 1\n1 1 1 1 1 1 1 q      \n", "sdf: the grid ends early"},
    };
    for (const Case& c : cases) {
        Decoded e(c.text);
        EXPECT_FALSE(e.ok);
        EXPECT_STREQ(e.mesh.error, c.error);
    }
}
