// The DXBC container that Direct3D takes shader bytecode in: a 32-byte
// header ("DXBC", a 16-byte checksum, the version 1, the total size, the
// chunk count), the chunks' offsets, then the chunks, each a four-character
// tag and a byte size before its data. The checksum is MD5 over everything
// after it, with a padding of its own (see dxbc_checksum).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::gpu_ui::dxbc {

// The four 32-bit words of the container checksum over `bytes`, a whole
// container (the first 20 bytes, magic and checksum, are skipped). Differs
// from plain MD5 in its last block: the bit count comes first and the last
// word holds the byte count times 2, plus 1.
std::array<uint32_t, 4> dxbc_checksum(std::span<const uint8_t> container);

// Plain MD5 of `bytes` (the same compression function), for the tests.
std::array<uint8_t, 16> md5(std::span<const uint8_t> bytes);

// One element of an input or output signature (ISGN, OSGN).
struct SignatureElement {
    std::string name;           // semantic, "SV_Position", "TEXCOORD"
    uint32_t semantic_index = 0;
    uint32_t system_value = 0;  // 0 none, 1 position, 6 vertex id, 8 instance id, 64 target
    uint32_t component_type = 3;  // 1 uint, 2 int, 3 float
    uint32_t reg = 0;
    uint8_t mask = 0xF;
    uint8_t rw_mask = 0;  // inputs: components read; outputs: components never written
};

// The data of a signature chunk: count, the element table's offset (8), 24
// bytes an element, then the names, padded with 0xAB to four bytes.
std::vector<uint8_t> signature_chunk(const std::vector<SignatureElement>& elements);

struct Chunk {
    std::array<char, 4> tag{};
    std::vector<uint8_t> data;
};

// The whole container with its checksum.
std::vector<uint8_t> build_container(const std::vector<Chunk>& chunks);

}  // namespace tarnwick::gpu_ui::dxbc
