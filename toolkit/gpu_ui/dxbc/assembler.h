// A small assembler for shader model 5.0 programs: the text form of the
// tokenised program ("vs_5_0", declarations, instructions, one a line, "//"
// comments) in, the SHEX chunk's 32-bit tokens out; `assemble_shader` wraps
// them with the two signatures into a checksummed DXBC container.
//
// Operands: r#, v#, o#, t#, s#, cb#[#], l(x) and l(x, y, z, w). A
// destination's suffix is a write mask (".xy"); a source's suffix of one
// letter selects one component (".x"), of four letters is a swizzle
// (".xyzw"), of two or three letters a swizzle padded with its last letter.
// "-" negates, "|...|" takes the absolute value. A literal with a "." or an
// exponent is a float, otherwise a 32-bit integer (decimal or 0x hex).
// Instructions take "_sat"; if, breakc, continuec, retc and discard take
// "_nz" or "_z".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dxbc/container.h"
#include "tarnwick/base/result.h"

namespace tarnwick::gpu_ui::dxbc {

// The program's tokens (version and length first). Errors: "shader
// assembler: line N: unknown instruction "x"", "... bad operand "x"",
// "... wrong operand count for "x"", "... no program type".
Result<std::vector<uint32_t>> assemble_tokens(std::string_view text);

// A container of ISGN, OSGN and SHEX chunks.
Result<std::vector<uint8_t>> assemble_shader(std::string_view text, const std::vector<SignatureElement>& inputs,
                                             const std::vector<SignatureElement>& outputs);

}  // namespace tarnwick::gpu_ui::dxbc
