/*
 * Writes the panel's vertex and pixel shaders as shader model 5.0 assembly text and assembles each
 * once per process. The vertex shader turns each op into a clipped box; the pixel shader loads the
 * op and runs the one block whose number equals the op's kind. The blocks are strings joined into
 * one program, so they share registers by convention: r2 to r7 hold the op's values, r8 and up are
 * scratch, and a block leaves its colour in r1 and its coverage in r0.x. The last instructions
 * multiply the two into the output alpha.
 */
#include "shaders.h"

#include "dxbc/assembler.h"

namespace tarnwick::gpu_ui {

namespace {

using dxbc::SignatureElement;

// Op members' byte offsets in the structured buffer (GpuOp).
constexpr const char* kLoads = R"(
ld_structured r7.xyzw, v1.x, l(112), t0.xyzw   // k: kind, layer, flags, ramp index
ld_structured r2.xyzw, v1.x, l(32), t0.xyzw    // shape
ld_structured r3.xyzw, v1.x, l(48), t0.xyzw    // radii
ld_structured r4.xyzw, v1.x, l(64), t0.xyzw    // extra
ld_structured r5.xyzw, v1.x, l(80), t0.xyzw    // colour
ld_structured r6.xyzw, v1.x, l(96), t0.xyzw    // texel rectangle
mov r1.xyzw, r5.xyzw
mov r0.x, l(0.0)
)";

// The signed distance from the pixel centre to a rounded rectangle (rect
// x0, y0, x1, y1 in `rect`, corner radii top-left, top-right, bottom-right,
// bottom-left in `radii`), the corner chosen by quadrant. Uses r8 and r9.
std::string rounded_rect_distance(const std::string& dst, const std::string& rect, const std::string& radii) {
    // The result is negative inside. For a rectangle 0, 0, 20, 10 with radii of 4, the pixel
    // centre (19.5, 5.5) gives offsets (9.5, 0.5), less the half sizes (-0.5, -4.5), plus the
    // radius (3.5, -0.5). The length of the positive part is 3.5, and 3.5 - 4 = -0.5. A radius of
    // 30 would be cut to 5, the smaller half size. The inputs must not lie in r8 or r9.
    return "add r8.xy, " + rect + ".xyxx, " + rect + ".zwzz\n"
           "mul r8.xy, r8.xyxx, l(0.5, 0.5, 0.5, 0.5)\n"          // centre
           "add r8.zw, " + rect + ".zzzw, -" + rect + ".xxxy\n"
           "mul r8.zw, r8.zzzw, l(0.5, 0.5, 0.5, 0.5)\n"          // half sizes
           "lt r9.xy, v0.xyxx, r8.xyxx\n"
           "movc r9.z, r9.x, " + radii + ".x, " + radii + ".y\n"   // top row
           "movc r9.w, r9.x, " + radii + ".w, " + radii + ".z\n"   // bottom row
           "movc r9.z, r9.y, r9.z, r9.w\n"
           "min r9.z, r9.z, r8.z\n"
           "min r9.z, r9.z, r8.w\n"                               // radius within the half sizes
           "add r9.xy, v0.xyxx, -r8.xyxx\n"
           "add r9.xy, |r9.xyxx|, -r8.zwzz\n"
           "add r9.xy, r9.xyxx, r9.zzzz\n"
           "max r8.xy, r9.xyxx, l(0.0, 0.0, 0.0, 0.0)\n"
           "dp2 r8.x, r8.xyxx, r8.xyxx\n"
           "sqrt r8.x, r8.x\n"
           "max r8.y, r9.x, r9.y\n"
           "min r8.y, r8.y, l(0.0)\n"
           "add r8.x, r8.x, r8.y\n"
           "add " + dst + ", r8.x, -r9.z\n";
}

// Coverage of a segment from `ends`.xy to `ends`.zw of line width `width`
// (a selected component). Uses r20 and r21.
std::string segment_coverage(const std::string& dst, const std::string& ends, const std::string& width) {
    // The pixel is projected onto the segment and the position clamped to 0..1, which gives round
    // ends. With a width of 2, a pixel centre 0.5 from the line gets 0.5 - 1 = -0.5 and so full
    // coverage, while one 1.5 away gets none.
    return "add r20.xy, v0.xyxx, -" + ends + ".xyxx\n"
           "add r20.zw, " + ends + ".zzzw, -" + ends + ".xxxy\n"
           "dp2 r21.x, r20.zwzz, r20.zwzz\n"
           "dp2 r21.y, r20.xyxx, r20.zwzz\n"
           "div r21.y, r21.y, r21.x\n"
           "lt r21.z, l(0.0), r21.x\n"
           "movc r21.y, r21.z, r21.y, l(0.0)\n"   // a point: the distance to its start
           "mov_sat r21.y, r21.y\n"
           "mad r20.xy, -r21.yyyy, r20.zwzz, r20.xyxx\n"
           "dp2 r20.x, r20.xyxx, r20.xyxx\n"
           "sqrt r20.x, r20.x\n"
           "mad r20.x, " + width + ", l(-0.5), r20.x\n"
           "add_sat " + dst + ", -r20.x, l(0.5)\n";
}

// Bilinear filtering of a slot of an array texture from four texel loads
// with their indices clamped to the slot, as the CPU does it: `pos`.xy is
// the sample position in the slot's texels (texel centres at integers),
// `origin`.xy and `last`.xy the slot's first and last texel (integers),
// `layer` a selected component. Uses r17 to r23.
std::string bilinear_loads(const std::string& dst, const std::string& pos, const std::string& origin,
                           const std::string& last, const std::string& layer, const std::string& texture) {
    // Indices are clamped before the origin is added, so filtering cannot reach into a
    // neighbouring slot: position -0.5 gives texels -1 and 0, and both become 0. The loads run top
    // left, top right, bottom right, bottom left, changing one coordinate each time. `pos` is read
    // before `dst` is written, so the two may be the same register, as in picture_body.
    return "round_ni r17.xy, " + pos + ".xyxx\n"
           "add r17.zw, " + pos + ".xxxy, -r17.xxxy\n"
           "ftoi r18.xy, r17.xyxx\n"
           "iadd r18.zw, r18.xxxy, l(1, 1, 1, 1)\n"
           "imax r18.xyzw, r18.xyzw, l(0, 0, 0, 0)\n"
           "imin r18.xyzw, r18.xyzw, " + last + ".xyxy\n"
           "iadd r18.xyzw, r18.xyzw, " + origin + ".xyxy\n"
           "mov r19.xy, r18.xyxx\n"
           "mov r19.z, " + layer + "\n"
           "mov r19.w, l(0)\n"
           "ld r20.xyzw, r19.xyzw, " + texture + ".xyzw\n"
           "mov r19.x, r18.z\n"
           "ld r21.xyzw, r19.xyzw, " + texture + ".xyzw\n"
           "mov r19.y, r18.w\n"
           "ld r22.xyzw, r19.xyzw, " + texture + ".xyzw\n"
           "mov r19.x, r18.x\n"
           "ld r23.xyzw, r19.xyzw, " + texture + ".xyzw\n"
           "add r21.xyzw, r21.xyzw, -r20.xyzw\n"
           "mad r20.xyzw, r21.xyzw, r17.zzzz, r20.xyzw\n"   // top row
           "add r22.xyzw, r22.xyzw, -r23.xyzw\n"
           "mad r23.xyzw, r22.xyzw, r17.zzzz, r23.xyzw\n"   // bottom row
           "add r23.xyzw, r23.xyzw, -r20.xyzw\n"
           "mad " + dst + ".xyzw, r23.xyzw, r17.wwww, r20.xyzw\n";
}

std::string kind_block(int kind, const std::string& body) {
    // The test value in r8.x is used up by if_nz, so the body may overwrite r8. It must leave r7
    // alone, because the blocks that follow compare r7.x again.
    return "ieq r8.x, r7.x, l(" + std::to_string(kind) + ")\nif_nz r8.x\n" + body + "endif\n";
}

std::string fill_body() {
    // Coverage is 0.5 minus the distance, clamped to 0..1: an edge that runs through the pixel
    // centre gives one half, and half a pixel further in gives 1.
    return rounded_rect_distance("r10.x", "r2", "r3") + "add_sat r0.x, -r10.x, l(0.5)\n";
}

std::string gradient_body() {
    // Picks one ramp colour per pixel column. With r4.x = 10, r4.y = 100 and the ramp starting at
    // entry 300, pixel centre 60.5 gives column 50 and entry 350. Columns left of the start use
    // the first colour and those past the end the last. The ramp colour replaces the op's own,
    // alpha included.
    return fill_body() +
           "round_ni r10.y, v0.x\n"
           "add r10.y, r10.y, -r4.x\n"
           "add r10.z, r4.y, l(-1.0)\n"
           "max r10.y, r10.y, l(0.0)\n"
           "min r10.y, r10.y, r10.z\n"
           "ftou r10.y, r10.y\n"
           "iadd r10.y, r10.y, r7.w\n"
           "ld_structured r1.xyzw, r10.y, l(0), t1.xyzw\n";
}

std::string stroke_body() {
    // Takes the absolute distance to the outline less half the width in r4.x, so the stroke lies
    // half inside and half outside the edge.
    return rounded_rect_distance("r10.x", "r2", "r3") +
           "mad r10.x, r4.x, l(-0.5), |r10.x|\n"
           "add_sat r0.x, -r10.x, l(0.5)\n";
}

std::string circle_body(bool ring) {
    // The centre is r2.xy and the radius r3.x. A ring measures from the circle's edge instead,
    // with its line width in r3.y.
    std::string s =
        "add r10.xy, v0.xyxx, -r2.xyxx\n"
        "dp2 r10.x, r10.xyxx, r10.xyxx\n"
        "sqrt r10.x, r10.x\n"
        "add r10.x, r10.x, -r3.x\n";
    if (ring) s += "mad r10.x, r3.y, l(-0.5), |r10.x|\n";
    return s + "add_sat r0.x, -r10.x, l(0.5)\n";
}

std::string line_body() { return segment_coverage("r0.x", "r2", "r3.y"); }

std::string ellipse_body() {
    // Turns the offset into the ellipse's axes by the direction in r2.zw and divides by the half
    // axes r4.x and r4.y, so h is 1 on the curve. Dividing h - 1 by the gradient length gives an
    // approximate distance in pixels: with half axes 20 and 10, the offset (21, 0) along the long
    // axis gives 0.05 / 0.05 = 1. At the centre h is 0 and the divisions have no usable result, so
    // the final movc sets the coverage to 0.
    return "add r10.xy, v0.xyxx, -r2.xyxx\n"
           "mul r11.xy, r10.xyxx, r2.zwzz\n"
           "add r11.x, r11.x, r11.y\n"
           "div r11.x, r11.x, r4.x\n"              // u
           "mul r11.zw, r10.yyyx, r2.zzzw\n"
           "add r11.y, r11.z, -r11.w\n"
           "div r11.y, r11.y, r4.y\n"              // v
           "dp2 r12.x, r11.xyxx, r11.xyxx\n"
           "sqrt r12.x, r12.x\n"                   // h
           "mul r12.y, r12.x, r4.x\n"
           "div r12.y, r11.x, r12.y\n"
           "mul r12.z, r12.x, r4.y\n"
           "div r12.z, r11.y, r12.z\n"
           "dp2 r12.w, r12.yzyy, r12.yzyy\n"
           "sqrt r12.w, r12.w\n"                   // gradient length
           "add r13.x, r12.x, l(-1.0)\n"
           "div r13.x, r13.x, r12.w\n"
           "mad r13.x, r4.z, l(-0.5), |r13.x|\n"
           "add_sat r0.x, -r13.x, l(0.5)\n"
           "lt r13.y, l(0.0), r12.x\n"
           "lt r13.z, l(0.0), r12.w\n"
           "and r13.y, r13.y, r13.z\n"
           "movc r0.x, r13.y, r0.x, l(0.0)\n";
}

std::string shadow_body() {
    // The one radius in r3.x serves all four corners. Outside the rectangle the coverage is the
    // square of 1 - distance / r3.z: with r3.z = 8, a distance of 4 gives 0.25 and 8 gives 0.
    // Inside, it is 0, so the shadow does not darken what lies under the shape.
    return "mov r14.xyzw, r3.xxxx\n" + rounded_rect_distance("r10.x", "r2", "r14") +
           "div_sat r11.x, r10.x, r3.z\n"
           "add r11.x, -r11.x, l(1.0)\n"
           "mul r11.x, r11.x, r11.x\n"
           "lt r11.y, l(0.0), r10.x\n"
           "movc r0.x, r11.y, r11.x, l(0.0)\n";
}

std::string mask_body() {
    // Reads one texel per pixel without filtering. With the rectangle starting at x 40 and the
    // slot at texel 128, pixel centre 43.5 reads texel 128 + 3 = 131. The offset is clamped to the
    // slot's size, so a neighbouring slot is not read.
    return "round_ni r10.xy, v0.xyxx\n"
           "add r10.xy, r10.xyxx, -r2.xyxx\n"
           "ftoi r10.xy, r10.xyxx\n"
           "iadd r11.xy, r6.zwzz, l(-1, -1, -1, -1)\n"
           "imax r10.xy, r10.xyxx, l(0, 0, 0, 0)\n"
           "imin r10.xy, r10.xyxx, r11.xyxx\n"
           "iadd r10.xy, r10.xyxx, r6.xyxx\n"
           "mov r10.z, r7.y\n"
           "mov r10.w, l(0)\n"
           "ld r11.xyzw, r10.xyzw, t3.xyzw\n"
           "mov r0.x, r11.x\n";
}

std::string picture_body() {
    // A reduced picture is averaged from several samples per pixel: 100 texels over 40 pixels are
    // 2.5 per pixel, so 3 samples per axis and 9 in all, with 4 per axis as the limit. At a scale
    // of 1 the single sample falls exactly on a texel. Colours are weighted by alpha, so clear
    // texels do not tint the edges, and a pixel with no alpha gets zeros instead of the 0 / 0
    // result. Flag 2 cuts the picture to rounded corners; r4.x scales its alpha.
    return "add r10.xy, r2.zwzz, -r2.xyxx\n"          // rect size
           "itof r10.zw, r6.zzzw\n"
           "div r10.zw, r10.zzzw, r10.xxxy\n"          // texels per pixel
           "round_pi r11.xy, r10.zwzz\n"
           "max r11.xy, r11.xyxx, l(1.0, 1.0, 1.0, 1.0)\n"
           "min r11.xy, r11.xyxx, l(4.0, 4.0, 4.0, 4.0)\n"   // sub-samples per axis
           "round_ni r11.zw, v0.xxxy\n"
           "add r11.zw, r11.zzzw, -r2.xxxy\n"          // pixel offset in the rect
           "itof r12.xy, r6.xyxx\n"
           "itof r12.zw, r6.zzzw\n"
           "add r12.zw, r12.zzzw, l(-1.0, -1.0, -1.0, -1.0)\n"
           "mov r13.xyzw, l(0.0, 0.0, 0.0, 0.0)\n"
           "mov r14.y, l(0.0)\n"
           "loop\n"
           "ge r15.x, r14.y, r11.y\n"
           "breakc_nz r15.x\n"
           "mov r14.x, l(0.0)\n"
           "loop\n"
           "ge r15.x, r14.x, r11.x\n"
           "breakc_nz r15.x\n"
           "add r15.xy, r14.xyxx, l(0.5, 0.5, 0.5, 0.5)\n"
           "div r15.xy, r15.xyxx, r11.xyxx\n"
           "add r15.xy, r15.xyxx, r11.zwzz\n"
           "mad r15.xy, r15.xyxx, r10.zwzz, l(-0.5, -0.5, -0.5, -0.5)\n"
           "ftoi r16.xy, r12.zwzz\n" +
           bilinear_loads("r15", "r15", "r6", "r16", "r7.y", "t4") +
           "mad r13.xyz, r15.xyzx, r15.wwww, r13.xyzx\n"
           "add r13.w, r13.w, r15.w\n"
           "add r14.x, r14.x, l(1.0)\n"
           "endloop\n"
           "add r14.y, r14.y, l(1.0)\n"
           "endloop\n"
           "mul r15.x, r11.x, r11.y\n"
           "div r15.y, r13.w, r15.x\n"                 // alpha: the mean of the samples'
           "lt r15.z, l(0.0), r13.w\n"
           "div r13.xyz, r13.xyzx, r13.wwww\n"         // colour: alpha-weighted mean
           "movc r1.xyz, r15.zzzz, r13.xyzx, l(0.0, 0.0, 0.0, 0.0)\n"
           "and r15.w, r7.z, l(2)\n"
           "if_nz r15.w\n" +
           rounded_rect_distance("r12.x", "r2", "r3") +
           "add_sat r12.x, -r12.x, l(0.5)\n"
           "else\n"
           "mov r12.x, l(1.0)\n"
           "endif\n"
           "mul r15.y, r15.y, r4.x\n"
           "mul r1.w, r15.y, r12.x\n"
           "mov r0.x, l(1.0)\n";
}

std::string glyph_body() {
    // The median of three channels is a distance with the edge at 0.5, scaled by r4.x and shifted
    // by r4.y. A median of 0.55 with r4.x = 4 and r4.y = 0 gives 0.2 + 0.5 = 0.7 coverage. Flag 1
    // raises this to the power 1 / r4.z by way of log and exp, so r4.z = 2 turns 0.7 into about
    // 0.84. Zero coverage is kept apart because its logarithm is minus infinity.
    return "add r10.xy, v0.xyxx, -r2.xyxx\n"
           "add r10.zw, r2.zzzw, -r2.xxxy\n"
           "itof r11.xyzw, r6.xyzw\n"
           "div r10.zw, r11.zzzw, r10.zzzw\n"
           "mad r10.xy, r10.xyxx, r10.zwzz, l(-0.5, -0.5, -0.5, -0.5)\n"
           "iadd r11.xy, r6.zwzz, l(-1, -1, -1, -1)\n" +
           bilinear_loads("r12", "r10", "r6", "r11", "r7.y", "t2") +
           "min r13.x, r12.x, r12.y\n"
           "max r13.y, r12.x, r12.y\n"
           "min r13.y, r13.y, r12.z\n"
           "max r13.x, r13.x, r13.y\n"                 // median of three
           "add r13.x, r13.x, l(-0.5)\n"
           "mad r13.x, r13.x, r4.x, r4.y\n"
           "add_sat r0.x, r13.x, l(0.5)\n"
           "and r13.y, r7.z, l(1)\n"
           "if_nz r13.y\n"
           "log r13.z, r0.x\n"
           "div r13.z, r13.z, r4.z\n"
           "exp r13.z, r13.z\n"
           "lt r13.w, l(0.0), r0.x\n"
           "movc r0.x, r13.w, r13.z, l(0.0)\n"
           "endif\n";
}

std::string pane_picture_body() {
    // Stretches the whole picture over the rectangle and ignores its alpha. sample_l names the mip
    // level itself, so it needs no derivatives, which are unreliable inside a branch that differs
    // between pixels.
    return "add r10.xy, v0.xyxx, -r2.xyxx\n"
           "add r10.zw, r2.zzzw, -r2.xxxy\n"
           "div r10.xy, r10.xyxx, r10.zwzz\n"
           "sample_l r11.xyzw, r10.xyxx, t5.xyzw, s0, l(0.0)\n"
           "mov r1.xyz, r11.xyzx\n"
           "mov r1.w, l(1.0)\n"
           "mov r0.x, l(1.0)\n";
}

// One side of the diamond: its ends are the centre plus `h` times the
// signs, its coverage multiplies `product` by (1 - alpha x coverage).
std::string diamond_side(const char* signs, const std::string& h, const std::string& width, const std::string& alpha,
                         const std::string& product) {
    // With h = 5 and the centre at (50, 20), the signs 0, -1, 1, 0 give the segment from (50, 15)
    // to (55, 20).
    return std::string("mad r17.xyzw, ") + h + ", l(" + signs + "), r2.xyxy\n" +
           segment_coverage("r18.x", "r17", width) + "mad r18.x, -r18.x, " + alpha + ", l(1.0)\n" + "mul " +
           product + ", " + product + ", r18.x\n";
}

std::string diamond_body() {
    // The sides run from top to right, bottom, left and back to the top, with y pointing down.
    const char* sides[4] = {"0.0, -1.0, 1.0, 0.0", "1.0, 0.0, 0.0, 1.0", "0.0, 1.0, -1.0, 0.0",
                            "-1.0, 0.0, 0.0, -1.0"};
    // r16.x and r16.y hold what the outline and the fill still let through, so both start at 1.
    // With r3.x = 4 and r4.x = 2 the outline has a half-diagonal of 5 and a line width of 6, and
    // the crossing strokes reach 2 from the centre.
    std::string s =
        "mov r16.xy, l(1.0, 1.0, 1.0, 1.0)\n"
        "mad r10.x, r4.x, l(0.5), r3.x\n"      // outline half-diagonal
        "add r10.y, r3.x, r4.x\n"              // outline line width
        "mul r10.w, r3.x, l(0.5)\n";
    for (const char* side : sides) s += diamond_side(side, "r10.xxxx", "r10.y", "r4.y", "r16.x");
    for (const char* side : sides) s += diamond_side(side, "r3.xxxx", "r3.x", "r5.w", "r16.y");
    // These two strokes through the centre add to the fill in the middle of the diamond.
    s += diamond_side("-1.0, 0.0, 1.0, 0.0", "r10.wwww", "r3.x", "r5.w", "r16.y");
    s += diamond_side("0.0, -1.0, 0.0, 1.0", "r10.wwww", "r3.x", "r5.w", "r16.y");
    // Lays the fill over the outline in the shader, since the op is blended only once. With both
    // at 0.5, the total alpha is 1 - 0.25 = 0.75; the outline contributes 0.25 and the fill 0.5,
    // which makes one third and two thirds of the colour. The division by the total is needed
    // because the blend state multiplies by alpha again. A total of 0 falls back to the fill
    // colour.
    return s +
           "add r16.z, -r16.x, l(1.0)\n"           // outline coverage
           "add r16.w, -r16.y, l(1.0)\n"           // fill coverage
           "mul r17.x, r16.x, r16.y\n"
           "add r17.x, -r17.x, l(1.0)\n"           // a
           "mul r17.y, r16.z, r16.y\n"             // outline x (1 - fill)
           "mul r18.xyz, r3.yzwy, r17.yyyy\n"
           "mad r18.xyz, r5.xyzx, r16.wwww, r18.xyzx\n"
           "div r18.xyz, r18.xyzx, r17.xxxx\n"
           "lt r17.z, l(0.0), r17.x\n"
           "movc r1.xyz, r17.zzzz, r18.xyzx, r5.xyzx\n"
           "mov r1.w, r17.x\n"
           "mov r0.x, l(1.0)\n";
}

std::string overlay_body() {
    // Copies texels one to one from the rectangle's corner. A load beyond the texture returns
    // zeros, so pixels the picture does not reach stay clear.
    return "add r10.xy, v0.xyxx, -r2.xyxx\n"
           "round_ni r10.xy, r10.xyxx\n"
           "ftoi r10.xy, r10.xyxx\n"
           "mov r10.zw, l(0, 0, 0, 0)\n"
           "ld r11.xyzw, r10.xyzw, t6.xyzw\n"
           "mov r1.xyzw, r11.xyzw\n"
           "mov r0.x, l(1.0)\n";
}

}  // namespace

