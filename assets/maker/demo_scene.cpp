/*
 * Builds a brass vase as the text of an ASCII FBX file, from constants alone. The silhouette curve
 * gives a profile in five runs, and each run is turned round the Y axis into rings of vertices
 * joined by triangles. Runs share no vertices, so each keeps its own normals and the corners
 * between them stay sharp. Positions, UVs and normal parts are filled in step, one entry per
 * vertex, and the later passes over the polygons rely on those matching indices.
 */
#include "demo_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace tarnwick::assets {
namespace {

constexpr double pi = 3.14159265358979323846;
// 72 segments are 5 degrees each, but a ring stores 73 vertices: the last repeats the first one's
// place with u = 1 instead of 0, so the texture doesn't run backwards across the seam.
constexpr uint32_t around = 72;  // segments of the lathe
constexpr double wall = 0.35;    // cm
constexpr double height = 30.0;  // cm

// The outer radius at a height: a Catmull-Rom curve through the vase's
// silhouette, a wide belly under a narrow neck that flares to the lip.
double outer_radius(double y) {
    // Pairs of height and radius. Heights must rise strictly, as the gap between two of them is a
    // divisor below. The first and last pairs lie outside the vase and only shape the curve's
    // ends.
    static constexpr double knots[][2] = {{-1, 5.0},  {0, 5.6},     {1.2, 6.4},  {5, 8.6},   {10, 9.6},
                                          {15, 8.7},  {20, 5.8},    {24, 3.7},   {27, 3.8},  {29.3, 4.9},
                                          {30, 5.2},  {31, 5.6}};
    constexpr size_t n = sizeof knots / sizeof knots[0];
    // k starts at 1 and stops at n - 3, so the knots k - 1 to k + 2 exist. For y = 12 it ends at
    // 4, the span from 10 to 15: t is 0.4 and the radius comes out at about 9.47.
    size_t k = 1;
    while (k + 3 < n && knots[k + 1][0] < y) ++k;
    const double y0 = knots[k][0], y1 = knots[k + 1][0];
    // Heights beyond the span are held at its end, so y = 31 gives the radius 5.2 of height 30.
    const double t = std::clamp((y - y0) / (y1 - y0), 0.0, 1.0);
    const double p0 = knots[k - 1][1], p1 = knots[k][1], p2 = knots[k + 1][1], p3 = knots[k + 2][1];
    return 0.5 * ((2 * p1) + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                  (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
}

struct Point {
    double r, y;
};

// The profile the lathe turns, from the centre of the foot round the
// outside, over the lip and down the inside to the centre of the inner
// floor. Each run is smooth; the corners between runs stay sharp.
std::vector<std::vector<Point>> profile_runs() {
    std::vector<std::vector<Point>> runs(5);
    const double foot = outer_radius(0);
    for (int i = 0; i <= 8; ++i) runs[0].push_back({foot * i / 8, 0});
    for (int i = 0; i <= 90; ++i) {
        const double y = height * i / 90;
        runs[1].push_back({outer_radius(y), y});
    }
    // The lip is a half circle of radius 0.175 about r = 5.025. It runs from the outer wall at 5.2
    // over the top at height 30.175 to the inner wall at 4.85, where the fourth run starts.
    const double lip_outer = outer_radius(height), centre = lip_outer - wall / 2;
    for (int i = 0; i <= 8; ++i) {
        const double a = pi * i / 8;
        runs[2].push_back({centre + wall / 2 * std::cos(a), height + wall / 2 * std::sin(a)});
    }
    const double floor_y = 1.0;
    for (int i = 0; i <= 80; ++i) {
        const double y = height - (height - floor_y) * i / 80;
        // The wall is taken off horizontally, so it is 0.35 cm along the radius and thinner across
        // where the side slopes.
        runs[3].push_back({outer_radius(y) - wall, y});
    }
    const double inner = outer_radius(floor_y) - wall;
    for (int i = 0; i <= 8; ++i) runs[4].push_back({inner * (8 - i) / 8, floor_y});
    return runs;
}

// An array element: "Name: *count {" and its values on one "a:" line.
template <typename T>
void append_array(std::string& out, const char* name, const std::vector<T>& values) {
    char text[64];
    std::snprintf(text, sizeof text, "\t\t%s: *%zu {\n\t\t\ta: ", name, values.size());
    out += text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        // Six significant digits are enough for coordinates, but indices must stay exact: as %.6g,
        // 1234567 would become 1.23457e+06.
        if constexpr (std::is_floating_point_v<T>) std::snprintf(text, sizeof text, "%.6g", double(values[i]));
        else std::snprintf(text, sizeof text, "%lld", static_cast<long long>(values[i]));
        out += text;
    }
    out += "\n\t\t}\n";
}

}  // namespace

std::string demo_scene_fbx() {
    std::vector<double> positions, uvs, normals;
    std::vector<int64_t> polygons;
    std::vector<std::array<double, 2>> vertex_normals;  // radial and up part of each vertex's normal
    const std::vector<std::vector<Point>> runs = profile_runs();
    double length = 0;
    for (const auto& run : runs)
        for (size_t i = 1; i < run.size(); ++i) length += std::hypot(run[i].r - run[i - 1].r, run[i].y - run[i - 1].y);
    // Not set back between runs, so v climbs from 0 at the foot's centre to 1 at the centre of the
    // inner floor. The total length has to be known first to divide by.
    double along = 0;
    for (const auto& run : runs) {
        const int64_t first = int64_t(positions.size() / 3);
        for (size_t i = 0; i < run.size(); ++i) {
            if (i > 0) along += std::hypot(run[i].r - run[i - 1].r, run[i].y - run[i - 1].y);
            // The profile's direction here; the normal is it turned a
            // quarter outwards (away from the solid).
            const Point& a = run[i == 0 ? 0 : i - 1];
            const Point& b = run[i + 1 < run.size() ? i + 1 : i];
            const double dr = b.r - a.r, dy = b.y - a.y, d = std::hypot(dr, dy);
            // Going up the outside, dr = 0 and dy > 0 give (1, 0), away from the axis; along the
            // foot, dy = 0 gives (0, -1), down. The inside runs downwards, so the same formula
            // points into the hollow. The order of the triangle corners agrees with these normals.
            const double nr = dy / d, ny = -dr / d;
            for (uint32_t j = 0; j <= around; ++j) {
                const double angle = 2 * pi * j / around;
                positions.push_back(run[i].r * std::cos(angle));
                positions.push_back(run[i].y);
                positions.push_back(run[i].r * std::sin(angle));
                uvs.push_back(double(j) / around);
                uvs.push_back(along / length);
                vertex_normals.push_back({nr, ny});
            }
        }
        const auto vertex = [&](size_t i, uint32_t j) { return first + int64_t(i * (around + 1) + j); };
        for (size_t i = 0; i + 1 < run.size(); ++i)
            for (uint32_t j = 0; j < around; ++j) {
                // A ring of radius 0 is a single point: its quads are
                // triangles.
                const int64_t q[4] = {vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1), vertex(i, j + 1)};
                // When ring i is a point, q[0] and q[3] coincide and the second triangle has no
                // area; when ring i + 1 is one, q[1] and q[2] coincide and the first has none.
                // Those are left out.
                const bool pole_a = run[i].r < 1e-9, pole_b = run[i + 1].r < 1e-9;
                const int64_t tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
                for (int t = 0; t < 2; ++t) {
                    if ((t == 0 && pole_b) || (t == 1 && pole_a)) continue;
                    polygons.push_back(tris[t][0]);
                    polygons.push_back(tris[t][1]);
                    // FBX marks a polygon's last corner by the bitwise complement of its index: 5
                    // becomes -6, and 0 becomes -1, which a plain minus sign couldn't show.
                    polygons.push_back(~tris[t][2]);
                }
            }
    }
    // Writes one normal per polygon corner, in the order of the polygons, as the ByPolygonVertex
    // and Direct mapping below requires.
    for (const int64_t p : polygons) {
        const int64_t v = p < 0 ? ~p : p;
        // Rings are 73 vertices long and runs hold whole rings, so the remainder is the place on
        // the ring: vertex 75 gives 2, an angle of 10 degrees.
        const double angle = 2 * pi * double(v % (around + 1)) / around;
        const auto& n = vertex_normals[size_t(v)];
        normals.push_back(n[0] * std::cos(angle));
        normals.push_back(n[1]);
        normals.push_back(n[0] * std::sin(angle));
    }
    std::vector<int64_t> uv_index;
    // A UV was stored with each position, so the vertex index serves for both.
    for (const int64_t p : polygons) uv_index.push_back(p < 0 ? ~p : p);

