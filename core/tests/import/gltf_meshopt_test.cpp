/*
 * Checks the glTF pass that expands meshopt-compressed buffer views, along with the two functions
 * that read a view's compression record and judge whether it can be decoded. Streams are made in
 * memory with meshoptimizer's encoders, so no asset files are needed. A test builds a document
 * around a stream, adds views that point into it, runs the pass and compares the decoded bytes
 * with the source data or with the library's own decode. The document must come first, because the
 * view helper takes its default stream length from buffer 0. The pass and the checker both report
 * through a string, where empty means success.
 */
#include <gtest/gtest.h>

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tarnwick/import/gltf/gltf_meshopt.h"
#include "tarnwick/import/gltf/gltf_passes.h"
#include "tarnwick/scene/mesh_budget.h"

using namespace tarnwick;

namespace {

// The casts widen to 64 bits before shifting; 4 << 30 would not fit a 32-bit int.
MeshBudget viewer_budget() { return MeshBudget(true, 0, MeshBudgetMemory{uint64_t(4) << 30, uint64_t(16) << 30}); }

// A document whose buffer 0 holds `stream` (loaded) and buffer 1 is the
// unloaded fallback that view 0 nominally reads.
GltfDocument with_stream(std::vector<uint8_t> stream) {
    GltfDocument d;
    // The span set below points into this vector's heap block. Shared ownership through storage
    // keeps that block alive after this function returns and when the document is copied.
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(stream));
    GltfBuffer source;
    source.byte_length = bytes->size();
    source.data = std::span<const uint8_t>(bytes->data(), bytes->size());
    source.loaded = true;
    source.storage = bytes;
    d.buffers.push_back(source);
    GltfBuffer fallback;
    fallback.meshopt_fallback = true;
    d.buffers.push_back(fallback);
    return d;
}

// Fills in a complete compression record that tests then adjust one field at a time. The stream
// length defaults to the whole of buffer 0, so a view of only part of the buffer must set its own
// offset and length.
GltfBufferView ext_view(const GltfDocument& d, GltfMeshoptMode mode, uint64_t stride, uint64_t count,
                        GltfMeshoptFilter filter = GltfMeshoptFilter::none) {
    GltfBufferView v;
    v.buffer = 1;
    // The view's own length is the decoded size, for example 12 * 10 = 120 bytes, while the
    // record's length below is the compressed size.
    v.byte_length = stride * count;
    v.has_meshopt = true;
    v.meshopt.buffer = 0;
    v.meshopt.byte_length = d.buffers[0].byte_length;
    v.meshopt.byte_stride = stride;
    v.meshopt.count = count;
    v.meshopt.mode = mode;
    v.meshopt.filter = filter;
    return v;
}

std::vector<uint8_t> encode_vertices(const void* data, size_t count, size_t stride) {
    std::vector<uint8_t> out(meshopt_encodeVertexBufferBound(count, stride));
    // The first size is only a worst-case bound. The encoder returns the bytes it really wrote,
    // and shrinking to that gives the exact stream length that the views declare.
    out.resize(meshopt_encodeVertexBuffer(out.data(), out.size(), data, count, stride));
    return out;
}

// Gives three floats, so 12 bytes, for each vertex, on rows of seven. Vertex 8, for example, is
// (0.25, 1.5, sin 8).
std::vector<float> grid_positions(size_t count) {
    std::vector<float> v;
    for (size_t i = 0; i < count; ++i) {
        v.push_back(float(i % 7) * 0.25f);
        v.push_back(float(i / 7) * 1.5f);
        v.push_back(std::sin(float(i)));
    }
    return v;
}

}  // namespace

