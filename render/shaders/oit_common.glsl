// The order-independent transparency buffer: nine R32_UINT layers per
// pixel. Layers 0-7 hold four 64-bit sums (low word, then high word) of
// weighted, premultiplied colour and of weighted coverage, in units of
// 2^-16; layer 8 sums -log2(1 - alpha) of every fragment in the same
// units, so that the uncovered share of the background is 2^-sum. Integer
// sums do not depend on the order the fragments arrive in: two surfaces
// drawn in either order give the same bits.
const float oit_unit = 65536.0;
const uint oit_revealage_layer = 8u;

float oit_sum(uint low, uint high) { return (float(high) * 4294967296.0 + float(low)) / oit_unit; }
