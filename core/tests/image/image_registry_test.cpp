/*
 * Tests the decoder registry and the admission budget that its decodes draw on. Bytes go to the
 * first registered decoder that sniffs them; a header probe then gives the size that the cost
 * limits judge before pixels are decoded. A scriptable decoder stands in where a test needs exact
 * costs, exceptions or a look at the budget passed down, while the shared registry serves for real
 * formats. The admission state is process-wide, so tests that change its limit or wait restore it,
 * and several check that nothing stays in flight. Most expectations compare whole error texts, so
 * rewording a message means changing them too.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "image/codecs/exr_test_util.h"
#include "image/image_admission.h"
#include "tarnwick/image/image_registry.h"

using namespace tarnwick;

namespace {

// The view does not own its bytes. Passing a temporary vector works because it lives until the end
// of the full expression, so a view must not be kept past that statement.
ByteView view(const std::vector<uint8_t>& b) { return ByteView(b.data(), b.size()); }
std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
// Success gives the word "ok" rather than an empty string, so one EXPECT_EQ covers both outcomes
// and prints the refusal text when a decode fails unexpectedly.
std::string error_of(const Result<Image>& r) { return r.ok() ? "ok" : std::string(r.error()); }

// A decoder whose answers the test sets: claims bytes starting with its tag.
struct FakeDecoder : ImageDecoder {
    // Must not be empty: a tag of no bytes would match every input, the empty one included.
    std::string tag = "FAKE";
    std::string own_name = "fake";
    // The size that the probe declares, unrelated to the 1x1 picture that decoding returns. Tests
    // can therefore claim enormous images without allocating them.
    ImageInfo info{100, 100, 3, 0};
    bool throw_in_decode = false;
    bool throw_in_cost = false;
    bool throw_in_probe = false;
    // Mutable because the decode that records it is const. It holds the budget of the latest
    // decode and is written before the possible throw.
    mutable uint64_t seen_budget = 0;

    std::string_view name() const override { return own_name; }
    // The span points into a static array, so it stays valid after the call returns.
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view kExt[] = {".fake", ".FK"};
        return kExt;
    }
    // The length is compared first so that memcmp never reads beyond a head shorter than the tag.
    bool sniff_head(ByteView head) const override {
        return head.size() >= tag.size() && std::memcmp(head.data(), tag.data(), tag.size()) == 0;
    }
    Result<Image> decode_image(ByteView, const DecodeOptions& options) const override {
        seen_budget = options.budget;
        if (throw_in_decode) throw std::runtime_error("boom");
        Image img;
        img.width = img.height = 1;
        img.pixels = {1, 1, 1, 1};
        return img;
    }
    Result<ImageInfo> probe_header(ByteView) const override {
        // Its text comes from what(), which the standard library chooses; the expected
        // "std::bad_alloc" is what libstdc++ gives.
        if (throw_in_probe) throw std::bad_alloc();
        return info;
    }
    uint64_t estimate_cost(const ImageInfo& i, ByteView b) const override {
        // An int is not a std::exception and has no what(), so this reaches the path that can only
        // report "unknown error".
        if (throw_in_cost) throw 42;
        return ImageDecoder::estimate_cost(i, b);
    }
};

// Puts the admission back to its defaults whatever a test did.
struct AdmissionGuard {
    // A destructor also runs when an ASSERT leaves the test early. Declare the guard before any
    // ticket: locals die in reverse order, so the tickets are released first and the limits come
    // back last.
    ~AdmissionGuard() {
        decode_admission().limit = 2'147'483'648ull;
        decode_admission().wait_ms = 10'000;
    }
};

}  // namespace

TEST(ImageRegistry, DefaultOrderAndLookup) {
    const ImageDecoderRegistry& reg = image_decoders();
    ASSERT_GE(reg.size(), 3u);
    std::vector<std::string> names;
    for (size_t i = 0; i < reg.size(); ++i) names.emplace_back(reg.at(i).name());
    // The order is part of the contract, since the first decoder to claim the bytes wins. A new
    // decoder has to be added to this list at its place.
    EXPECT_EQ(names, (std::vector<std::string>{"radiance", "pfm", "stb", "exr", "dds", "webp", "gif", "ktx2", "tiff",
                                                "bmp", "aseprite", "gcode", "resin", "tiled"}));
    EXPECT_EQ(&image_decoders(), &reg);

    auto hdr = bytes_of("#?RADIANCE\n");
    EXPECT_EQ(reg.find(view(hdr))->name(), "radiance");
    // The hint is matched without regard to case.
    EXPECT_EQ(reg.find(view(hdr), ".PIC")->name(), "radiance");
    EXPECT_EQ(reg.find(view(hdr), ".exr")->name(), "radiance");  // the hint must also sniff
    EXPECT_EQ(reg.find({}), nullptr);
    EXPECT_TRUE(claims_extension(reg.at(0), ".HdR"));
    // Only a whole extension counts; ".hd" is merely the beginning of ".hdr".
    EXPECT_FALSE(claims_extension(reg.at(0), ".hd"));
}

TEST(ImageRegistry, EarlierDecoderWinsAndUnknownInput) {
    ImageDecoderRegistry reg;
    auto first = std::make_unique<FakeDecoder>();
    first->tag = "AB";
    first->own_name = "first";
    auto second = std::make_unique<FakeDecoder>();
    second->tag = "ABC";
    second->own_name = "second";
    reg.add(std::move(first));
    reg.add(std::move(second));
    // "ABCD" begins with both tags, so only the order of registration decides. The longer, more
    // specific match gets no preference.
    EXPECT_EQ(reg.find(view(bytes_of("ABCD")))->name(), "first");
    EXPECT_EQ(error_of(reg.decode({})), "unrecognised image format");
    EXPECT_EQ(error_of(reg.decode_scaled({}, 4, 4, nullptr, nullptr, DecodePurpose::background)), "unrecognised image format");
    EXPECT_EQ(std::string(reg.probe_header({}).error()), "unrecognised image format");
    EXPECT_EQ(std::string(reg.probe(make_image_probe({}, 64, 64)).error()), "unrecognised image format");
    // Notes have no error to return, so unrecognised input yields empty ones.
    EXPECT_TRUE(reg.notes({}).empty());
}

TEST(ImageRegistry, CostRefusals) {
    const ImageDecoderRegistry& reg = image_decoders();
    // 72,000,000 pixels with the Radiance decoder's small estimate: the
    // megapixel limit refuses the full decode, the viewer's scaled one passes.
    auto big = bytes_of("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 8000 +X 9000\n");
    EXPECT_EQ(error_of(reg.decode(view(big))),
              "image declares 9000x8000 (68 megapixels), limit 64 megapixels");
    EXPECT_EQ(error_of(reg.decode_scaled(view(big), 8192, 8192, nullptr, nullptr, DecodePurpose::viewer)),
              "radiance: the file ends before its pixels");  // the decoder ran

    // The same size with the base estimate and three channels costs too much.
    ImageDecoderRegistry fake;
    auto d = std::make_unique<FakeDecoder>();
    d->info = {9000, 8000, 3, 0};
    // The registry takes ownership, but the object itself stays where it is. The raw pointer lets
    // the test change the answers after add() and is valid as long as the registry lives.
    FakeDecoder* raw = d.get();
    fake.add(std::move(d));
    auto tag = bytes_of("FAKE");
    // 72,000,000 pixels x (3 x 2 + 8) bytes, plus 32 MiB, plus 16 bytes a pixel for the finished
    // picture make 2,193,554,432 bytes, about 2091 MiB. Without the picture's share it would be
    // 993 MiB and pass.
    EXPECT_EQ(error_of(fake.decode(view(tag))),
              "this image would cost more than 1792 MB to decode (9000x8000, 3 channels)");

    // A background shrink above 768 MiB is sent to the viewer pane.
    raw->info = {7616, 7616, 3, 0};  // base 812 MB + 32 MiB
    // 7616 x 7616 is 58,003,456 pixels; at 14 bytes each plus 32 MiB that is 845,602,816 bytes,
    // about 806 MiB, just above the background limit.
    EXPECT_EQ(error_of(fake.decode_scaled(view(tag), 256, 256, nullptr, nullptr, DecodePurpose::background)),
              "this image would cost more than 768 MB to decode (7616x7616, 3 channels); open it in "
              "the viewer pane to see it");
    EXPECT_EQ(error_of(fake.decode_scaled(view(tag), 256, 256, nullptr, nullptr, DecodePurpose::viewer)), "ok");
    // A target as large as the image is no shrink, so the 768 MB limit does not apply even in the
    // background.
    EXPECT_EQ(error_of(fake.decode_scaled(view(tag), 7616, 7616, nullptr, nullptr, DecodePurpose::background)), "ok");
}

TEST(ImageRegistry, HostileSizesSaturateInsteadOfWrapping) {
    const ImageDecoderRegistry& reg = image_decoders();
    // 2^30 x 2^30 pixels: 16 bytes a pixel would wrap to exactly 0.
    auto pfm = bytes_of("Pf\n1073741824 1073741824\n-1\n");
    EXPECT_EQ(error_of(reg.decode_scaled(view(pfm), 256, 256, nullptr, nullptr, DecodePurpose::background)),
              "this image would cost more than 768 MB to decode (1073741824x1073741824, 1 channels); "
              "open it in the viewer pane to see it");
    // Both sides are INT_MAX, nearly 2^62 pixels; 16 bytes for each would come to about four times
    // 2^64.
    auto hdr = bytes_of("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2147483647 +X 2147483647\n");
    EXPECT_EQ(error_of(reg.decode(view(hdr))),
              "this image would cost more than 1792 MB to decode (2147483647x2147483647, 3 channels)");

    // The library caps windows at +-INT_MAX / 2; within that, the cost of a
    // probe-only header is refused before any pixel work.
    tw_exr::Spec s;
    s.width = 100'000'000;
    s.height = 1'000'000'000;
    s.compression = Imf::NO_COMPRESSION;
    // Only a header is written, with no pixel data behind it, so the refusal has to come from the
    // declared size.
    auto exr = tw_exr::header_only(tw_exr::make_header(s, {{"Y"}}), false);
    EXPECT_EQ(error_of(reg.decode(view(exr))),
              "this image would cost more than 1792 MB to decode (100000000x1000000000, 1 channels)");

    ImageDecoderRegistry fake;
    auto d = std::make_unique<FakeDecoder>();
    // The channel count must be widened before the arithmetic as well: 4294967295 x 2 + 8 in 32
    // bits would wrap to 6 and make the image look cheap.
    d->info = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0};
    fake.add(std::move(d));
    EXPECT_EQ(error_of(fake.decode(view(bytes_of("FAKE")))),
              "this image would cost more than 1792 MB to decode (4294967295x4294967295, 4294967295 "
              "channels)");
}

TEST(ImageRegistry, ExceptionsBecomeTexts) {
    ImageDecoderRegistry reg;
    auto d = std::make_unique<FakeDecoder>();
    FakeDecoder* raw = d.get();
    reg.add(std::move(d));
    auto tag = bytes_of("FAKE");
    raw->throw_in_decode = true;
    EXPECT_EQ(error_of(reg.decode(view(tag))), "fake decode: boom");
    EXPECT_EQ(error_of(reg.decode_scaled(view(tag), 4, 4, nullptr, nullptr, DecodePurpose::background)), "fake decode_scaled: boom");
    // Each flag is cleared before the next is set, because an earlier stage that throws would hide
    // the later one. The text names the stage that failed.
    raw->throw_in_decode = false;
    raw->throw_in_cost = true;
    EXPECT_EQ(error_of(reg.decode(view(tag))), "fake decode_cost: unknown error");
    raw->throw_in_cost = false;
    raw->throw_in_probe = true;
    EXPECT_EQ(std::string(reg.probe_header(view(tag)).error()), "fake probe: std::bad_alloc");
    EXPECT_EQ(decode_admission().in_flight.load(), 0u);  // every ticket came back
}

TEST(ImageRegistry, BudgetSeenByTheDecoder) {
    ImageDecoderRegistry reg;
    auto d = std::make_unique<FakeDecoder>();
    FakeDecoder* raw = d.get();
    reg.add(std::move(d));
    ASSERT_TRUE(reg.decode(view(bytes_of("FAKE"))).ok());
    // 100 x 100 pixels with 3 channels: 140,000 bytes of working cost, 32 MiB fixed, and 160,000
    // for the picture at 16 bytes a pixel, 33,854,432 in all.
    EXPECT_EQ(raw->seen_budget, (3u * 2 + 8) * 10'000 + 33'554'432 + 160'000);
    // Outside the registry a decode is given no budget.
    ASSERT_TRUE(raw->decode(view(bytes_of("FAKE"))).ok());
    EXPECT_EQ(raw->seen_budget, 0u);
}

TEST(ImageAdmission, WaitsForAReleaseOrGivesUp) {
    AdmissionGuard guard;
    decode_admission().limit = 100;
    decode_admission().wait_ms = 2'000;
    DecodeTicket first = acquire_decode_budget(60, nullptr, nullptr);
    ASSERT_EQ(first.granted(), 60u);
    // Moving the ticket into a local hands over its 60 units, which are given back when the lambda
    // ends. The main thread must leave the captured ticket alone until the join.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        DecodeTicket gone = std::move(first);
    });
    // 60 + 60 exceeds 100, so this waits for the release about 50 ms later, well within the 2,000
    // ms allowed. If the release comes first, it is granted at once and the checks still hold.
    DecodeTicket second = acquire_decode_budget(60, nullptr, nullptr);
    releaser.join();
    EXPECT_EQ(second.granted(), 60u);
    EXPECT_TRUE(second.error().empty());
    EXPECT_FALSE(second.deferred());

    decode_admission().wait_ms = 40;
    // The second ticket still holds its 60 and nobody will release it, so the wait runs out. The
    // text shows 0 MB twice because 60 and 100 bytes round down.
    DecodeTicket third = acquire_decode_budget(60, nullptr, nullptr);
    EXPECT_EQ(third.granted(), 0u);
    EXPECT_EQ(third.error(),
              "too many images are being decoded at once (0 MB in flight, limit 0 MB); it will "
              "appear on the next pass");
    EXPECT_TRUE(third.deferred());

    // 101 is above the whole limit of 100, so trying again later could not help.
    DecodeTicket too_big = acquire_decode_budget(101, nullptr, nullptr);
    EXPECT_EQ(too_big.granted(), 0u);
    EXPECT_FALSE(too_big.deferred());  // it can never fit
}

TEST(ImageAdmission, FreeBudgetComesBeforeTheCancelCheck) {
    AdmissionGuard guard;
    // Asks to stop from its very first call. The grant below shows that a request with room is
    // served without heeding it.
    auto stop = [](void*) { return true; };
    DecodeTicket t = acquire_decode_budget(10, stop, nullptr);
    EXPECT_EQ(t.granted(), 10u);
    decode_admission().limit = 5;
    DecodeTicket refused = acquire_decode_budget(10, stop, nullptr);
    EXPECT_EQ(refused.granted(), 0u);
}

TEST(ImageAdmission, FullDecodeDeferredWhileTheBudgetIsTaken) {
    AdmissionGuard guard;
    ImageDecoderRegistry reg;
    reg.add(std::make_unique<FakeDecoder>());
    decode_admission().wait_ms = 30;
    // Leaves 1000 bytes free, far less than the fake decoder's cost of over 32 MiB. In flight is
    // then 1000 bytes short of 2048 MB, which rounds down to the 2047 in the text.
    DecodeTicket hog = acquire_decode_budget(decode_admission().limit - 1000, nullptr, nullptr);
    ASSERT_GT(hog.granted(), 0u);
    DecodeOutcome full = reg.decode(view(bytes_of("FAKE")));
    std::string e = error_of(full);
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(e.rfind("too many images are being decoded at once (2047 MB in flight, limit 2048 MB)", 0), 0u)
        << e;
    EXPECT_TRUE(full.deferred());
    DecodeOutcome thumb = reg.decode_scaled(view(bytes_of("FAKE")), 8, 8, nullptr, nullptr, DecodePurpose::background);
    EXPECT_TRUE(thumb.deferred());
    // The viewer's own scaled decode takes no ticket.
    DecodeOutcome shown = reg.decode_scaled(view(bytes_of("FAKE")), 8, 8, nullptr, nullptr, DecodePurpose::viewer);
    EXPECT_EQ(error_of(shown), "ok");
    EXPECT_EQ(shown.failure(), DecodeFailure::none);
    // A refusal for good is not deferred.
    DecodeOutcome unknown = reg.decode(view(bytes_of("NOPE")));
    EXPECT_EQ(unknown.failure(), DecodeFailure::failed);
}

TEST(ImageRegistry, NotesAndProbeThroughTheDecoder) {
    const ImageDecoderRegistry& reg = image_decoders();
    tw_exr::Spec s;
    auto bytes = tw_exr::write(s, {{"B"}, {"G"}, {"R"}, {"Z"}}, [](int, int, int, int, int) { return 1.0f; });
    ImageNotes notes = reg.notes(view(bytes));
    EXPECT_EQ(notes.mode, "|rgb");
    EXPECT_EQ(notes.modes.size(), 3u);
    Result<ImageInfo> info = reg.probe(make_image_probe(view(bytes), 262'144, 262'144));
    ASSERT_TRUE(info.ok()) << info.error();
    // The spec is left at its defaults here, so this 8 is the helper's default width.
    EXPECT_EQ(info->width, 8u);
    Result<Image> z = reg.decode(view(bytes), "ch|Z");
    ASSERT_TRUE(z.ok());
}

TEST(ImageRegistry, ConcurrentDecodesShareTheDecoders) {
    const ImageDecoderRegistry& reg = image_decoders();
    tw_exr::Spec s;
    s.width = 64;
    s.height = 48;
    s.compression = Imf::PIZ_COMPRESSION;
    auto bytes = tw_exr::write(s, {{"B"}, {"G"}, {"R"}},
                               [](int c, int x, int y, int, int) { return float(c + x + y); });
    // Single-threaded references first; every concurrent result must match
    // them exactly.
    const Result<Image> full_ref = reg.decode(view(bytes));
    const Result<Image> thumb_ref =
        reg.decode_scaled(view(bytes), 16, 16, nullptr, nullptr, DecodePurpose::background);
    ASSERT_TRUE(full_ref.ok()) << full_ref.error();
    ASSERT_TRUE(thumb_ref.ok()) << thumb_ref.error();
    ASSERT_EQ(full_ref->width, 64u);
    ASSERT_EQ(thumb_ref->width, 16u);
    // The channel index follows the list B, G, R, while the decoded pixel starts with R. At x = y
    // = 0 the value is the index alone, so 2 also proves the reordering.
    ASSERT_EQ(full_ref->pixels[0], 2.0f);  // R = c + x + y with c = 2
    // Floats are compared exactly, with no tolerance: the same bytes must decode to the same
    // values whichever thread does it.
    auto same = [](const Image& a, const Image& b) {
        return a.width == b.width && a.height == b.height && a.transfer == b.transfer &&
               a.two_channel == b.two_channel && a.pixels == b.pixels;
    };
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    // Odd threads decode in full and even ones scaled, so both paths overlap: three threads of
    // each kind, 15 decodes apiece.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const bool full = t % 2;
                Result<Image> r = full ? reg.decode(view(bytes))
                                       : reg.decode_scaled(view(bytes), 16, 16, nullptr, nullptr,
                                                           DecodePurpose::background);
                // Threads only count; the assertion waits for the join. A refused, deferred or
                // differing decode is not counted, so anything below 6 x 5 = 30 is a failure.
                if (r.ok() && same(r.value(), full ? full_ref.value() : thumb_ref.value())) ++good;
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(good.load(), 30);
    EXPECT_EQ(decode_admission().in_flight.load(), 0u);
}
