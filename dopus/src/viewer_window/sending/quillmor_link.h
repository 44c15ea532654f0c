// The boundary to the external app's send component: its session answer
// and the send it carries out. Until that component is in the tree, the
// body in quillmor_link.cpp stands in: it answers the session the test or
// the user set up and records every request it is handed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::dopus {

// What a send includes: > 0 included, 0 off, -1 not chosen yet (off).
struct SendChoices {
    int8_t model = -1, script = -1, still = -1;
    bool operator==(const SendChoices&) const = default;
};

// One send as the component takes it.
struct SendRequest {
    std::wstring key;                  // path_key of the file, or "script:" + a key
    std::wstring name;                 // the name the app shows
    std::vector<std::wstring> models;  // model files, each path once
    std::string script;                // script text
    std::vector<uint8_t> still;        // a PNG
};

struct QuillmorSession {
    std::wstring app_path;  // only handed on, never started by the viewer
    bool running = false;
};

// The session as the component reads it.
QuillmorSession read_quillmor_session();
// The remembered choices per file key.
std::map<std::wstring, SendChoices> read_quillmor_sends();
// Sends the request; the message of a failure, "" when sent.
std::string send_to_quillmor(const SendRequest& request);
// Remembers the choices used for `key`.
void record_quillmor_send(const std::wstring& key, SendChoices choices);

// The stand-in's own controls: the session it answers, the message its
// sends give, and what it was handed (oldest first).
void set_quillmor_stand_in(QuillmorSession session, std::string send_message = {});
std::vector<SendRequest> quillmor_requests_handed();

}  // namespace tarnwick::dopus
