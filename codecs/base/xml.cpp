/*
 * Builds a flat element list from XML text in one forward pass, without recursion. The parse jumps
 * from one '<' to the next, gives the text in between to the innermost open element and chooses a
 * branch from the characters that follow. Tree links are indices into the list, and a parent
 * always sits before its children. Names lose their prefix in read_name; character data and
 * attribute values are decoded, CDATA is taken raw. The lookup helpers and number-list readers
 * work on the result and report failure by null, an empty view or false, while parse returns a
 * message, empty on success.
 */
#include "tarnwick/codecs/base/xml.h"

#include "tarnwick/codecs/base/utf8.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tarnwick::codecs {

namespace {

// The limits are inclusive: element 4194304 is accepted and the next one refused. An index
// therefore fits both the uint32_t child links and the int32_t parent link.
constexpr size_t max_elements = 4194304;
constexpr size_t max_attributes = 8388608;
// Also the nesting limit: with 256 elements open, a further start tag is refused even if it closes
// itself.
constexpr size_t max_open = 256;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }


// A character reference body after '#': true with the code point when it
// holds at least one digit, no overflow and a value up to 0x10FFFF.
bool character_reference(std::string_view body, uint32_t& cp) {
    // Decimal unless an 'x' or 'X' leads: "65" and "x41" (4 * 16 + 1) both give 65. The first
    // character that is not a digit of the base ends the number.
    int base = 10;
    if (!body.empty() && (body[0] == 'x' || body[0] == 'X')) {
        base = 16;
        body.remove_prefix(1);
    }
    uint64_t v = 0;
    size_t digits = 0;
    for (char c : body) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        v = v * uint64_t(base) + uint64_t(d);
        // Tested after each digit, so v stays below 2^32 before the next multiplication and the
        // 64-bit value cannot wrap, however long the body is.
        if (v > 0xFFFFFFFFu) return false;
        ++digits;
    }
    if (!digits || v > 0x10FFFF) return false;
    cp = uint32_t(v);
    return true;
}

// Bytes up to the first whitespace, '=', '>' or '/', without any prefix.
std::string_view read_name(std::string_view text, size_t& pos) {
    // On return pos rests on the character that ended the name, or at the end of the text. If the
    // first character already ends it, pos does not move and the name is empty, so a caller that
    // loops must refuse an empty name.
    size_t start = pos;
    while (pos < text.size()) {
        char c = text[pos];
        if (is_space(c) || c == '=' || c == '>' || c == '/') break;
        ++pos;
    }
    std::string_view name = text.substr(start, pos - start);
    // The last colon counts: "a:b:c" becomes "c", and "a:" becomes an empty name.
    size_t colon = name.rfind(':');
    if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return name;
}

// Every '<' that could open an element (not an end tag, a comment, a
// declaration or an instruction): at least the document's element count.
size_t start_tags_ahead(std::string_view text) {
    size_t count = 0;
    // Writing the bound as i + 1 < size keeps text[i + 1] in range and avoids wrapping on empty
    // text. A '<' inside a comment or CDATA is counted too, which only makes the reservation
    // larger.
    for (size_t i = 0; i + 1 < text.size(); ++i)
        count += text[i] == '<' && text[i + 1] != '/' && text[i + 1] != '!' && text[i + 1] != '?';
    return count;
}

// The attribute values from `pos` to the tag's end, read as the parse
// reads them (each '=' is followed by a quoted value), up to `most`. The
// count of a well-formed tag; the scan never passes the point where the
// parse ends the tag or refuses it.
size_t attributes_ahead(std::string_view text, size_t pos, size_t most) {
    size_t count = 0;
    while (count < most && pos < text.size() && text[pos] != '>') {
        // A '>' inside a value does not end the scan, because pos jumps past the closing quote.
        // For a="1" b='>' followed by '>', the count is 2.
        if (text[pos++] != '=') continue;
        while (pos < text.size() && is_space(text[pos])) ++pos;
        if (pos == text.size() || (text[pos] != '"' && text[pos] != '\'')) break;
        const size_t close = text.find(text[pos], pos + 1);
        if (close == std::string_view::npos) break;
        ++count;
        pos = close + 1;
    }
    return count;
}

// Calls read for each whitespace-separated token, never with an empty one, so the readers may look
// at token[0]. Empty or blank text succeeds. On failure the values read before the bad token stay
// in the caller's vector.
template <typename Read>
bool parse_list(std::string_view text, size_t maximum, size_t& count, Read read) {
    size_t pos = 0;
    for (;;) {
        while (pos < text.size() && is_space(text[pos])) ++pos;
        if (pos == text.size()) return true;
        size_t end = pos;
        while (end < text.size() && !is_space(text[end])) ++end;
        // Checked only once another token is found: with a maximum of 3, "1 2 3 " succeeds and "1
        // 2 3 4" fails after storing three values.
        if (count >= maximum) return false;
        if (!read(text.substr(pos, end - pos))) return false;
        ++count;
        pos = end;
    }
}

}  // namespace