TEST(GltfMeshopt, AttributesAndIndicesRoundTrip) {
    const std::vector<float> positions = grid_positions(50);
    std::vector<uint32_t> triangles;
    // The loop runs for i from 0 to 41 and adds two triangles each time, giving 252 indices. The
    // largest index is 41 + 8 = 49, the last of the 50 vertices.
    for (uint32_t i = 0; i + 8 < 50; ++i) triangles.insert(triangles.end(), {i, i + 1, i + 7, i + 1, i + 8, i + 7});

    std::vector<uint8_t> index_stream(meshopt_encodeIndexBufferBound(triangles.size(), 50));
    index_stream.resize(meshopt_encodeIndexBuffer(index_stream.data(), index_stream.size(), triangles.data(),
                                                  triangles.size()));
    std::vector<uint8_t> sequence_stream(meshopt_encodeIndexSequenceBound(triangles.size(), 50));
    sequence_stream.resize(meshopt_encodeIndexSequence(sequence_stream.data(), sequence_stream.size(),
                                                       triangles.data(), triangles.size()));
    const std::vector<uint8_t> vertex_stream = encode_vertices(positions.data(), 50, 12);

    // All three streams in one buffer, one view each.
    std::vector<uint8_t> all = vertex_stream;
    // Both offsets are taken before the inserts below, while the combined buffer still holds only
    // the vertex stream.
    const uint64_t index_at = all.size(), sequence_at = index_at + index_stream.size();
    all.insert(all.end(), index_stream.begin(), index_stream.end());
    all.insert(all.end(), sequence_stream.begin(), sequence_stream.end());
    GltfDocument d = with_stream(all);
    GltfBufferView v0 = ext_view(d, GltfMeshoptMode::attributes, 12, 50);
    // The helper set this to the length of all three streams together, so it is narrowed to the
    // vertex part.
    v0.meshopt.byte_length = vertex_stream.size();
    GltfBufferView v1 = ext_view(d, GltfMeshoptMode::triangles, 4, triangles.size());
    v1.meshopt.byte_offset = index_at;
    v1.meshopt.byte_length = index_stream.size();
    // A stride of 2 asks for 16-bit output although the encoder was given 32-bit indices; values
    // up to 49 fit.
    GltfBufferView v2 = ext_view(d, GltfMeshoptMode::indices, 2, triangles.size());
    v2.meshopt.byte_offset = sequence_at;
    v2.meshopt.byte_length = sequence_stream.size();
    // The fourth view has no compression record, so it shows that the pass leaves ordinary views
    // alone.
    d.buffer_views = {v0, v1, v2, GltfBufferView{}};

    MeshBudget budget = viewer_budget();
    ASSERT_EQ(decode_meshopt_views(d, budget, nullptr, nullptr), "");
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(d.buffer_views[i].has_decoded);
        // A decoded view gives up its compression record, so later code sees it as holding plain
        // data.
        EXPECT_FALSE(d.buffer_views[i].has_meshopt);
    }
    EXPECT_FALSE(d.buffer_views[3].has_decoded);
    ASSERT_EQ(d.buffer_views[0].decoded.size(), positions.size() * 4);
    // The vertex codec is lossless and no filter is set, so the floats must match bit for bit: 150
    // floats, 600 bytes.
    EXPECT_EQ(std::memcmp(d.buffer_views[0].decoded.data(), positions.data(), positions.size() * 4), 0);
    // The triangle codec may rotate a triangle's corners: the library's own
    // decode is the reference, and each triangle keeps its corners.
    std::vector<uint32_t> reference(triangles.size());
    ASSERT_EQ(meshopt_decodeIndexBuffer(reference.data(), reference.size(), 4, index_stream.data(),
                                        index_stream.size()), 0);
    ASSERT_EQ(d.buffer_views[1].decoded.size(), triangles.size() * 4);
    EXPECT_EQ(std::memcmp(d.buffer_views[1].decoded.data(), reference.data(), triangles.size() * 4), 0);
    // Sorting both copies of a triangle makes the comparison ignore which corner comes first,
    // while still proving that triangles stay in order and keep their indices.
    for (size_t t = 0; t < triangles.size(); t += 3) {
        std::vector<uint32_t> a(triangles.begin() + t, triangles.begin() + t + 3);
        std::vector<uint32_t> b(reference.begin() + t, reference.begin() + t + 3);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);
    }
    // The sequence codec keeps the order of its input, so this output can be compared directly
    // with the source indices once they are narrowed to 16 bits.
    std::vector<uint16_t> short_indices(triangles.begin(), triangles.end());
    ASSERT_EQ(d.buffer_views[2].decoded.size(), triangles.size() * 2);
    EXPECT_EQ(std::memcmp(d.buffer_views[2].decoded.data(), short_indices.data(), triangles.size() * 2), 0);
}

