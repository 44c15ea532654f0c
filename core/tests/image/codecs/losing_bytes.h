// Stands in for a mapped file whose pages go once the decoder says it is
// done with them: the bytes before each reported offset are overwritten, so
// a decoder that reads them again, or reports too far ahead, decodes garbage.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw_test {

struct LosingBytes {
    std::vector<uint8_t> file;
    uint64_t done = 0;
    bool backwards = false;  // an offset went back or past the end

    static void report(void* user, uint64_t offset) {
        auto* self = static_cast<LosingBytes*>(user);
        if (offset < self->done || offset > self->file.size()) {
            self->backwards = true;
            return;
        }
        std::fill(self->file.begin() + ptrdiff_t(self->done), self->file.begin() + ptrdiff_t(offset), 0xA5);
        self->done = offset;
    }
};

}  // namespace tw_test
