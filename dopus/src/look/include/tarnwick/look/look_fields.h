// The look block's fields, one row each: the field's name (the key a scene
// state stores it under), how it is held, its range, its key in viewer.ini
// and where that key stands in the file. The panel's clamps, the look cards'
// sliders, the render settings writer, viewer.ini and the scene state lines
// all read their ranges and keys from here. A field's default is the default
// look block's value (look_settings.h), which comes from the renderer's own
// defaults.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tarnwick/look/look_settings.h"

namespace tarnwick::dopus {

// What a field holds: a bool, a float, three floats, or a signed whole
// number (a choice, a bit set, an index or a size).
enum class LookForm : uint8_t { Flag, Real, Colour, Whole };

// What taking a look block in (clamp_look) does with the field:
// Keep leaves it; Range replaces a value that is not finite by the default,
// then holds it to [lo, hi]; Finite only replaces a value that is not finite
// by the default (the range is the renderer's, not the control's); Choice
// gives a value below 0 or at count or above the fallback; LowBits keeps the
// low three bits.
enum class LookHold : uint8_t { Keep, Range, Finite, Choice, LowBits };

// The two runs of look keys in viewer.ini: the look block's first run comes
// after the thumbnail keys, the backdrop's after the mode words.
enum class IniRun : uint8_t { None, First, Backdrop };

struct LookField {
    std::string_view name;  // the scene state key, "bloom.strength"
    void* (*at)(LookSettings&);
    LookForm form;
    LookHold hold = LookHold::Keep;
    float lo = 0, hi = 0;              // Range and Finite: the range; Finite: only the renderer holds it
    int32_t count = 0, fallback = 0;   // Choice: the number of choices and the value a bad one takes
    // viewer.ini: the key (for a colour the stem of the three keys with
    // "_r", "_g" and "_b"), empty when the file does not carry the field;
    // the run and the place in it.
    std::string_view ini_key = {};
    IniRun ini_run = IniRun::None;
    uint8_t ini_rank = 0;
    // viewer.ini refuses a choice past the last (otherwise any value >= 0).
    bool ini_choice_only = false;
    // The scene state writes the field among the floor keys, not the look's.
    bool scene_with_floor = false;

    float& real(LookSettings& l) const { return *static_cast<float*>(at(l)); }
    // The accessor takes a mutable record; nothing is written through the
    // const forms.
    float real(const LookSettings& l) const { return real(const_cast<LookSettings&>(l)); }
    float (&colour(LookSettings& l) const)[3] { return *static_cast<float(*)[3]>(at(l)); }
    const float (&colour(const LookSettings& l) const)[3] { return colour(const_cast<LookSettings&>(l)); }
    int32_t& whole(LookSettings& l) const { return *static_cast<int32_t*>(at(l)); }
    bool& flag(LookSettings& l) const { return *static_cast<bool*>(at(l)); }
};

// Every field of the look block, in the order the scene state writes them.
std::span<const LookField> look_fields();

// The row named so; a name that is not a field is a programming fault and
// aborts.
const LookField& look_field(std::string_view name);

// The field's range, for a slider that shows the same range.
struct LookRange {
    float lo, hi;
};
inline LookRange look_range(std::string_view name) {
    const LookField& f = look_field(name);
    return {f.lo, f.hi};
}

// The viewer.ini rows of one run, in the file's order.
std::span<const LookField* const> look_ini_fields(IniRun run);

}  // namespace tarnwick::dopus
