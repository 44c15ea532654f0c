// Binary and ASCII FBX into one element tree. Every count and offset is
// checked, in 64 bits, against the bytes left before it is used; the bytes
// the tree holds are counted against a limit; nesting is bounded.
#include "tarnwick/import/fbx/fbx_tree.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/inflate/zlib_stream.h"

namespace tarnwick::fbx {
namespace {

constexpr size_t binary_header_bytes = 27;
constexpr uint32_t max_depth = 64;
constexpr uint64_t poll_stride = 262144;

// Thrown by both readers and caught in read_tree, which turns it into a status and a message. The
// message is a bare pointer, so it has to be text that outlives the unwinding, such as a string
// literal.
struct Failure {
    ReadStatus status;
    const char* message;
};

// What the tree holds and when to poll: shared by both readers.
class Accounting {
public:
    explicit Accounting(const ReadOptions& o) : options_(o) {}
    void charge(uint64_t bytes) {
        // Written as a subtraction so that the sum cannot wrap; the first test keeps limit - bytes
        // from going below zero. With a limit of 100 and 90 used, a charge of 20 fails because 90
        // > 80, while a charge of 10 passes and fills the limit exactly.
        if (bytes > options_.memory_limit || used_ > options_.memory_limit - bytes)
            throw Failure{ReadStatus::memory_limit, "the file declares more data than the memory limit allows"};
        used_ += bytes;
    }
    // Takes the reader's position, which never moves back, and asks the cancel callback at most
    // once per 262144 bytes. next_poll_ starts at 0, so the first call asks at once.
    void progress(uint64_t offset) {
        if (offset < next_poll_) return;
        next_poll_ = offset + poll_stride;
        if (options_.cancel && options_.cancel(options_.user)) throw Failure{ReadStatus::cancelled, "cancelled"};
    }
    uint64_t used() const { return used_; }

private:
    const ReadOptions& options_;
    uint64_t used_ = 0;
    uint64_t next_poll_ = 0;
};

[[noreturn]] void bad(const char* message) { throw Failure{ReadStatus::bad_format, message}; }

// ---------------------------------------------------------------- binary

class BinaryReader {
public:
    // Needs the whole file, since record ends are offsets from its first byte and are compared
    // with pos_ directly. From version 7500 on, the three integers of a record header take 8 bytes
    // each instead of 4.
    BinaryReader(std::span<const uint8_t> bytes, uint32_t version, Accounting& account, PlainArrays plain)
        : bytes_(bytes), wide_(version >= 7500), plain_(plain), account_(account) {}

    // Appends sibling records to parent until end or an empty record. It calls itself for the
    // children of a record with that record's end as the new bound, so a child cannot reach past
    // its parent. Requires pos_ <= end, or the subtractions below would wrap.
    void read_list(Element& parent, uint64_t end, uint32_t depth) {
        // The call below is made for records without children too, so they also count. The root
        // list has depth 0, and a record in the list at depth 64 fails when its own list is
        // entered: 64 levels of records fit.
        if (depth > max_depth) bad("elements are nested too deeply");
        // Three integers and the name length byte: 3 * 8 + 1 = 25, or 3 * 4 + 1 = 13. The size
        // test in the loop covers all four reads, which check nothing themselves.
        const uint64_t header = wide_ ? 25 : 13;
        while (pos_ < end) {
            if (end - pos_ < header) {
                pos_ = end;  // padding shorter than a record
                return;
            }
            account_.progress(pos_);
            const uint64_t record_end = wide_ ? u64() : u32();
            const uint64_t count = wide_ ? u64() : u32();
            const uint64_t list_bytes = wide_ ? u64() : u32();
            const uint8_t name_length = u8();
            // Tested before the range checks, where an end of 0 would be refused. At the top level
            // this ends the reading, and the bytes after the empty record are left alone.
            if (record_end == 0) {
                if (count != 0 || list_bytes != 0 || name_length != 0) bad("a record ends at offset 0");
                return;  // the empty record that closes a list
            }
            // A record that starts at 27 with a 13-byte header has pos_ at 40 here, so its end has
            // to be at least 41 and at most the parent's end.
            if (record_end <= pos_ || record_end > end) bad("a record ends outside its parent");
            if (name_length > record_end - pos_) bad("a record name runs past the record");
            Element element;
            element.name.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), name_length);
            account_.charge(sizeof(Element) + name_length);
            pos_ += name_length;
            if (list_bytes > record_end - pos_) bad("a property list runs past its record");
            const uint64_t list_end = pos_ + list_bytes;
            // Each value takes at least one byte of the list.
            if (count > list_bytes) bad("a record declares more values than its bytes hold");
            element.values.reserve(size_t(count));
            account_.charge(count * sizeof(Value));
            for (uint64_t k = 0; k < count; ++k) element.values.push_back(read_value(list_end));
            if (pos_ != list_end) bad("a property list does not fill its declared length");
            read_list(element, record_end, depth + 1);
            // The child list may stop early at its empty record; going to the declared end puts
            // the next sibling back in step.
            pos_ = record_end;
            parent.children.push_back(std::move(element));
        }
    }

