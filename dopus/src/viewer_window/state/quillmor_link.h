// The send to the external app: whether it runs for this user (its
// session.txt in TARNWICK_QUILLMOR_DIR, else %LOCALAPPDATA%\Quillmor, names
// its program and its process), the send staged in a folder of its own
// under %TEMP%\Tarnwick\quillmor (script, still and send.manifest) and the
// app's program started with --send and the manifest, and the per-user
// record of the choices of each send (%APPDATA%\Tarnwick\quillmor_sends.txt).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarnwick::dopus {

// What a send includes: > 0 included, 0 off, -1 not chosen yet (off).
struct SendChoices {
    int8_t model = -1, script = -1, still = -1;
    bool operator==(const SendChoices&) const = default;
};

// One send.
struct SendRequest {
    std::wstring key;                  // the scene's key: path_key of the file, or "script:" + a key
    std::wstring name;                 // the base name of the staged files ("scene" when empty)
    std::vector<std::wstring> models;  // model files, each path once
    std::string script;                // script text
    std::vector<uint8_t> still;        // a PNG
};

struct QuillmorSession {
    std::wstring app_path;  // the program session.txt names; empty when it names none
    bool running = false;   // a process of that id runs that program
};

// TARNWICK_QUILLMOR_DIR when set and shorter than 260 characters, else
// %LOCALAPPDATA%\Quillmor ("Quillmor" without LOCALAPPDATA).
std::wstring quillmor_folder();
// Reads session.txt afresh; a missing file or a single line: not running.
QuillmorSession find_quillmor();
// The manifest text: "quillmor-send 1", scene, name, the models, and the
// staged script and still when there are any.
std::string quillmor_manifest(const SendRequest& request, const std::wstring& script_path,
                              const std::wstring& still_path);
// Stages the send and starts `program` with --send and the manifest; ""
// when started, else "the folder for the send could not be made", "the
// script could not be written", "the still could not be written", "the
// manifest could not be written" or "Quillmor could not be started".
std::string send_to_quillmor(const std::wstring& program, const SendRequest& request);
// The remembered choices per scene key (empty without the file).
std::map<std::wstring, SendChoices> read_quillmor_sends();
// Remembers the choices used for `key`; failures are not reported.
void record_quillmor_send(const std::wstring& key, SendChoices choices);

}  // namespace tarnwick::dopus