// Vertices 0 to 5 are top left, top right, bottom right, then top left, bottom right, bottom left.
// On a target of 800 x 600 the point (200, 150) becomes 0.25, 0.25 and then (-0.5, 0.5), with y
// turned over. If the clip leaves nothing of the box, all six vertices get the same zero position
// and no pixel is drawn.
std::string panel_vertex_assembly() {
    return R"(vs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[1], immediateIndexed
dcl_resource_structured t0, 128
dcl_input_sgv v0.x, vertex_id
dcl_input_sgv v1.x, instance_id
dcl_output_siv o0.xyzw, position
dcl_output o1.x
dcl_temps 4
ld_structured r0.xyzw, v1.x, l(0), t0.xyzw      // box
ld_structured r1.xyzw, v1.x, l(16), t0.xyzw     // clip
max r0.xy, r0.xyxx, r1.xyxx
min r0.zw, r0.zzzw, r1.zzzw
ge r1.xy, r0.xyxx, r0.zwzz
or r1.x, r1.x, r1.y                             // nothing left of the box
ieq r2.xyzw, v0.xxxx, l(1, 2, 4, 5)
or r3.x, r2.x, r2.y
or r3.x, r3.x, r2.z                             // vertices 1, 2, 4: right
or r3.y, r2.y, r2.z
or r3.y, r3.y, r2.w                             // vertices 2, 4, 5: bottom
movc r0.x, r3.x, r0.z, r0.x
movc r0.y, r3.y, r0.w, r0.y
mul r0.xy, r0.xyxx, cb0[0].xyxx
mad r0.x, r0.x, l(2.0), l(-1.0)
mad r0.y, r0.y, l(-2.0), l(1.0)
mov r0.zw, l(0.0, 0.0, 0.0, 1.0)
movc o0.xyzw, r1.xxxx, l(0.0, 0.0, 0.0, 0.0), r0.xyzw
mov o1.x, v1.x
ret
)";
}