    uint64_t pos() const { return pos_; }

private:
    // Requires pos_ <= end. Comparing with what is left means a huge n cannot wrap, as pos_ + n
    // could.
    void need(uint64_t n, uint64_t end) const {
        if (n > end - pos_) bad("a value runs past its property list");
    }
    uint8_t u8() { return bytes_[pos_++]; }
    uint32_t u32() {
        const uint32_t v = codecs::read_le32(bytes_.data() + pos_);
        pos_ += 4;
        return v;
    }
    uint64_t u64() {
        const uint64_t v = codecs::read_le64(bytes_.data() + pos_);
        pos_ += 8;
        return v;
    }
    template <typename T>
    T scalar(uint64_t end) {
        need(sizeof(T), end);
        const T v = codecs::read_le<T>(bytes_.data() + pos_);
        pos_ += sizeof(T);
        return v;
    }

    Value read_value(uint64_t end) {
        need(1, end);
        const char code = char(u8());
        Value v;
        switch (code) {
            case 'Y': v.integral = true, v.i = scalar<int16_t>(end); break;
            case 'C': v.integral = true, v.i = scalar<uint8_t>(end) ? 1 : 0; break;
            case 'I': v.integral = true, v.i = scalar<int32_t>(end); break;
            case 'L': v.integral = true, v.i = scalar<int64_t>(end); break;
            case 'F': v.d = scalar<float>(end); break;
            case 'D': v.d = scalar<double>(end); break;
            case 'S':
            case 'R': {
                const uint64_t n = scalar<uint32_t>(end);
                need(n, end);
                account_.charge(n);
                v.type = Value::kString;
                v.s.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), size_t(n));
                pos_ += n;
                // Only S strings are rewritten; R holds raw bytes, where the same pair may occur
                // by chance and has to stay.
                if (code == 'S') {
                    // "Name\0\1Class" is written "Class::Name".
                    const size_t cut = v.s.find(std::string_view("\0\1", 2));
                    if (cut != std::string::npos) v.s = v.s.substr(cut + 2) + "::" + v.s.substr(0, cut);
                }
                break;
            }
            case 'f': read_array(v, Array::Kind::f32, 4, end); break;
            case 'd': read_array(v, Array::Kind::f64, 8, end); break;
            case 'l': read_array(v, Array::Kind::i64, 8, end); break;
            case 'i': read_array(v, Array::Kind::i32, 4, end); break;
            case 'b':
            case 'c': read_array(v, Array::Kind::u8, 1, end); break;
            default: bad("a property has an unknown type code");
        }
        return v;
    }

    // The numbers stay in their stored type: converting each array to
    // doubles doubled the room of ints and floats, and under wine every such
    // large block is fresh memory, paid for in page faults.
    void read_array(Value& v, Array::Kind kind, uint64_t width, uint64_t end) {
        // count stays below 2^32 and width is at most 8, so raw stays below 2^35 and cannot wrap.
        const uint64_t count = scalar<uint32_t>(end);
        const uint32_t encoding = scalar<uint32_t>(end);
        const uint64_t stored = scalar<uint32_t>(end);
        need(stored, end);
        const uint64_t raw = count * width;
        // An uncompressed array is taken straight from the file, raw bytes long, so this equality
        // together with need(stored) keeps the view and the copy inside the property list.
        if (encoding == 0 && stored != raw) bad("an array's stored length does not match its count");
        if (encoding > 1) bad("an array has an unknown encoding");
        // Charged as the doubles the loader reads them as, plus the inflated
        // bytes, whatever the tree holds: which files fit the limit does not
        // depend on how the numbers are kept.
        account_.charge(count * sizeof(double));
        v.type = Value::kArray;
        const uint8_t* src = bytes_.data() + pos_;
        if (encoding == 1) {
            // 1000 compressed floats cost 8000 bytes as doubles and 4000 more here. The charge
            // comes before inflating, so a few stored bytes that declare a huge array meet the
            // limit first.
            account_.charge(raw);
            auto inflated = std::make_shared<Inflated>();
            const bool ok =
                codecs::zlib_inflate(std::span<const uint8_t>(src, size_t(stored)), inflated->bytes, int64_t(raw));
            if (!ok || uint64_t(inflated->bytes.length) != raw) bad("a compressed array does not inflate to its declared size");
            // Read before the move: arguments are evaluated in no fixed order, so inflated could
            // already be empty when the pointer is taken. The buffer itself stays in place.
            const uint8_t* data = inflated->bytes.data;
            v.array = Array(kind, data, size_t(count), std::move(inflated));
        } else if (plain_ == PlainArrays::view) {
            // No owner: the array points into the caller's bytes, which have to stay alive and
            // unchanged as long as the array is used.
            v.array = Array(kind, src, size_t(count), nullptr);
        } else {
            auto copy = std::make_shared<std::vector<uint8_t>>(src, src + raw);
            const uint8_t* data = copy->data();
            v.array = Array(kind, data, size_t(count), std::move(copy));
        }
        pos_ += stored;
    }

    // An inflated array's bytes, freed with the last array that shares them.
    struct Inflated {
        codecs::ByteArray bytes;
        Inflated() = default;
        // Two copies would free the same buffer.
        Inflated(const Inflated&) = delete;
        Inflated& operator=(const Inflated&) = delete;
        ~Inflated() { bytes.free(); }
    };

    std::span<const uint8_t> bytes_;
    bool wide_;
    PlainArrays plain_;
    Accounting& account_;
    uint64_t pos_ = binary_header_bytes;
};