TEST(GltfMeshopt, FiltersMatchTheLibraryAndKhrObjectsAreRead) {
    // Unit normals through the octahedral filter (8 bytes a normal, 16-bit
    // components), declared by a KHR_meshopt_compression object.
    const size_t count = 40;
    std::vector<float> normals;
    for (size_t i = 0; i < count; ++i) {
        const float a = float(i) * 0.37f, b = float(i) * 0.11f;
        // The squares of the first three values sum to 1 for any a and b. The fourth float is
        // there because the octahedral encoder reads four floats for each normal.
        normals.insert(normals.end(), {std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b), 0});
    }
    std::vector<uint8_t> filtered(count * 8);
    // Filtering comes before vertex compression, so decoding has to run the other way round: codec
    // first, then filter.
    meshopt_encodeFilterOct(filtered.data(), count, 8, 16, normals.data());
    const std::vector<uint8_t> stream = encode_vertices(filtered.data(), count, 8);

    GltfDocument d = with_stream(stream);
    GltfBufferView view;
    view.buffer = 1;
    view.byte_length = count * 8;
    // Only the raw extension text is supplied and has_meshopt is left unset, so the pass has to
    // parse the JSON itself. The stride is deliberately a quoted "8", and the literal count of 40
    // must stay equal to the count constant above.
    view.extensions.push_back({"KHR_meshopt_compression",
                               "{\"buffer\": 0, \"byteLength\": " + std::to_string(stream.size()) +
                                   ", \"byteStride\": \"8\", \"count\": 40, \"mode\": \"ATTRIBUTES\", "
                                   "\"filter\": \"OCTAHEDRAL\"}"});
    d.buffer_views.push_back(view);
    MeshBudget budget = viewer_budget();
    ASSERT_EQ(decode_meshopt_views(d, budget, nullptr, nullptr), "");
    ASSERT_TRUE(d.buffer_views[0].has_decoded);

    std::vector<uint8_t> reference(count * 8);
    ASSERT_EQ(meshopt_decodeVertexBuffer(reference.data(), count, 8, stream.data(), stream.size()), 0);
    meshopt_decodeFilterOct(reference.data(), count, 8);
    EXPECT_EQ(d.buffer_views[0].decoded, reference);
    const auto* q = reinterpret_cast<const int16_t*>(d.buffer_views[0].decoded.data());
    // The filter's output is a signed 16-bit value scaled by 32767. The first normal is (1, 0, 0),
    // and the tolerance allows for the loss from quantizing.
    EXPECT_NEAR(q[0] / 32767.0f, normals[0], 1e-3f);
    EXPECT_NEAR(q[1] / 32767.0f, normals[1], 1e-3f);
}