std::string panel_pixel_assembly() {
    // The 24 temporaries are r0 to r23, and bilinear_loads uses the last of them, so a body that
    // needs a higher register must raise the count. The resource registers follow the order in
    // which render_frame binds its views.
    std::string s = R"(ps_5_0
dcl_globalFlags refactoringAllowed
dcl_sampler s0, mode_default
dcl_resource_structured t0, 128
dcl_resource_structured t1, 16
dcl_resource_texture2darray (float,float,float,float) t2
dcl_resource_texture2darray (float,float,float,float) t3
dcl_resource_texture2darray (float,float,float,float) t4
dcl_resource_texture2d (float,float,float,float) t5
dcl_resource_texture2d (float,float,float,float) t6
dcl_input_ps_siv linear noperspective v0.xy, position
dcl_input_ps constant v1.x
dcl_output o0.xyzw
dcl_temps 24
)";
    // Has to stand before the blocks, which read the loaded registers. The offsets go up in steps
    // of 16 within the 128-byte op and must match GpuOp. Coverage starts at 0, so an op whose kind
    // matches no block draws nothing.
    s += kLoads;
    s += kind_block(0, fill_body());
    s += kind_block(1, gradient_body());
    s += kind_block(2, stroke_body());
    s += kind_block(3, circle_body(false));
    s += kind_block(4, circle_body(true));
    s += kind_block(5, line_body());
    s += kind_block(6, ellipse_body());
    s += kind_block(7, shadow_body());
    s += kind_block(8, mask_body());
    s += kind_block(9, picture_body());
    s += kind_block(10, glyph_body());
    s += kind_block(11, pane_picture_body());
    s += kind_block(12, diamond_body());
    s += kind_block(13, overlay_body());
    // The colour goes out without being multiplied by alpha, as the blend state does that.
    s += "mul_sat r1.w, r1.w, r0.x\nmov o0.xyzw, r1.xyzw\nret\n";
    return s;
}