// ----------------------------------------------------------------- ASCII

class AsciiReader {
public:
    AsciiReader(std::string_view text, Accounting& account) : text_(text), account_(account) {}

    // Reads elements to the end of the text, or up to and including the '}' when until_brace is
    // set. Unlike the binary reader it goes a level deeper only at a '{', so an element without a
    // block costs no depth.
    void read_list(Element& parent, uint32_t depth, bool until_brace) {
        if (depth > max_depth) bad("elements are nested too deeply");
        for (;;) {
            skip_blank();
            if (at_ >= text_.size()) {
                if (until_brace) bad("a '{' is never closed");
                return;
            }
            account_.progress(at_);
            if (text_[at_] == '}') {
                if (!until_brace) bad("a '}' has no matching '{'");
                ++at_;
                return;
            }
            Element element;
            element.name = std::string(read_key());
            account_.charge(sizeof(Element) + element.name.size());
            read_values(element);
            skip_blank();
            if (at_ < text_.size() && text_[at_] == '{') {
                ++at_;
                read_list(element, depth + 1, true);
            }
            parent.children.push_back(std::move(element));
        }
    }

private:
    void skip_blank() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == ';') {
                while (at_ < text_.size() && text_[at_] != '\n') ++at_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++at_;
            } else {
                return;
            }
        }
    }
    // Blanks on the same line only.
    void skip_inline() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) ++at_;
    }
    // Signs and the point belong to a word so that -1.5e-3 is one token. ':' and ',' do not, which
    // is what ends a name or a value.
    static bool word_char(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '|' || c == '-' || c == '+' || c == '.';
    }
    std::string_view read_key() {
        const size_t start = at_;
        while (at_ < text_.size() && word_char(text_[at_])) ++at_;
        if (at_ == start || at_ >= text_.size() || text_[at_] != ':') bad("an element name is not followed by ':'");
        std::string_view key = text_.substr(start, at_ - start);
        ++at_;
        return key;
    }
    // Where the values go on after a line break, or npos: older writers wrap
    // long lists with the comma at the head of the next line, and begin a
    // key list ("Key:") on the line after its name. An element name never
    // begins with a digit, a sign, a point or a comma.
    size_t continuation(bool first) const {
        // Works on a copy of at_, so nothing is consumed when the list does not go on. After "Key:
        // 1,2" a next line ",3" gives the place of the comma and "Other: 5" gives npos; a next
        // line "7" counts only while no value has been read.
        size_t at = at_;
        while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t' || text_[at] == '\r' || text_[at] == '\n'))
            ++at;
        if (at >= text_.size()) return std::string_view::npos;
        const char c = text_[at];
        if (c == ',') return at;
        if (first && ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')) return at;
        return std::string_view::npos;
    }
    // Values after "Name:" up to the end of the line, a '{' or a '}';
    // a line that ends in ',' goes on on the next.
    void read_values(Element& element) {
        for (;;) {
            skip_inline();
            if (at_ >= text_.size()) return;
            char c = text_[at_];
            if (c == '\n' || c == '\r') {
                const size_t next = continuation(element.values.empty());
                if (next == std::string_view::npos) return;
                at_ = next;
                c = text_[at_];
            }
            if (c == '\n' || c == '{' || c == '}' || c == ';') return;
            // Nothing is stored for the gap, so value indices count only the values present.
            if (c == ',') {  // an empty first value, as before embedded content
                ++at_;
                skip_blank();
                continue;
            }
            account_.charge(sizeof(Value));
            if (c == '*') {
                element.values.push_back(read_star_array());
            } else {
                element.values.push_back(read_scalar());
            }
            skip_inline();
            if (at_ < text_.size() && (text_[at_] == '\n' || text_[at_] == '\r')) {
                const size_t next = continuation(false);
                if (next != std::string_view::npos) at_ = next;
            }
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                skip_blank();
                continue;
            }
            return;
        }
    }
    Value read_scalar() {
        Value v;
        const char c = text_[at_];
        if (c == '"') {
            const size_t end = text_.find('"', at_ + 1);
            if (end == std::string_view::npos) bad("a string is never closed");
            v.type = Value::kString;
            v.s = std::string(text_.substr(at_ + 1, end - at_ - 1));
            account_.charge(v.s.size());
            at_ = end + 1;
            return v;
        }
        const size_t start = at_;
        while (at_ < text_.size() && word_char(text_[at_])) ++at_;
        if (at_ == start) bad("a value is neither a number nor a string");
        std::string_view token = text_.substr(start, at_ - start);
        if (!parse_number(token, v)) {
            v.type = Value::kString;  // a bare word such as T, Y or W
            v.s = std::string(token);
            account_.charge(v.s.size());
        }
        return v;
    }
    // Needs a token of at least one character. Without a point or exponent it tries int64 first:
    // 42 is integral with v.d = 42.0 as well, 1e3 is a real, and a whole number too large for
    // int64 falls through to a double. from_chars has to use up the token, so 12ab is refused and
    // stays a word.
    static bool parse_number(std::string_view token, Value& v) {
        const char* b = token.data();
        const char* e = b + token.size();
        // from_chars takes a leading '-' but no '+'.
        if (*b == '+') ++b;
        if (b == e) return false;
        const bool real = token.find_first_of(".eE") != std::string_view::npos;
        if (!real) {
            auto [p, ec] = std::from_chars(b, e, v.i);
            if (ec == std::errc() && p == e) {
                v.integral = true;
                v.d = double(v.i);
                return true;
            }
        }
        auto [p, ec] = std::from_chars(b, e, v.d);
        if ((ec != std::errc() && ec != std::errc::result_out_of_range) || p != e) return false;
        v.integral = false;
        return true;
    }
    // "*N { a: x, y, ... }"
    Value read_star_array() {
        ++at_;
        const size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        // The count is only a hint. With no digits, or too many for 64 bits, from_chars leaves it
        // 0, and the loop below stores the numbers it finds.
        uint64_t count = 0;
        std::from_chars(text_.data() + start, text_.data() + at_, count);
        skip_blank();
        if (at_ >= text_.size() || text_[at_] != '{') bad("an array count is not followed by '{'");
        ++at_;
        Value v;
        v.type = Value::kArray;
        std::vector<double> numbers;
        // Each number takes at least two characters ("0,"), so the text left
        // bounds what may be reserved.
        const uint64_t room = (text_.size() - at_) / 2 + 1;
        // With "*1000000 { a: 1,2 }" at the end of the text, nine characters follow the '{', so
        // room is 9 / 2 + 1 = 5, and five doubles are charged and reserved instead of a million.
        account_.charge(std::min(count, room) * sizeof(double));
        numbers.reserve(size_t(std::min(count, room)));
        uint64_t charged = std::min(count, room);
        skip_blank();
        if (at_ < text_.size() && text_[at_] != '}') {
            (void)read_key();  // "a:"
            for (;;) {
                skip_blank();
                if (at_ >= text_.size()) bad("an array is never closed");
                if (text_[at_] == '}') break;
                account_.progress(at_);
                Value n = read_scalar();
                if (n.type != Value::kNumber) bad("an array holds a value that is not a number");
                // Numbers beyond those charged up front are paid for one by one. In "*3 { a:
                // 1,2,3,4 }" the first three are covered and the fourth adds 8 bytes.
                if (numbers.size() >= charged) {
                    account_.charge(sizeof(double));
                    ++charged;
                }
                numbers.push_back(n.as_real());
                skip_blank();
                if (at_ < text_.size() && text_[at_] == ',') ++at_;
            }
        }
        ++at_;
        v.array = Array(std::move(numbers));
        return v;
    }

    std::string_view text_;
    Accounting& account_;
    size_t at_ = 0;
};

}  // namespace