    std::string out =
        "; FBX 7.4.0 project file\n"
        "FBXHeaderExtension:  {\n"
        "\tFBXHeaderVersion: 1003\n"
        "\tFBXVersion: 7400\n"
        "\tCreator: \"Tarnwick demo scene\"\n"
        "}\n"
        "GlobalSettings:  {\n"
        "\tVersion: 1000\n"
        "\tProperties70:  {\n"
        "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\",1\n"
        "\t\tP: \"UpAxisSign\", \"int\", \"Integer\", \"\",1\n"
        "\t\tP: \"FrontAxis\", \"int\", \"Integer\", \"\",2\n"
        "\t\tP: \"FrontAxisSign\", \"int\", \"Integer\", \"\",1\n"
        "\t\tP: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n"
        "\t\tP: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n"
        "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",1\n"
        "\t}\n"
        "}\n"
        "Objects:  {\n"
        "\tGeometry: 1000, \"Geometry::brass_vase\", \"Mesh\" {\n"
        "\t\tGeometryVersion: 124\n";
    append_array(out, "Vertices", positions);
    append_array(out, "PolygonVertexIndex", polygons);
    out += "\t\tLayerElementNormal: 0 {\n"
           "\t\t\tVersion: 101\n"
           "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
           "\t\t\tReferenceInformationType: \"Direct\"\n";
    append_array(out, "Normals", normals);
    out += "\t\t}\n"
           "\t\tLayerElementUV: 0 {\n"
           "\t\t\tVersion: 101\n"
           "\t\t\tName: \"UVMap\"\n"
           "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
           "\t\t\tReferenceInformationType: \"IndexToDirect\"\n";
    append_array(out, "UV", uvs);
    append_array(out, "UVIndex", uv_index);
    // Brass: a metal (the reflection factor, as this program's own files
    // carry it) of roughness 0.3 (the exponent 2 / 0.3^4 - 2).
    out += "\t\t}\n"
           "\t\tLayerElementMaterial: 0 {\n"
           "\t\t\tVersion: 101\n"
           "\t\t\tMappingInformationType: \"AllSame\"\n"
           "\t\t\tReferenceInformationType: \"IndexToDirect\"\n"
           "\t\t\tMaterials: *1 {\n"
           "\t\t\t\ta: 0\n"
           "\t\t\t}\n"
           "\t\t}\n"
           "\t\tLayer: 0 {\n"
           "\t\t\tVersion: 100\n"
           "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementNormal\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n"
           "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementUV\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n"
           "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementMaterial\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n"
           "\t\t}\n"
           "\t}\n"
           "\tModel: 2000, \"Model::brass_vase\", \"Mesh\" {\n"
           "\t\tVersion: 232\n"
           "\t\tShading: T\n"
           "\t\tCulling: \"CullingOff\"\n"
           "\t}\n"
           "\tMaterial: 3000, \"Material::brass\", \"\" {\n"
           "\t\tVersion: 102\n"
           "\t\tShadingModel: \"phong\"\n"
           "\t\tProperties70:  {\n"
           "\t\t\tP: \"ShadingModel\", \"KString\", \"\", \"\", \"phong\"\n"
           "\t\t\tP: \"DiffuseColor\", \"Color\", \"\", \"A\",0.86,0.66,0.32\n"
           "\t\t\tP: \"DiffuseFactor\", \"Number\", \"\", \"A\",1\n"
           "\t\t\tP: \"ShininessExponent\", \"Number\", \"\", \"A\",244.9\n"
           "\t\t\tP: \"ReflectionFactor\", \"Number\", \"\", \"A\",1\n"
           "\t\t}\n"
           "\t}\n"
           "}\n"
           "Connections:  {\n"
           "\tC: \"OO\",1000,2000\n"
           "\tC: \"OO\",2000,0\n"
           "\tC: \"OO\",3000,2000\n"
           "}\n";
    // The connections hang the geometry 1000 and the material 3000 on the model 2000, and the
    // model on 0, the scene's root. The numbers must match the ids of the objects above.
    return out;
}

}  // namespace tarnwick::assets