// Assembled at the first call, under the lock C++ puts around local statics. A failed result is
// kept as well, so callers have to check ok() before using the bytes.
const Result<std::vector<uint8_t>>& panel_vertex_shader() {
    static const Result<std::vector<uint8_t>> blob = dxbc::assemble_shader(
        panel_vertex_assembly(),
        {SignatureElement{"SV_VertexID", 0, 6, 1, 0, 0x1, 0x1}, SignatureElement{"SV_InstanceID", 0, 8, 1, 1, 0x1, 0x1}},
        {SignatureElement{"SV_Position", 0, 1, 3, 0, 0xF, 0x0}, SignatureElement{"TEXCOORD", 0, 0, 1, 1, 0x1, 0xE}});
    return blob;
}

// The inputs must agree with the vertex shader's outputs in name and register: the position first,
// then the op index.
const Result<std::vector<uint8_t>>& panel_pixel_shader() {
    static const Result<std::vector<uint8_t>> blob = dxbc::assemble_shader(
        panel_pixel_assembly(),
        {SignatureElement{"SV_Position", 0, 1, 3, 0, 0xF, 0x3}, SignatureElement{"TEXCOORD", 0, 0, 1, 1, 0x1, 0x1}},
        {SignatureElement{"SV_Target", 0, 0, 3, 0, 0xF, 0x0}});
    return blob;
}

}  // namespace tarnwick::gpu_ui