// Of several children with the same name, the first in file order wins.
const Element* Element::child(std::string_view child_name) const {
    for (const Element& c : children)
        if (c.name == child_name) return &c;
    return nullptr;
}

// The view points into the stored string. A missing index and a value of another type look the
// same as an empty string.
std::string_view Element::text(size_t index) const {
    return index < values.size() && values[index].type == Value::kString ? std::string_view(values[index].s)
                                                                          : std::string_view();
}

int64_t Element::integer(size_t index) const { return index < values.size() ? values[index].as_int() : 0; }

double Element::real(size_t index) const { return index < values.size() ? values[index].as_real() : 0.0; }

// Takes over the vector without copying its numbers. The vector stays in place behind the
// shared_ptr, so data_ remains right when the owner moves; pointer and size are read before held
// is given away.
Array::Array(std::vector<double> values) {
    auto held = std::make_shared<std::vector<double>>(std::move(values));
    data_ = reinterpret_cast<const uint8_t*>(held->data());
    count_ = held->size();
    kind_ = Kind::f64;
    owner_ = std::move(held);
}

std::vector<double> Array::doubles() const {
    std::vector<double> out;
    out.reserve(count_);
    for (size_t k = 0; k < count_; ++k) out.push_back((*this)[k]);
    return out;
}

