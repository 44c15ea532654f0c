/*
 * Plans how a .raw grid, or an octree whose node type is not known, can be opened. Both planners
 * return a default plan when the file is not their case or when something throws. Otherwise the
 * plan carries a suggested layout, and it gains a generated header or rewritten bytes only when an
 * actual layout is at hand and passes its check against the file.
 */
#include "tarnwick/viewer/grid_plans.h"

#include <cmath>
#include <cwctype>
#include <string_view>

#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/layouts.h"

namespace tarnwick::dopus {

RawGridPlan plan_raw_grid(const wchar_t* path, std::span<const uint8_t> bytes) {
    // At most 16 leading bytes are tested, and min keeps first() within a shorter file. A camera
    // photo that shares the extension is turned away here.
    if (is_camera_raw_signature(bytes.first(std::min<size_t>(bytes.size(), 16)))) return {};
    return plan_raw_grid_of_size(path, bytes.size());
}

RawGridPlan plan_raw_grid_of_size(const wchar_t* path, uint64_t file_bytes) {
    if (!path) return {};
    try {
        const std::wstring_view whole(path);
        const size_t cut = whole.find_last_of(L"\\/");
        const std::wstring name(cut == std::wstring_view::npos ? whole : whole.substr(cut + 1));
        // The dot is looked for in the file name alone, so one in a folder name cannot pass as an
        // extension.
        const size_t dot = name.rfind(L'.');
        if (dot == std::wstring::npos) return {};
        std::wstring ext = name.substr(dot);
        for (wchar_t& c : ext) c = wchar_t(std::towlower(c));
        if (ext != L".raw") return {};
        RawGridPlan plan;
        plan.is_raw = true;
        plan.file_bytes = file_bytes;
        const std::string utf8_name = tarnwick::narrow(name);
        const std::optional<RawGridLayout> named = raw_layout_from_name(utf8_name, plan.file_bytes);
        if (const std::optional<RawGridLayout> guess = guess_raw_layout(utf8_name, plan.file_bytes)) {
            plan.suggestion = *guess;
        } else {
            // Offered even though it does not fill the file.
            const uint32_t side = std::max<uint32_t>(2, uint32_t(std::cbrt(double(plan.file_bytes))));
            // A cube whose side is the truncated cube root, at least 2: 1,100,000 bytes give a
            // side of 103, which makes 1,092,727 cells.
            plan.suggestion = RawGridLayout{side, side, side, 0, false, 0};
        }
        // A layout remembered for the full path outranks the one read from the name. The guess
        // above goes into the suggestion and is not used as a layout here.
        plan.layout = remembered_raw_layout(whole);
        if (!plan.layout) plan.layout = named;
        // A layout that fails the size check stays in the plan, but no header is written for it.
        if (plan.layout && check_raw_layout(*plan.layout, plan.file_bytes))
            plan.nrrd_header = write_nrrd_header(*plan.layout, utf8_name);
        return plan;
    } catch (...) {
        return {};
    }
}

OctreeNodePlan plan_octree_nodes(const wchar_t* path, std::span<const uint8_t> bytes) {
    try {
        const OctomapHeader header = scan_octomap_header(bytes);
        if (!header.recognised || is_known_octree_type(header.tree_type)) return {};
        OctreeNodePlan plan;
        plan.custom = plan.header_found = true;
        plan.node_type = header.tree_type;
        plan.node_count = header.node_count;
        plan.data_bytes = header.data_bytes;
        plan.line_offset = header.insertion_offset;
        plan.suggestion = guess_octree_node_layout(header);
        // Without a path nothing can be remembered, so the plan ends up with the suggestion and no
        // rewritten bytes.
        if (path) plan.remembered = remembered_octree_node_layout(path);
        if (plan.remembered && check_octree_node_layout(*plan.remembered, header))
            plan.rewritten = insert_octree_node_layout(bytes, header, *plan.remembered);
        return plan;
    } catch (...) {
        return {};
    }
}

}  // namespace tarnwick::dopus
