// Names that come from opened files (nodes, clips, lights, cameras, bones)
// and from clients (a program's file name) as they go into line-based
// answers and activity entries: a line feed in a name would add a line that
// clients read by its first word, so control bytes and broken UTF-8 become
// U+FFFD and a name is cut to a length a line can carry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::script {

// At most this many bytes of a name reach an answer line.
inline constexpr size_t kAnswerNameBytes = 200;

// `name` with every byte below 0x20, DEL and every byte that starts no valid
// UTF-8 sequence (overlong forms, surrogates and values past U+10FFFF
// included) replaced by U+FFFD, then cut at a character boundary to at most
// `limit` bytes.
std::string answer_name(std::string_view name, size_t limit = kAnswerNameBytes);
// answer_name in place; a name of printable ASCII within the limit, which
// answer_name gives back as it is, is left untouched (and not copied).
void clean_answer_name(std::string& name, size_t limit = kAnswerNameBytes);
// A client's command text as an activity entry shows it: the line breaks
// that end the text ("\n" or "\r\n", however many) dropped, then answer_name.
// A line break inside the text still becomes U+FFFD.
std::string entry_command_text(std::string_view command, size_t limit);

}  // namespace tarnwick::script
