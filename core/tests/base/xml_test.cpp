/*
 * Feeds literal documents to XmlDocument::parse and checks the returned error text, where an empty
 * string means success, and the flat element list it fills. Elements refer to each other by index
 * into that list, and the lookup helpers work on the same list. The later tests take the text
 * decoder and the number-list parsers on their own, without a document.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/base/xml.h"

using namespace tarnwick;

namespace {
// Gives depth elements one inside the other, so nested(2) is "<e><e></e></e>". The table below
// uses it on both sides of the depth limit: 256 is read, 257 is refused.
std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<e>";
    for (int i = 0; i < depth; ++i) s += "</e>";
    return s;
}
}  // namespace

TEST(Xml, RefusalsAndAcceptances) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The accepted rows show how lenient the reader is: text outside the root is skipped, and an
    // end tag closes the innermost open element without its name being compared, so
    // "<a><b></a></b>" passes. Structure is still counted, so a second root or an end tag with
    // nothing open is refused.
    const Case cases[] = {
        {"", "document has no elements"},
        {"<!-- only a comment -->", "document has no elements"},
        {"\xEF\xBB\xBF<root/>", ""},
        {"leading letters <root/> trailing", ""},
        {"<a><b></a></b>", ""},
        {"<a/><b/>", "document has more than one root element"},
        {"<a/><!-- c --><?pi x?>", ""},
        {"<?xml version=\"1.0\"?><!DOCTYPE a><a/>", ""},
        {"<a><!-- open", "a comment is never closed"},
        {"<a><![CDATA[x]]", "a CDATA section is never closed"},
        {"<a><![CDATA[", "a CDATA section is never closed"},
        {"<?xml", "a processing instruction is never closed"},
        {"<!DOCTYPE a", "a declaration is never closed"},
        {"<a></a", "an end tag is never closed"},
        {"</a>", "an end tag with no open element"},
        {"<a></a></a>", "an end tag with no open element"},
        {"<>", "an element has no name"},
        {"<a", "an element is never closed"},
        {"<a>", "an element is never closed"},
        {"<a =\"1\"/>", "an attribute has no name"},
        {"<a checked/>", "an attribute has no value"},
        {"<a v=1/>", "an attribute value is not quoted"},
        {"<a v=\"1/>", "an attribute value is never closed"},
        {"<a v=\"", "an attribute value is never closed"},
        {"<a v = '1' w=\"2\" />", ""},
        {"<a>text</a><", ""},  // a final "<" is ignored
        {nested(256), ""},
        {nested(257), "document is nested too deeply"},
    };
    for (const Case& c : cases) {
        // The label is cut because nested(257) alone is 1799 bytes.
        SCOPED_TRACE(c.text.substr(0, 40));
        XmlDocument doc;
        EXPECT_EQ(doc.parse(c.text), c.error);
    }
}

TEST(Xml, TreeNamesTextAndIds) {
    XmlDocument doc;
    ASSERT_EQ(doc.parse("<dae:COLLADA><dae:node xml:id=\"first\" name='n&amp;m'>before<child id=\"second\"/>"
                        "after<![CDATA[&amp;<x>]]></dae:node><node id=\"first\"/><node id=\"\"/></dae:COLLADA>"),
              "");
    ASSERT_EQ(doc.elements.size(), 5u);
    const XmlElement& root = doc.elements[0];
    EXPECT_EQ(root.name, "COLLADA");
    EXPECT_EQ(root.parent, -1);
    // Elements are numbered in the order their start tags appear. The inner child takes index 2
    // but belongs to element 1, so the root's children skip from 1 to 3.
    EXPECT_EQ(root.children, (std::vector<uint32_t>{1, 3, 4}));
    const XmlElement& node = doc.elements[1];
    EXPECT_EQ(node.name, "node");
    ASSERT_EQ(node.attributes.size(), 2u);
    EXPECT_EQ(node.attributes[0].name, "id");
    EXPECT_EQ(node.attributes[0].value, "first");
    EXPECT_EQ(node.attributes[1].value, "n&m");
    // Text on both sides of the child is joined into one string, and the CDATA part is added
    // undecoded: its "&amp;" stays, while the one in the name attribute became "&".
    EXPECT_EQ(node.text, "beforeafter&amp;<x>");
    EXPECT_EQ(doc.elements[2].parent, 1);
    // Four id attributes leave two entries: the repeated "first" keeps the earlier element, 1 and
    // not 3, and the empty id is not recorded.
    EXPECT_EQ(doc.ids.size(), 2u);
    EXPECT_EQ(doc.ids.at("first"), 1u);
    EXPECT_EQ(doc.ids.at("second"), 2u);
    // parse clears what an earlier call read
    ASSERT_EQ(doc.parse("<x/>"), "");
    EXPECT_EQ(doc.elements.size(), 1u);
    EXPECT_TRUE(doc.ids.empty());
}

// The attribute lists the reader gives, read back by name: values holding
// the bytes that end a tag or start the next attribute, both quotes, names
// that differ only in length or their last byte, more attributes than a
// list is first given room for, and refusals part way through a tag (the
// element keeps what was read before the refusal).
TEST(Xml, AttributeListsAndLookups) {
    struct Case {
        std::string tag;
        std::string error;
        std::vector<std::pair<std::string, std::string>> attributes;  // in order
    };
    std::string many = "<a";
    std::vector<std::pair<std::string, std::string>> many_attributes;
    // Values are three times the number, from n0='0' to n69='207', so a value paired with the
    // wrong name shows up.
    for (int i = 0; i < 70; ++i) {
        many += " n" + std::to_string(i) + "='" + std::to_string(i * 3) + "'";
        many_attributes.emplace_back("n" + std::to_string(i), std::to_string(i * 3));
    }
    many += "/>";
    const Case cases[] = {
        {"<a/>", "", {}},
        {"<a></a>", "", {}},
        {"<a x=\"1\" y='2' z = \"3\"/>", "", {{"x", "1"}, {"y", "2"}, {"z", "3"}}},
        {"<a v=\"a>b\" w='c=\"d' u=\"e='f\">t</a>", "", {{"v", "a>b"}, {"w", "c=\"d"}, {"u", "e='f"}}},
        {"<a v1=\"1\" v=\"2\" v12=\"3\" v2=\"4\"/>", "", {{"v1", "1"}, {"v", "2"}, {"v12", "3"}, {"v2", "4"}}},
        {"<a x=\"1\" x=\"2\"/>", "", {{"x", "1"}, {"x", "2"}}},
        {"<a p:x=\"&lt;\" q=''/>", "", {{"x", "<"}, {"q", ""}}},
        {many, "", many_attributes},
        {"<a x=\"1\" y=\"2\" =\"3\"/>", "an attribute has no name", {{"x", "1"}, {"y", "2"}}},
        {"<a x=\"1\" y/>", "an attribute has no value", {{"x", "1"}}},
        {"<a x=\"1\" y=2/>", "an attribute value is not quoted", {{"x", "1"}}},
        {"<a x=\"1\" y=\"2/>", "an attribute value is never closed", {{"x", "1"}}},
        {"<a x=\"1\" y=\"2\"", "an element is never closed", {{"x", "1"}, {"y", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag.substr(0, 60));
        XmlDocument doc;
        EXPECT_EQ(doc.parse(c.tag), c.error);
        // Element 0 must exist even for the refused tags, because the reference below is taken
        // without a further check.
        ASSERT_FALSE(doc.elements.empty());
        const XmlElement& e = doc.elements[0];
        ASSERT_EQ(e.attributes.size(), c.attributes.size());
        for (size_t i = 0; i < c.attributes.size(); ++i) {
            EXPECT_EQ(e.attributes[i].name, c.attributes[i].first);
            EXPECT_EQ(e.attributes[i].value, c.attributes[i].second);
        }
        // A lookup gives the first attribute of exactly that name.
        for (const auto& [name, value] : c.attributes) {
            // The expected value is searched for rather than taken from the pair, since names may
            // repeat: for x="1" x="2" both rounds expect "1". The name is copied into the lambda
            // because C++17 does not let a structured binding be captured directly.
            const auto first = std::find_if(c.attributes.begin(), c.attributes.end(),
                                            [wanted = name](const auto& a) { return a.first == wanted; });
            EXPECT_EQ(xml_attribute(&e, name), first->second) << name;
        }
        // A missing name gives the same empty string as an attribute with an empty value, so a
        // caller cannot tell the two apart by the result. The row with v1, v, v12 and v2 would
        // catch a match on a prefix.
        EXPECT_EQ(xml_attribute(&e, "v3"), "");
        EXPECT_EQ(xml_attribute(&e, ""), "");
    }
}

TEST(Xml, ChildLookupsMatchWholeNames) {
    XmlDocument doc;
    ASSERT_EQ(doc.parse("<r><!-- <vertex/> --><vertexs/><vertex i='1'/><verte/><vertex i='2'/>"
                        "<![CDATA[<vertex/>]]><x:vertex i='3'/></r>"),
              "");
    const XmlElement* root = &doc.elements[0];
    std::string seen;
    xml_each_child(doc, root, "vertex", [&](const XmlElement* e) { seen += xml_attribute(e, "i"); });
    // The prefix is dropped before matching, so x:vertex counts as the third. The vertex tags
    // inside the comment and the CDATA section are not elements, and the longer and shorter names
    // do not match.
    EXPECT_EQ(seen, "123");
    EXPECT_EQ(xml_first_child(doc, root, "verte"), &doc.elements[3]);
    EXPECT_EQ(xml_first_child(doc, root, "vert"), nullptr);
    // The root and its five real children.
    EXPECT_EQ(doc.elements.size(), 6u);
}

TEST(Xml, References) {
    struct Case {
        std::string text;
        std::string decoded;
    };
    // A reference is looked at only when at most 11 bytes stand between '&' and ';'. "#0000000065"
    // is 11 and decodes to "A"; one more zero makes 12 and the text stays as it was. Whatever
    // cannot be decoded, such as an unknown name or a value past U+10FFFF, is copied unchanged.
    const Case cases[] = {
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"&#65;&#x41;&#X41;", "AAA"},
        {"&#65x;", "A"},
        {"&#xE9;", "\xC3\xA9"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#x110000;", "&#x110000;"},
        {"&#99999999999;", "&#99999999999;"},
        {"&nbsp;", "&nbsp;"},
        {"&;", "&;"},
        {"&#;", "&#;"},
        {"&#x;", "&#x;"},
        {"a & b", "a & b"},
        {"&abcdefghijk;", "&abcdefghijk;"},   // 11 bytes between: looked at
        {"&abcdefghijkl;x", "&abcdefghijkl;x"},  // 12 between: a literal '&'
        {"&#00000000065;", "&#00000000065;"},
        {"&#0000000065;", "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Text already in out must survive, because the decoder appends.
        std::string out = "pre:";
        decode_xml_text(c.text, out);
        EXPECT_EQ(out, "pre:" + c.decoded);
    }
}

TEST(Xml, NumberLists) {
    std::vector<float> f;
    EXPECT_TRUE(parse_float_list("1.5\n\t\t-2e3  ", f, 10));
    EXPECT_EQ(f, (std::vector<float>{1.5f, -2000.0f}));
    f.clear();
    // The last argument is the most values allowed, and one too many is a failure, not a shortened
    // list.
    EXPECT_FALSE(parse_float_list("1 2", f, 1));
    f.clear();
    EXPECT_TRUE(parse_float_list("", f, 0));
    EXPECT_TRUE(f.empty());
    // Values are separated by white space alone. After 1.0 the rest of its token, ",2.0", is
    // skipped, so the second value is inf.
    EXPECT_TRUE(parse_float_list("1.0,2.0 inf", f, 5));
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_TRUE(std::isinf(f[1]));
    // 1e39 is beyond the float range and is refused, though a written inf is taken.
    for (const char* bad : {"+1", "x", "1e39", "- 1"}) {
        f.clear();
        EXPECT_FALSE(parse_float_list(bad, f, 5)) << bad;
    }

    std::vector<uint32_t> u;
    // Three values exactly meet the limit of 3. 4294967295 is the largest 32-bit value, and "7abc"
    // gives 7 by the same skipping as above.
    EXPECT_TRUE(parse_uint_list(" 0 4294967295 7abc ", u, 3));
    EXPECT_EQ(u, (std::vector<uint32_t>{0, 4294967295u, 7}));
    // 4294967296 must fail instead of wrapping to 0.
    for (const char* bad : {"4294967296", "-1", "+1", "a1"}) {
        u.clear();
        EXPECT_FALSE(parse_uint_list(bad, u, 5)) << bad;
    }
}
