// Report assembly: a session snapshot becomes at most four blocks, one per
// (origin, track), each sorted by time; what the report does not hold is
// counted in its records_lost.
#include "tarnwick/platform/metrics_assembly.h"

#include <algorithm>
#include <filesystem>

#include "metrics_platform.h"
#include "tarnwick/base/files.h"
#include "tarnwick/platform/metrics_summary.h"
#include "tarnwick/wire/text.h"

namespace tarnwick::platform {
namespace {

constexpr size_t text_bytes = 256, note_bytes = 8000, note_characters = 2000;

bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string keep_text_bytes(std::string_view text, bool tabs_and_lines) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const uint8_t b = uint8_t(c);
        if (b >= 0x20 || (tabs_and_lines && (b == 0x09 || b == 0x0A))) out += c;
    }
    return out;
}

std::string cut_text(std::string_view text, size_t max_bytes, size_t max_characters) {
    size_t at = 0, characters = 0;
    while (at < text.size() && characters < max_characters) {
        size_t end = at + 1;
        while (end < text.size() && continuation(uint8_t(text[end]))) ++end;
        if (end > max_bytes) break;
        at = end;
        ++characters;
    }
    return std::string(text.substr(0, at));
}

void set_report_note(MetricsReport& report, const std::string& note) {
    report.note = cut_text(keep_text_bytes(note, true), note_bytes, note_characters);
}

MetricsReport assemble_report(const SessionSnapshot& snap, const MetricsReport& caller) {
    MetricsReport r = caller;
    r.blocks.clear();
    r.schema_id = snap.schema_id;
    r.tick_frequency = snap.tick_frequency;
    r.window_end = snap.time;
    r.window_start = snap.time > snap.window ? snap.time - snap.window : 0;
    r.flags = snap.gpu_flags & 1;
    r.gpu_sample_every = snap.gpu_sample_every;
    r.gpu = snap.gpu_name;
    r.driver = snap.driver;
    r.gpu_word = snap.gpu_word;
    for (std::string* text : {&r.build, &r.gpu, &r.driver, &r.os})
        *text = cut_text(keep_text_bytes(*text, false), text_bytes, text_bytes);
    set_report_note(r, caller.note);

    struct Last {
        uint32_t id;
        bool found = false;
        uint64_t time = 0, value = 0;
    };
    Last last[5] = {{93}, {95}, {98}, {94}, {99}};
    r.records_lost = snap.records_without_slot;
    // Groups (origin, track) in byte order; records keep slot and ring order.
    std::vector<MetricRecord> groups[4];
    for (const SlotSnapshot& slot : snap.slots) {
        const uint64_t retained = slot.write_position > slot.capacity ? slot.write_position - slot.capacity : 0;
        r.records_lost += (retained > slot.window_start_position ? retained - slot.window_start_position : 0) + slot.torn;
        for (const MetricRecord& rec : slot.records) {
            if (!record_is_known(rec)) {
                ++r.records_lost;
                continue;
            }
            if (rec.kind == Metric_Value)
                for (Last& l : last)
                    if (rec.id == l.id && (!l.found || rec.time >= l.time)) l = {l.id, true, rec.time, rec.value};
            groups[(slot.origin ? 2 : 0) + rec.track].push_back(rec);
        }
    }
    r.scene_objects = uint32_t(last[0].value);
    r.scene_lights = uint32_t(last[1].value);
    r.scene_textures = uint32_t(last[2].value);
    r.scene_draws = uint32_t(last[3].value);
    r.scene_triangles = last[4].value;
    for (int g = 0; g < 4; ++g) {
        if (groups[g].empty()) continue;
        std::stable_sort(groups[g].begin(), groups[g].end(),
                         [](const MetricRecord& a, const MetricRecord& b) { return a.time < b.time; });
        RecordBlock block;
        block.origin = uint8_t(g / 2);
        block.track = uint8_t(g % 2);
        block.records = std::move(groups[g]);
        r.blocks.push_back(std::move(block));
    }
    return r;
}

MetricsReport capture_report(uint32_t pane_width, uint32_t pane_height, const std::string& note) {
    MetricsReport started;
    started.build = std::string(wire::version());
    started.os = os_version();
    started.pane_width = pane_width;
    started.pane_height = pane_height;
    started.note = note;
    return assemble_report(snapshot_window(report_window_ticks()), started);
}

std::wstring summary_path(const std::wstring& path) {
    static const std::wstring ending = L".twmetrics";
    std::wstring base = path;
    if (base.size() >= ending.size() && base.compare(base.size() - ending.size(), ending.size(), ending) == 0)
        base.resize(base.size() - ending.size());
    return base + L".summary.txt";
}

bool write_report_files(const std::wstring& path, const MetricsReport& report, bool summary,
                        std::vector<uint8_t>* encoded) {
    const std::filesystem::path target(path);
    std::error_code ignored;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ignored);
    std::vector<uint8_t> bytes = encode_report(report);
    const bool written = replace_file(target, bytes).ok();
    if (encoded) *encoded = std::move(bytes);
    if (!written) return false;
    if (!summary) return true;
    const std::string text = summary_text(summarize_report(report));
    return replace_file(std::filesystem::path(summary_path(path)),
                        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
        .ok();
}

std::string os_version() { return metrics_os::os_version(); }

}  // namespace tarnwick::platform
