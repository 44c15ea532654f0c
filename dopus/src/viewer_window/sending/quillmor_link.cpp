#include "viewer_window/sending/quillmor_link.h"

#include <mutex>

namespace tarnwick::dopus {

namespace {

struct StandIn {
    std::mutex lock;
    QuillmorSession session;
    std::string message;
    std::vector<SendRequest> handed;
    std::map<std::wstring, SendChoices> sends;
};

StandIn& stand_in() {
    static StandIn* s = new StandIn;  // lives as long as the detached jobs may
    return *s;
}

}  // namespace

QuillmorSession read_quillmor_session() {
    std::lock_guard<std::mutex> hold(stand_in().lock);
    return stand_in().session;
}

std::map<std::wstring, SendChoices> read_quillmor_sends() {
    std::lock_guard<std::mutex> hold(stand_in().lock);
    return stand_in().sends;
}

std::string send_to_quillmor(const SendRequest& request) {
    std::lock_guard<std::mutex> hold(stand_in().lock);
    stand_in().handed.push_back(request);
    return stand_in().message;
}

void record_quillmor_send(const std::wstring& key, SendChoices choices) {
    std::lock_guard<std::mutex> hold(stand_in().lock);
    stand_in().sends[key] = choices;
}

void set_quillmor_stand_in(QuillmorSession session, std::string send_message) {
    std::lock_guard<std::mutex> hold(stand_in().lock);
    stand_in().session = std::move(session);
    stand_in().message = std::move(send_message);
    stand_in().handed.clear();
}

std::vector<SendRequest> quillmor_requests_handed() {
    std::lock_guard<std::mutex> hold(stand_in().lock);
    return stand_in().handed;
}

}  // namespace tarnwick::dopus