// Appends to `out` and never clears it, so an element's text can arrive in pieces. Replacements
// are not scanned again: "&amp;lt;" yields "&lt;", not "<".
void decode_xml_text(std::string_view text, std::string& out) {
    size_t pos = 0;
    for (;;) {
        size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(text.substr(pos));
            return;
        }
        out.append(text.substr(pos, amp - pos));
        size_t semi = text.find(';', amp + 1);
        // An '&' with no ';' within 12 characters is kept as a plain character, and scanning
        // resumes right after it. The longest name looked at is thus 11 characters, enough for
        // "#x10FFFF".
        if (semi == std::string_view::npos || semi - amp > 12) {
            out.push_back('&');
            pos = amp + 1;
            continue;
        }
        std::string_view name = text.substr(amp + 1, semi - amp - 1);
        pos = semi + 1;
        uint32_t cp;
        if (name == "lt") out.push_back('<');
        else if (name == "gt") out.push_back('>');
        else if (name == "amp") out.push_back('&');
        else if (name == "quot") out.push_back('"');
        else if (name == "apos") out.push_back('\'');
        else if (!name.empty() && name[0] == '#' && character_reference(name.substr(1), cp))
            append_utf8(out, cp);
        else
            out.append(text.substr(amp, semi + 1 - amp));
    }
}