TEST(GltfMeshopt, ReadingKhrObjects) {
    // Nothing is decoded in this test, so the stream can be a stub. What counts is that the
    // document has two buffers, which puts "buffer": 2 past the end of the list.
    GltfDocument d = with_stream({0xA0, 0});
    // Modes read as 1 for ATTRIBUTES, 2 for TRIANGLES and 3 for INDICES, with 0 for an absent or
    // unrecognised name; lowercase "attributes" gives 0. A stride may be an integer or a quoted
    // integer. Written as 12.0, negative or too large for 64 bits, it reads as 0, yet the view
    // still counts as compressed. Only a missing, non-numeric or out-of-range buffer makes the
    // object be ignored.
    struct Case {
        const char* raw;
        bool compressed;
        uint64_t stride;
        uint8_t mode, filter;
    } cases[] = {
        {R"({"buffer": 0, "byteStride": 12, "count": 3, "mode": "ATTRIBUTES"})", true, 12, 1, 0},
        {R"({"buffer": 0, "byteStride": "12", "mode": "TRIANGLES"})", true, 12, 2, 0},
        {R"({"buffer": 0, "byteStride": 12.0, "mode": "INDICES"})", true, 0, 3, 0},
        {R"({"buffer": 0, "byteStride": -4, "mode": "attributes", "filter": "QUATERNION"})", true, 0, 0, 2},
        {R"({"buffer": 0, "byteStride": 99999999999999999999, "filter": "EXPONENTIAL"})", true, 0, 0, 3},
        {R"({"buffer": 0, "filter": "COLOR"})", true, 0, 0, meshopt_filter_color},
        {R"({"buffer": 2, "byteStride": 12})", false, 0, 0, 0},
        {R"({"byteStride": 12})", false, 0, 0, 0},
        {R"({"buffer": "x"})", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        GltfBufferView view;
        view.extensions.push_back({"KHR_meshopt_compression", c.raw});
        MeshoptView got;
        ASSERT_EQ(meshopt_compression_of(d, view, got), c.compressed) << c.raw;
        // When no compression is found, the contents of the result are not checked.
        if (!c.compressed) continue;
        EXPECT_EQ(got.byte_stride, c.stride) << c.raw;
        EXPECT_EQ(got.mode, c.mode) << c.raw;
        EXPECT_EQ(got.filter, c.filter) << c.raw;
    }
    // The reader's EXT record wins over a KHR object on the same view.
    GltfBufferView both = ext_view(d, GltfMeshoptMode::indices, 4, 6);
    both.extensions.push_back({"KHR_meshopt_compression", R"({"buffer": 0, "byteStride": 2, "mode": "TRIANGLES"})"});
    MeshoptView got;
    ASSERT_TRUE(meshopt_compression_of(d, both, got));
    // Stride 4 and mode 3 come from the EXT record; the KHR object would have given 2 and 2.
    EXPECT_EQ(got.byte_stride, 4u);
    EXPECT_EQ(got.mode, 3);
}

TEST(GltfMeshopt, RefusedDeclarations) {
    struct Case {
        // In each row the fourth to seventh numbers are stride, count, mode and filter, and the
        // first three stay zero. The row with 2^32 for both stride and count has a product of
        // 2^64, which wraps to 0 in 64 bits, so a plain multiplication would miss it. Attribute
        // strides must be multiples of 4 up to 256: 256 passes, 260 and 6 do not.
        MeshoptView view;
        const char* refusal;
    } cases[] = {
        {{0, 0, 0, 0, 5, 1, 0}, "a meshopt-compressed buffer view declares no elements"},
        {{0, 0, 0, 4, 0, 1, 0}, "a meshopt-compressed buffer view declares no elements"},
        {{0, 0, 0, 1ull << 32, 1ull << 32, 1, 0}, "a meshopt-compressed buffer view declares an impossible element count"},
        {{0, 0, 0, 256, 1, 1, 0}, ""},
        {{0, 0, 0, 260, 1, 1, 0}, "a meshopt ATTRIBUTES buffer view has a stride of 260, which the codec cannot decode"},
        {{0, 0, 0, 6, 1, 1, 0}, "a meshopt ATTRIBUTES buffer view has a stride of 6, which the codec cannot decode"},
        {{0, 0, 0, 3, 3, 2, 0}, "a meshopt index buffer view has a stride of 3 rather than 2 or 4"},
        {{0, 0, 0, 4, 9, 2, 0}, ""},
        {{0, 0, 0, 4, 10, 2, 0},
         "a meshopt TRIANGLES buffer view declares 10 indices, which is not a whole number of triangles"},
        {{0, 0, 0, 4, 10, 3, 0}, ""},
        {{0, 0, 0, 4, 10, 0, 0}, "a meshopt-compressed buffer view declares no decoding mode"},
        {{0, 0, 0, 4, 9, 2, 3}, "a meshopt index buffer view declares a vertex filter"},
        {{0, 0, 0, 12, 1, 1, 1}, "a meshopt OCTAHEDRAL buffer view has a stride of 12 rather than 4 or 8"},
        {{0, 0, 0, 4, 1, 1, 1}, ""},
        {{0, 0, 0, 16, 1, 1, 2}, "a meshopt QUATERNION buffer view has a stride of 16 rather than 8"},
        {{0, 0, 0, 12, 1, 1, 3}, ""},
        {{0, 0, 0, 4, 1, 1, meshopt_filter_color},
         "a meshopt buffer view uses the COLOR filter, which this build cannot decode"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_meshopt_view(c.view), c.refusal) << c.view.byte_stride << " " << c.view.count;
}

TEST(GltfMeshopt, FailuresOfThePass) {
    const std::vector<float> positions = grid_positions(10);
    const std::vector<uint8_t> stream = encode_vertices(positions.data(), 10, 12);
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. Each one breaks
        // a single aspect of a view that would otherwise decode.
        void (*spoil)(GltfDocument&);
        const char* error_start;
    } cases[] = {
        {"source not loaded", [](GltfDocument& d) { d.buffer_views[0].meshopt.buffer = 1; },
         "gltf: a meshopt-compressed buffer view names a buffer that was not loaded"},
        {"source past the list", [](GltfDocument& d) { d.buffer_views[0].meshopt.buffer = 5; },
         "gltf: a meshopt-compressed buffer view names a buffer that was not loaded"},
        {"offset past the end", [](GltfDocument& d) { d.buffer_views[0].meshopt.byte_offset = 1000; },
         "gltf: a meshopt-compressed buffer view reads past the end of its buffer"},
        {"length wraps", [](GltfDocument& d) {
             // 2 + UINT64_MAX wraps to 1, so a bounds check that simply added offset and length
             // would accept this range.
             d.buffer_views[0].meshopt.byte_offset = 2;
             d.buffer_views[0].meshopt.byte_length = UINT64_MAX;
         }, "gltf: a meshopt-compressed buffer view reads past the end of its buffer"},
        {"bad stride", [](GltfDocument& d) { d.buffer_views[0].meshopt.byte_stride = 10; },
         "gltf: a meshopt ATTRIBUTES buffer view has a stride of 10"},
        {"codec version 1", [](GltfDocument& d) {
             // The document exposes its bytes as const, so the stream is copied, edited and
             // swapped in. Span and storage must be replaced together, or the span would outlive
             // the bytes it points to.
             auto bytes = std::make_shared<std::vector<uint8_t>>(d.buffers[0].data.begin(), d.buffers[0].data.end());
             (*bytes)[0] = 0xA1;
             d.buffers[0].data = std::span<const uint8_t>(bytes->data(), bytes->size());
             d.buffers[0].storage = bytes;
         }, "gltf: this model's meshopt vertex stream uses codec version 1, which this build cannot decode"},
        {"stream too short", [](GltfDocument& d) { d.buffer_views[0].meshopt.byte_length = 5; },
         "gltf: the meshopt stream in this model could not be decoded (meshoptimizer returned -2)"},
        {"over the buffer budget", [](GltfDocument& d) { d.buffer_views[0].meshopt.count = uint64_t(1) << 30; },
         "gltf: model declares "},
    };
    for (const Case& c : cases) {
        GltfDocument d = with_stream(stream);
        d.buffer_views.push_back(ext_view(d, GltfMeshoptMode::attributes, 12, 10));
        // Spoiling has to follow the push, since the lambdas edit buffer_views[0] in place.
        c.spoil(d);
        // A new budget for each case keeps the rows independent. The last row declares 2^30
        // elements of 12 bytes, which is 12 GiB of output.
        MeshBudget budget(false, 0, MeshBudgetMemory{});
        const std::string error = decode_meshopt_views(d, budget, nullptr, nullptr);
        // rfind with position 0 can match only at the start, so this is a prefix test. It lets
        // rows leave out the end of a message, such as the sizes in the budget error.
        EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << c.what << ": " << error;
    }

    // A declared length past count x stride keeps zeros after the elements.
    GltfDocument d = with_stream(stream);
    d.buffer_views.push_back(ext_view(d, GltfMeshoptMode::attributes, 12, 10));
    // Ten elements of 12 bytes fill 120 bytes, leaving a tail of 10; byte 125, checked below, lies
    // inside it.
    d.buffer_views[0].byte_length = 130;
    MeshBudget budget = viewer_budget();
    ASSERT_EQ(decode_meshopt_views(d, budget, nullptr, nullptr), "");
    ASSERT_EQ(d.buffer_views[0].decoded.size(), 130u);
    EXPECT_EQ(std::memcmp(d.buffer_views[0].decoded.data(), positions.data(), 120), 0);
    EXPECT_EQ(d.buffer_views[0].decoded[125], 0);

    GltfDocument cancelled = with_stream(stream);
    cancelled.buffer_views.push_back(ext_view(cancelled, GltfMeshoptMode::attributes, 12, 10));
    // The view is valid, so the error can come only from the callback, whose true result stops the
    // pass.
    EXPECT_EQ(decode_meshopt_views(cancelled, budget, [](void*) { return true; }, nullptr), "gltf: cancelled");
}
