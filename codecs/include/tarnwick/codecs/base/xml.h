// The tree's one XML reader, small and lenient, for the XML-based model and
// map formats: one pass into
// a flat list of elements in document order, character references decoded,
// an index of elements by their id attribute. No DTD, no namespaces (prefixes
// are dropped), no check that an end tag names the element it closes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick::codecs {

struct XmlAttribute {
    std::string name;   // local name (prefix removed)
    std::string value;  // references decoded
};

struct XmlElement {
    std::string name;  // local name: everything up to the last ':' removed
    std::string text;  // own character data and CDATA, in document order
    std::vector<XmlAttribute> attributes;  // in order, duplicates kept
    std::vector<uint32_t> children;        // element indices, in order
    int32_t parent = -1;                   // -1 for the root
};

struct XmlDocument {
    std::vector<XmlElement> elements;                 // the root is element 0
    std::unordered_map<std::string, uint32_t> ids;    // non-empty id values; first wins

    // Clears the document and reads `text`. Returns "" on success or one of:
    // "a comment is never closed", "a CDATA section is never closed",
    // "a processing instruction is never closed", "a declaration is never
    // closed", "an end tag is never closed", "an end tag with no open
    // element", "document has too many elements" (4,194,304),
    // "document is nested too deeply" (256 open elements),
    // "an element has no name", "document has more than one root element",
    // "an element is never closed", "an attribute has no name",
    // "an attribute has no value", "an attribute value is not quoted",
    // "an attribute value is never closed",
    // "document has too many attributes" (8,388,608),
    // "document has no elements". After a refusal the document holds what
    // was read before it.
    std::string parse(std::string_view text);
};

// Byte equality of two names, inline: the names are a few bytes long and
// the lookups run per element, so a call into the C runtime's memcmp for
// each compare cost more than the compare.
inline bool xml_same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Element access for the readers of XML formats; a null element gives
// null or empty. Names compare exactly (local names, as parsed).
const XmlElement* xml_first_child(const XmlDocument& doc, const XmlElement* element, std::string_view name);
// The value of the element's first attribute of that name; empty when absent.
std::string_view xml_attribute(const XmlElement* element, std::string_view name);
// Calls f(const XmlElement*) for each child of that name, in document order.
template <typename F>
void xml_each_child(const XmlDocument& doc, const XmlElement* element, std::string_view name, F&& f) {
    if (!element) return;
    for (uint32_t c : element->children)
        if (xml_same_name(doc.elements[c].name, name)) f(&doc.elements[c]);
}

// Whitespace-separated 32-bit floats (optional minus, decimal or inf/nan; no
// plus sign); bytes of a token after its number are ignored. False when a
// token has no number, is out of range, or `maximum` values are exceeded.
bool parse_float_list(std::string_view text, std::vector<float>& out, size_t maximum);

// Whitespace-separated unsigned 32-bit integers: each token must begin with
// a digit; an overflow fails; the rest of a token is ignored.
bool parse_uint_list(std::string_view text, std::vector<uint32_t>& out, size_t maximum);

// Appends `text` to `out` with the five named references and decimal or
// hexadecimal character references replaced; anything else is copied as is.
void decode_xml_text(std::string_view text, std::string& out);

}  // namespace tarnwick::codecs