// Starts by emptying both containers, so a document object can be reused. After an error message,
// the elements read up to that point are still in the list.
std::string XmlDocument::parse(std::string_view text) {
    elements.clear();
    ids.clear();
    if (text.size() > 2 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // The element list and each element's attribute list are allocated
    // once: the element list's doublings moved every element read so far,
    // and an attribute list grown one push at a time took three heap calls
    // an element, which in the Windows build cost more than the parse.
    elements.reserve(std::min(start_tags_ahead(text), max_elements));
    // Indices of the elements whose end tag has not come yet, innermost last.
    std::vector<uint32_t> open;
    open.reserve(max_open);
    size_t attribute_count = 0;
    size_t pos = 0;
    const size_t n = text.size();
    while (pos < n) {
        size_t lt = text.find('<', pos);
        if (lt == std::string_view::npos) break;
        // Text around child elements is joined: for <a>x<b/>y</a> the text of a is "xy". Text
        // outside the root is dropped.
        if (!open.empty() && lt > pos) decode_xml_text(text.substr(pos, lt - pos), elements[open.back()].text);
        // A '<' as the last byte has nothing after it, and the branches below read after[0].
        if (lt + 1 == n) break;
        std::string_view after = text.substr(lt + 1);
        // The comment and CDATA tests must come before the plain '!' branch, which would end them
        // at their first '>'.
        if (after.size() >= 3 && after.substr(0, 3) == "!--") {
            size_t close = text.find("-->", lt + 1);
            if (close == std::string_view::npos) return "a comment is never closed";
            pos = close + 3;
        } else if (after.size() >= 8 && after.substr(0, 8) == "![CDATA[") {
            // Skips '<' and the 8 characters of "![CDATA[". The size test above guarantees body <=
            // n, so n - body cannot wrap.
            size_t body = lt + 9;
            size_t close = n - body >= 3 ? text.find("]]>", body) : std::string_view::npos;
            if (close == std::string_view::npos) return "a CDATA section is never closed";
            if (!open.empty()) elements[open.back()].text.append(text.substr(body, close - body));
            pos = close + 3;
        } else if (after[0] == '?') {
            size_t close = text.find("?>", lt + 1);
            if (close == std::string_view::npos) return "a processing instruction is never closed";
            pos = close + 2;
        } else if (after[0] == '!') {
            // Brackets are not tracked. In <!DOCTYPE a [<!ENTITY b "c">]> the first '>' ends the
            // declaration, and the leftover "]>" is dropped as text outside the root.
            size_t close = text.find('>', lt + 1);
            if (close == std::string_view::npos) return "a declaration is never closed";
            pos = close + 1;
        } else if (after[0] == '/') {
            size_t p = lt + 2;
            // Called only to move p past the name; the tag closes the innermost open element.
            read_name(text, p);
            size_t close = text.find('>', p);
            if (close == std::string_view::npos) return "an end tag is never closed";
            if (open.empty()) return "an end tag with no open element";
            open.pop_back();
            pos = close + 1;
        } else {
            if (elements.size() >= max_elements) return "document has too many elements";
            if (open.size() >= max_open) return "document is nested too deeply";
            uint32_t index = uint32_t(elements.size());
            elements.emplace_back();
            size_t p = lt + 1;
            std::string_view name = read_name(text, p);
            elements[index].name.assign(name);
            if (name.empty()) return "an element has no name";
            if (!open.empty()) {
                elements[index].parent = int32_t(open.back());
                elements[open.back()].children.push_back(index);
            } else if (index != 0) {
                // With nothing open, only index 0 may start an element, so elements[0] is the
                // root.
                return "document has more than one root element";
            }
            // The look-ahead is capped at 64 attributes; a longer list simply grows as it is
            // filled.
            if (p < n && text[p] != '>' && text[p] != '/')
                elements[index].attributes.reserve(attributes_ahead(text, p, 64));
            for (;;) {
                while (p < n && is_space(text[p])) ++p;
                if (p == n) return "an element is never closed";
                if (text[p] == '>') {
                    open.push_back(index);
                    ++p;
                    break;
                }
                // A '/' without '>' falls through to read_name, which stops on it at once, and the
                // empty name is refused.
                if (text[p] == '/' && p + 1 < n && text[p + 1] == '>') {
                    p += 2;
                    break;
                }
                std::string_view attr = read_name(text, p);
                if (attr.empty()) return "an attribute has no name";
                while (p < n && is_space(text[p])) ++p;
                if (p == n || text[p] != '=') return "an attribute has no value";
                ++p;
                while (p < n && is_space(text[p])) ++p;
                if (p == n || (text[p] != '"' && text[p] != '\'')) return "an attribute value is not quoted";
                char quote = text[p];
                size_t close = p + 1 < n ? text.find(quote, p + 1) : std::string_view::npos;
                if (close == std::string_view::npos) return "an attribute value is never closed";
                // Counts over the whole document, not per element.
                if (++attribute_count > max_attributes) return "document has too many attributes";
                XmlAttribute a;
                a.name.assign(attr);
                // Decoding happens after the closing quote is found, so a &quot; in the value
                // cannot end it.
                decode_xml_text(text.substr(p + 1, close - p - 1), a.value);
                // The first element with a given id keeps it, since try_emplace leaves an existing
                // entry alone. Prefixes are already gone, so "xml:id" counts as well. This must
                // run before `a` is moved from.
                if (xml_same_name(a.name, "id") && !a.value.empty()) ids.try_emplace(a.value, index);
                elements[index].attributes.push_back(std::move(a));
                p = close + 1;
            }
            pos = p;
        }
    }
    if (elements.empty()) return "document has no elements";
    if (!open.empty()) return "an element is never closed";
    return {};
}

// Searches direct children only, in document order. A null element gives null, so calls can be
// chained without checks between them. The pointer refers into doc.elements and is lost when the
// document is parsed again.
const XmlElement* xml_first_child(const XmlDocument& doc, const XmlElement* element, std::string_view name) {
    if (!element) return nullptr;
    for (uint32_t c : element->children)
        if (xml_same_name(doc.elements[c].name, name)) return &doc.elements[c];
    return nullptr;
}

// The view refers to the value held by the element. A missing attribute and an empty one both come
// back with size 0.
std::string_view xml_attribute(const XmlElement* element, std::string_view name) {
    if (!element) return {};
    for (const XmlAttribute& a : element->attributes)
        if (xml_same_name(a.name, name)) return a.value;
    return {};
}

bool parse_float_list(std::string_view text, std::vector<float>& out, size_t maximum) {
    // Starting from the current size makes `maximum` a limit on the whole vector, including values
    // it held before the call.
    size_t count = out.size();
    return parse_list(text, maximum, count, [&](std::string_view token) {
        if (token[0] == '+') return false;
        float v;
        auto [next, ec] = std::from_chars(token.data(), token.data() + token.size(), v,
                                          std::chars_format::general);
        // Only the start of the token must be a number: "1.5px" stores 1.5. A value outside the
        // range of float, such as 1e99, fails the list.
        if (ec != std::errc() || next == token.data()) return false;
        out.push_back(v);
        return true;
    });
}

bool parse_uint_list(std::string_view text, std::vector<uint32_t>& out, size_t maximum) {
    size_t count = out.size();
    return parse_list(text, maximum, count, [&](std::string_view token) {
        if (token[0] < '0' || token[0] > '9') return false;
        uint32_t v;
        auto [next, ec] = std::from_chars(token.data(), token.data() + token.size(), v, 10);
        // 4294967296 does not fit in 32 bits and fails the list; "12px" stores 12.
        if (ec != std::errc()) return false;
        out.push_back(v);
        return true;
    });
}

}  // namespace tarnwick::codecs
