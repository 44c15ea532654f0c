// The calling side of the control channel.
#include <windows.h>

#include <atomic>
#include <cstring>

#include "../pipes/named_pipe.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/control_channel.h"
#include "tarnwick/wire/frames/frames.h"

namespace tarnwick::platform {

namespace {

constexpr uint32_t MESSAGE_BYTES = 128;

// Process-wide: clients on several threads get distinct sections.
std::atomic<uint32_t> g_section_counter{0};

// A section under `name` that did not exist before.
SectionHandle create_own_section(const std::wstring& name, uint32_t bytes) {
    SectionHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, name.c_str()));
    if (section && GetLastError() == ERROR_ALREADY_EXISTS) {
        section.reset();
        SetLastError(ERROR_ALREADY_EXISTS);
    }
    return section;
}

// Reads one message of up to 128 bytes; false on a failed read or a longer
// message.
bool read_message(HANDLE pipe, uint8_t (&buffer)[MESSAGE_BYTES], DWORD& got) {
    got = 0;
    return ReadFile(pipe, buffer, MESSAGE_BYTES, &got, nullptr) != FALSE;
}

bool write_whole(HANDLE pipe, const std::vector<uint8_t>& bytes) {
    DWORD written = 0;
    return WriteFile(pipe, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
}

}  // namespace

bool ControlClient::connect(const std::string& pipe_name, uint32_t timeout_ms) {
    if (pipe_) return true;
    close();
    busy_ = false;
    section_number_ = g_section_counter.fetch_add(1) & 0xFFFFu;
    const DWORD pid = GetCurrentProcessId();
    request_section_ =
        create_own_section(control_section_name(pid, section_number_, false), CONTROL_REQUEST_SECTION_BYTES);
    if (request_section_)
        reply_section_ =
            create_own_section(control_section_name(pid, section_number_, true), CONTROL_REPLY_SECTION_BYTES);
    if (reply_section_)
        request_view_ = MappedView(
            MapViewOfFile(request_section_.get(), FILE_MAP_WRITE, 0, 0, CONTROL_REQUEST_SECTION_BYTES));
    // The reply's view is kept for the connection, not made for each body.
    if (request_view_)
        reply_view_ = MappedView(MapViewOfFile(reply_section_.get(), FILE_MAP_READ, 0, 0, CONTROL_REPLY_SECTION_BYTES));
    if (!reply_view_) {
        TW_WARN("control: this process's sections could not be made (GetLastError {})", GetLastError());
        close();
        return false;
    }

    // The viewer may be starting: a name not there yet is tried again.
    DWORD error = 0;
    pipe_ = open_pipe_client(widen(pipe_name), timeout_ms, true, error);
    if (!pipe_) {
        busy_ = error == ERROR_PIPE_BUSY;
        close();
        return false;
    }

    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe_.get(), &mode, nullptr, nullptr)) {
        close();
        return false;
    }
    // A pipe of this name made by a process of another user or session is
    // not our viewer: it would be handed our requests and answer for it.
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe_.get(), &server) || !same_user_and_session(server)) {
        TW_WARN("control: {} is served by pid {}, which does not run as this user in this session; not using it",
                pipe_name, server);
        close();
        return false;
    }
    if (!write_whole(pipe_.get(), wire::encode_hello(2, section_number_))) {
        close();
        return false;
    }
    uint8_t message[MESSAGE_BYTES];
    DWORD got = 0;
    wire::HelloAckFrame ack;
    if (!read_message(pipe_.get(), message, got) ||
        wire::parse_hello_ack(wire::ByteView(message, got), ack) != wire::CheckResult::None || ack.accepted != 1) {
        close();
        return false;
    }
    connected_ = true;
    return true;
}

void ControlClient::close() {
    pipe_.reset();
    request_view_.reset();
    reply_view_.reset();
    request_section_.reset();
    reply_section_.reset();
    connected_ = false;
}

ControlResult ControlClient::request(const std::vector<uint8_t>& frame, std::string_view body) {
    ControlResult result;
    if (!pipe_ || body.size() > CONTROL_REQUEST_SECTION_BYTES) return result;
    if (!body.empty()) std::memcpy(request_view_.get(), body.data(), body.size());
    if (!write_whole(pipe_.get(), frame)) return result;
    result.sent = true;
    uint8_t message[MESSAGE_BYTES];
    DWORD got = 0;
    wire::ControlAnswerHeader header;
    if (!read_message(pipe_.get(), message, got) ||
        wire::parse_reply(wire::ByteView(message, got), header) != wire::CheckResult::None)
        return result;
    ControlAnswer& answer = result.answer;
    answer.status = header.status;
    answer.sequence = header.sequence;
    answer.token = header.token;
    answer.job_id = header.job_id;
    answer.aux0 = header.aux0;
    answer.aux1 = header.aux1;
    answer.body_kind = header.body_kind;
    answer.body_bytes = header.body_bytes;
    answer.picture_width = header.picture_width;
    answer.picture_height = header.picture_height;
    answer.look_id = header.look_id;
    answer.aux2 = header.aux2;
    result.ok = true;
    if (header.body_bytes != 0) {
        // A body the section cannot hold was not written there.
        if (header.body_bytes > CONTROL_REPLY_SECTION_BYTES) {
            result.ok = false;
            return result;
        }
        answer.body = std::move(spare_body_);
        spare_body_.clear();
        answer.body.assign(reply_view_.get(), reply_view_.get() + header.body_bytes);
    }
    return result;
}

// Each request takes its sequence number first: it is used up even when the
// request is not sent.
ControlResult ControlClient::status() { return request(wire::encode_status(next_sequence_++), {}); }

ControlResult ControlClient::get(std::string_view text, uint64_t if_changed, uint32_t form) {
    const uint64_t sequence = next_sequence_++;
    return request(wire::encode_get(sequence, if_changed, form, uint32_t(text.size())), text);
}

ControlResult ControlClient::apply(std::string_view lines, uint32_t mode, uint64_t base_revision) {
    const uint64_t sequence = next_sequence_++;
    return request(wire::encode_apply(sequence, mode, base_revision, uint32_t(lines.size())), lines);
}

ControlResult ControlClient::job(uint32_t action, uint64_t job_id, uint32_t wait_ms) {
    return request(wire::encode_job(next_sequence_++, action, job_id, wait_ms), {});
}

ControlResult ControlClient::look(const LookOptions& options, std::string_view text) {
    const uint64_t sequence = next_sequence_++;
    wire::LookOptions frame;
    frame.width = options.width;
    frame.height = options.height;
    frame.camera = options.camera;
    frame.png = options.format;
    frame.quality = options.quality;
    frame.samples = options.samples;
    frame.overlay = options.overlay;
    frame.incremental = options.reuse;
    return request(wire::encode_look(sequence, frame, uint32_t(text.size())), text);
}

ControlResult ControlClient::pick(uint64_t look_id, uint32_t x, uint32_t y) {
    return request(wire::encode_pick(next_sequence_++, look_id, x, y), {});
}

}  // namespace tarnwick::platform