// Gives null when the child is missing or has no values. The first call on a child with plain
// values rewrites it, although the method is const: 1, T, 2.5 becomes one array of 1 and 2.5,
// which later calls return directly. From then on text(), integer() and real() no longer see the
// single values, and views taken from them earlier are dead.
const Array* Element::array_of(std::string_view child_name) const {
    const Element* c = child(child_name);
    if (!c || c->values.empty()) return nullptr;
    if (c->values[0].type == Value::kArray) return &c->values[0].array;
    // Older ASCII files list the numbers as plain values; they are gathered
    // once into the first value.
    Element& e = const_cast<Element&>(*c);
    std::vector<double> numbers;
    numbers.reserve(e.values.size());
    for (const Value& v : e.values)
        if (v.type == Value::kNumber) numbers.push_back(v.as_real());
    Value gathered;
    gathered.type = Value::kArray;
    gathered.array = Array(std::move(numbers));
    e.values.assign(1, std::move(gathered));
    return &e.values[0].array;
}

bool is_binary_fbx(std::span<const uint8_t> bytes) {
    return bytes.size() >= 18 && std::memcmp(bytes.data(), "Kaydara FBX Binary", 18) == 0;
}

// On failure the tree keeps the top-level elements finished before the error, since an element
// joins its parent only once it is complete. bytes_held is set either way.
ReadStatus read_tree(std::span<const uint8_t> bytes, const ReadOptions& options, Tree& tree, std::string& message,
                     PlainArrays plain) {
    Accounting account(options);
    try {
        if (is_binary_fbx(bytes)) {
            if (bytes.size() < binary_header_bytes) bad("the binary header is cut short");
            tree.binary = true;
            // The version is the last header field, right before the records at 27. In the blanked
            // copies tested for below it is damaged too: 7400, stored as E8 1C 00 00, arrives as
            // E8 1C 20 20. That test therefore has to come before the version range, or the
            // message would blame the version.
            tree.version = codecs::read_le<decltype(tree.version)>(bytes.data() + 23);
            // The signature ends in 00 1A 00; a copy that turned every zero
            // byte into a blank (0x20) cannot be undone, since the file's
            // own blanks look the same.
            if (bytes[20] == 0x20 && bytes[21] == 0x1A && bytes[22] == 0x20)
                bad("the file's zero bytes have become blanks (as some text-mode copies do), so its binary records "
                    "cannot be read");
            // 6.x files share the 7.x record layout with 32-bit offsets.
            if (tree.version < 6000 || tree.version >= 8000) bad("only binary FBX 6.x and 7.x are read");
            BinaryReader reader(bytes, tree.version, account, plain);
            reader.read_list(tree.root, bytes.size(), 0);
        } else {
            tree.binary = false;
            std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.remove_prefix(3);
            AsciiReader reader(text, account);
            reader.read_list(tree.root, 0, false);
            // An ASCII file states its version inside the tree, so it is known only after reading.
            // The clamp keeps the cast to 32 bits from wrapping; without the element the version
            // stays as it was.
            if (const Element* header = tree.root.child("FBXHeaderExtension"))
                if (const Element* v = header->child("FBXVersion")) tree.version = uint32_t(std::clamp<int64_t>(v->integer(), 0, UINT32_MAX));
        }
    } catch (const Failure& f) {
        message = f.message;
        tree.bytes_held = account.used();
        return f.status;
    }
    tree.bytes_held = account.used();
    return ReadStatus::ok;
}

}  // namespace tarnwick::fbx
