#include "tarnwick/viewer/shot_template_store.h"

#include <exception>

#include "tarnwick/viewer/user_store.h"
#include "tarnwick/viewer_records/templates/shot_template_text.h"

namespace tarnwick::dopus {
namespace {

constexpr uint64_t kStoreReadCap = 4194304;

}  // namespace

std::vector<ShotTemplate> read_shot_templates() {
    try {
        const UserStoreText copies = read_user_store(shot_template_store_file, kStoreReadCap);
        std::string text = copies.fallback;
        if (!copies.roaming.empty()) {
            if (!text.empty()) text.push_back('\n');
            text += copies.roaming;
        }
        return parse_shot_templates(text);
    } catch (const std::exception&) {
        return {};
    }
}

bool save_shot_templates(const std::vector<ShotTemplate>& templates) {
    const std::string text = format_shot_templates(templates);
    if (text.empty()) return false;
    return write_user_store(shot_template_store_file, [&text](const std::string&) { return text; });
}

}  // namespace tarnwick::dopus
