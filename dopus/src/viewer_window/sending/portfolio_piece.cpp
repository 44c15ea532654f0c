#include "viewer_window/sending/portfolio_piece.h"

#include <cstdio>
#include <cstdlib>

#include "tarnwick/viewer_records/lists/pane_status.h"

namespace tarnwick::dopus {

namespace {

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                out += escaped;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void append_member(std::string& out, const char* name, std::string_view value) {
    if (value.empty()) return;
    out += ",\"";
    out += name;
    out += "\":";
    append_json_string(out, value);
}

}  // namespace

bool portfolio_send_enabled() {
    const char* value = std::getenv("TARNWICK_PORTFOLIO_SEND");
    return value && *value;
}

std::string portfolio_head_json(std::string_view title, std::string_view camera, std::string_view env,
                                std::string_view pose) {
    std::string out = "{\"title\":";
    append_json_string(out, title);
    append_member(out, "camera", camera);
    append_member(out, "env", env);
    append_member(out, "pose", pose);
    out += '}';
    return out;
}

const char* portfolio_environment_name(int32_t preset) {
    switch (preset) {
    case 1: return "church";
    case 2: return "colosseum";
    case 3: return "sky";
    case 4: return "studio";
    default: return "";
    }
}

std::string portfolio_pose(int32_t clip, int32_t clip_count, double seconds) {
    if (clip < 0 || clip >= clip_count) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%d,%.3f", clip, seconds);
    return text;
}

std::wstring portfolio_status_text(int32_t outcome, uint64_t used, uint64_t allowance, int32_t http_status) {
    switch (outcome) {
    case 0: return L"Sent: " + file_size_text(int64_t(used)) + L" of " + file_size_text(int64_t(allowance));
    case 1: return L"No key";
    case 2: return L"Key refused";
    case 3: return L"Storage full";
    case 4: return L"Portfolio not open";
    case 5: return L"No connection";
    case 6: return L"Not sent: " + std::to_wstring(http_status);
    default: return {};
    }
}

}  // namespace tarnwick::dopus
