/*
 * Feeds short USD texts to the layer parser and checks the resulting tree of prims, properties and
 * values, then tests the value and path helpers on hand-built data. Most tests walk a table of
 * inputs and expected results. Text goes through one of two small wrappers, depending on whether
 * success is expected or the message itself is under test. Parsed values are flattened to one line
 * of text, so a single string comparison covers both the kind and the content. That line format is
 * part of the expectations, and changing it means changing the tables.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tarnwick/import/usd/usd_model.h"

using namespace tarnwick;
using namespace tarnwick::usd;

namespace {

// Returns the parser's message, which is empty on success, and fills the layer passed in. The text
// must carry its own header line.
std::string parse_text(std::string_view text, Layer& layer) {
    return parse_usda_layer(reinterpret_cast<const uint8_t*>(text.data()), text.size(), layer);
}

// Puts the header line in front, so callers pass just the body. The check is non-fatal: after a
// failed parse the caller still gets whatever the layer holds, and the body is printed to identify
// the case.
Layer parse_ok(const std::string& body) {
    Layer layer;
    const std::string text = "#usda 1.0\n" + body;
    EXPECT_EQ(parse_text(text, layer), "") << body;
    return layer;
}

// Default stream formatting keeps six significant digits. A float 2.7 widened to double therefore
// prints as 2.7 and not with its rounding tail, and 3.0 prints as 3, so the kind name is what
// separates an Int from a Double in the tables.
std::string number(double d) {
    std::ostringstream s;
    s << d;
    return s.str();
}

// A value as one line: its kind, then its content.
std::string describe(const Value& v) {
    // Indexed by the numeric value of the kind, so the names must stand in the same order as the
    // enumerators. A kind added in the middle shifts each later name.
    static const char* const names[] = {"None", "Bool", "Int", "Double", "String", "IntArray", "FloatArray",
                                        "Float2Array", "Float3Array", "Float4Array", "Matrix4Array", "Matrix4",
                                        "Float2", "Float3", "Float4", "StringArray", "Dictionary", "TimeSamples"};
    std::string out = names[size_t(v.kind)];
    // May be null for kinds that keep their content in the value itself. The cases below that
    // dereference it rely on the parser having attached data for those kinds.
    const ValueData* d = v.data.get();
    switch (v.kind) {
        case ValueKind::Bool:
        case ValueKind::Int:
        case ValueKind::Double: out += " " + number(v.number); break;
        case ValueKind::String: out += " '" + d->text + "'"; break;
        case ValueKind::IntArray: for (int32_t i : d->ints) out += " " + std::to_string(i); break;
        case ValueKind::FloatArray: for (float f : d->floats) out += " " + number(f); break;
        // A single vector shares its storage with the array kind: it is a list of one element. The
        // same sharing holds for the three- and four-component vectors and for matrices.
        case ValueKind::Float2Array:
        case ValueKind::Float2:
            for (Vec2 f : d->float2s) out += " (" + number(f.x) + "," + number(f.y) + ")";
            break;
        case ValueKind::Float3Array:
        case ValueKind::Float3:
            for (Vec3 f : d->float3s) out += " (" + number(f.x) + "," + number(f.y) + "," + number(f.z) + ")";
            break;
        case ValueKind::Float4Array:
        case ValueKind::Float4:
            for (Vec4 f : d->float4s)
                out += " (" + number(f.x) + "," + number(f.y) + "," + number(f.z) + "," + number(f.w) + ")";
            break;
        case ValueKind::Matrix4:
        case ValueKind::Matrix4Array:
            for (const Mat4& m : d->matrices) {
                out += " [";
                // Prints the sixteen numbers in storage order. With rows written as in the tables,
                // a last row of (5,6,7,1) ends up at indices 12 to 15.
                for (int i = 0; i < 16; ++i) out += (i ? "," : "") + number(m.m[i]);
                out += "]";
            }
            break;
        case ValueKind::StringArray: for (const std::string& s : d->strings) out += " '" + s + "'"; break;
        case ValueKind::Dictionary:
            for (const auto& [k, e] : d->entries) out += " " + k + "=" + describe(e);
            break;
        case ValueKind::TimeSamples:
            // Times and values are separate lists, so the loop stops at the shorter one instead of
            // reading past its end.
            for (size_t i = 0; i < d->sample_times.size() && i < d->sample_values.size(); ++i)
                out += " " + number(d->sample_times[i]) + ":" + describe(d->sample_values[i]);
            break;
        default: break;
    }
    return out;
}

// Looks just at direct children of the root. The pointer refers into the layer, so it is valid
// while that layer lives; a temporary layer lasts until the end of the full expression. Null means
// that either the prim or the property is missing.
const PropertySpec* property_of(const Layer& layer, std::string_view prim, std::string_view name) {
    const PrimSpec* p = layer.root.find_child(prim);
    return p ? p->find_property(name) : nullptr;
}

}  // namespace

// For a lone number the spelling decides the kind more than the declared type does: 3 under bool
// stays an Int, and 3.0 under int becomes a Double. For bracketed lists and tuples the declared
// type picks the storage.
TEST(UsdaValues, TypedByShapeAndDeclaredType) {
    struct Case {
        const char* declaration;
        const char* value;
    };
    // Elements are fitted to the declared type. int[] cuts 2.7 to 2 and -2.7 to -2, point3f[]
    // fills (4,5) up to (4,5,0), and float2[] trims (3,4,5) to (3,4). A matrix may come as four
    // rows or as sixteen flat numbers, while rows of three give None.
    const Case cases[] = {
        {"int a = 3", "Int 3"},
        {"bool a = 3", "Int 3"},
        {"float a = 3", "Double 3"},
        {"int a = 3.0", "Double 3"},
        {"float a = 1.5e-3", "Double 0.0015"},
        {"float a = 1e", "Double 1"},
        {"int[] a = [1, 2.7, -2.7]", "IntArray 1 2 -2"},
        {"float[] a = [1, 2.7, -2.7]", "FloatArray 1 2.7 -2.7"},
        {"float[] a = [1 2;3]", "FloatArray 1 2 3"},
        {"float[] a = [1, -inf, 2]", "FloatArray 1 0 0 2"},
        {"int[] a = []", "IntArray"},
        {"string[] a = []", "FloatArray"},
        {"point3f[] a = [(1,2,3), (4,5)]", "Float3Array (1,2,3) (4,5,0)"},
        {"float2[] a = [(1,2), (3,4,5)]", "Float2Array (1,2) (3,4)"},
        {"float[] a = [(1,2,3,4,5)]", "None"},
        {"color3f a = (1, 2, 3)", "Float3 (1,2,3)"},
        {"int3 a = (1, 2, 3)", "Float3 (1,2,3)"},
        {"matrix4d a = ((1,0,0,0),(0,1,0,0),(0,0,1,0),(5,6,7,1))", "Matrix4 [1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1]"},
        {"matrix4d a = ((1,0,0),(0,1,0))", "None"},
        {"matrix4d a = (1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1)", "Matrix4 [1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]"},
        {"matrix4d[] a = [((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,0,2,1))]", "Matrix4Array [1,0,0,0,0,1,0,0,0,0,1,0,0,0,2,1]"},
        {"token[] a = [\"s\", 1]", "StringArray 's' ''"},
        {"float[] a = [1, \"s\"]", "FloatArray 1 0"},
        {"string a = \"tab\\there \\\"q\\\" back\\\\slash\"", "String 'tab\there \"q\" back\\slash'"},
        {"string a = '''it's\nmultiline \\n'''", "String 'it's\nmultiline \n'"},
        {"asset a = @tex/a.png@", "String 'tex/a.png'"},
        {"asset a = @@@odd@name.png@@@", "String 'odd@name.png'"},
        {"asset a = @@x", "String ''"},
        {"string a = <>", "String ''"},
        {"float a.timeSamples = { 0: 1, 10: 2 }", "TimeSamples 0:Double 1 10:Double 2"},
        {"float3 a.timeSamples = { 10: (1,2,3), 0: (4,5,6) }", "TimeSamples 10:Float3 (1,2,3) 0:Float3 (4,5,6)"},
        {"dictionary a = { 0: 1, a = 2 }", "Dictionary 0=Double 1 a=Double 2"},
        // "a:" lexes as one name, which is then dropped with no separator after it.
        {"dictionary a = { 0: 1, a: 2 }", "TimeSamples 0:Double 1"},
        {"dictionary a = {}", "Dictionary"},
        {"dictionary a = { string n = \"v\" }", "Dictionary n=String 'v'"},
        {"dictionary a = { a b = 1 }", "Dictionary b=Double 1"},
        {"dictionary a = { a b c = 1 }", "Dictionary c=Double 1"},
        // Quaternions are kept with the real part last.
        {"quatf a = (1, 2, 3, 4)", "Float4 (2,3,4,1)"},
        {"quatf[] a = [(0.5, 1, 0, 0)]", "Float4Array (1,0,0,0.5)"},
        {"float4 a = (1, 2, 3, 4)", "Float4 (1,2,3,4)"},
        {"float a = None", "None"},
        {"bool a = true", "Bool 1"},
    };
    for (const Case& c : cases) {
        const Layer layer = parse_ok(std::string("def \"P\" {\n") + c.declaration + "\n}\n");
        const PrimSpec* p = layer.root.find_child("P");
        // Checked before index 0 is used. A failure here leaves the whole test, so later rows are
        // not tried; a mismatch in the next check lets them run.
        ASSERT_TRUE(p && p->properties.size() == 1) << c.declaration;
        EXPECT_EQ(describe(p->properties[0].value), c.value) << c.declaration;
    }
}

TEST(UsdaValues, NestingCounterEndsValues) {
    // A prim at level 1 reads property values at counter 2: a plain number
    // nests 14 brackets deep at most.
    auto nested = [](int depth) {
        // nested(2) gives float[] a = [[1]], so the depth equals the number of opening brackets.
        return std::string("def \"P\" {\nfloat[] a = ") + std::string(size_t(depth), '[') + "1" +
               std::string(size_t(depth), ']') + "\n}\n";
    };
    // Compares just the first ten characters, the length of FloatArray, because the kind matters
    // here and not the numbers. Float2Array would still differ within those ten.
    EXPECT_EQ(describe(property_of(parse_ok(nested(14)), "P", "a")->value).substr(0, 10), "FloatArray");
    // One deeper fails the declaration: the property stays without a value.
    const Layer deep = parse_ok(nested(15));
    // The layer itself parsed without a message, since parse_ok checks that too. A declaration
    // that fails on depth must not take the rest of the layer with it.
    ASSERT_TRUE(property_of(deep, "P", "a"));
    EXPECT_EQ(property_of(deep, "P", "a")->value.kind, ValueKind::None);
}

TEST(UsdaGrammar, LayerMessages) {
    struct Case {
        std::string text;
        const char* error;
    };
    // The header needs the full word: #usda alone passes it and fails later for lack of prims,
    // while #usd is refused at once. Unclosed metadata or bodies are errors. A prim without a body
    // is accepted, as are stray tokens between declarations and a second pair of parentheses.
    const Case cases[] = {
        {"#usda", "usd: the layer declares no prims"},
        {"#usd", "usd: the file does not begin with a #usda header"},
        {"PXR-USDC", "usd: the file does not begin with a #usda header"},
        {"#usda 1.0\n(\n defaultPrim = \n", "usd: layer metadata could not be read"},
        {"#usda 1.0\ndef Xform {\n}\n", "usd: a prim declaration could not be read"},
        {"#usda 1.0\ndef \"A\" { def \"B\" {\n", "usd: a prim declaration could not be read"},
        {"#usda 1.0\ndef \"A\" { variantSet \"v\" = { \"a\" { } \"b\" } }\n",
         "usd: a prim declaration could not be read"},
        {"#usda 1.0\nover \"A\"\n", ""},
        {"#usda 1.0\n= 3 def \"A\" ( kind = \"x\" ) ( ignored = 1 ) 7\n", ""},
    };
    for (const Case& c : cases) {
        // A fresh layer per row keeps content from one text out of the next. These rows carry
        // their own headers because the header is part of what is tested.
        Layer layer;
        EXPECT_EQ(parse_text(c.text, layer), c.error) << c.text;
    }
}

TEST(UsdaGrammar, DeclarationsAndMetadata) {
    // Several properties and metadata keys are written twice on purpose. The checks below fix
    // which of them replace, which add up, and which win whatever their order.
    const Layer layer = parse_ok(R"(
(
    defaultPrim = "World"
    upAxis = "Z"
    metersPerUnit = 0.01
    startTimeCode = 1
    subLayers = [@a.usda@, @b.usda@]
)
def Xform "World" (
    kind = "component"
    active = false
    prepend apiSchemas = ["A"]
    append apiSchemas = ["B"]
    variants = { string look = "red" }
    prepend references = [@part.usda@</Part>, @other.usda@]
    delete references = @gone.usda@
    payload = None
    payload = </Local>
)
{
    float x = 1
    float x.timeSamples = { 0: 1, 10: 2 }
    float y.timeSamples = { 0: 1 }
    float y = 5
    color3f inputs:c.connect = </M/T.outputs:rgb>
    rel material:binding = [</A>, </B>]
    rel material:binding = </C>
    uniform token[] names = ["a", "b"]
    custom double empty
    normal3f[] normals = [(0,0,1)] ( interpolation = "faceVarying" elementSize = 1 )
    def "Plain"
    def "Plain"
}
)");
    EXPECT_EQ(layer.default_prim, "World");
    EXPECT_EQ(layer.up_axis, "Z");
    EXPECT_DOUBLE_EQ(layer.meters_per_unit, 0.01);
    // The text gives a start but no end; one of the two is enough to set the flag.
    EXPECT_TRUE(layer.has_time_range);
    EXPECT_EQ(layer.sub_layers, (std::vector<std::string>{"a.usda", "b.usda"}));
    // at() throws on an empty list, so a missing prim fails the test instead of reading past the
    // end.
    const PrimSpec& w = layer.root.children.at(0);
    EXPECT_EQ(w.type_name, "Xform");
    EXPECT_EQ(w.kind, "component");
    EXPECT_FALSE(w.active);
    // The second apiSchemas statement replaces the first, so "A" is gone. References behave
    // differently and add up.
    EXPECT_EQ(w.api_schemas, std::vector<std::string>{"B"});
    EXPECT_EQ(w.variant_selections.at("look"), "red");
    // Two entries come from the prepended list and one from the delete statement, whose target is
    // recorded like the others.
    ASSERT_EQ(w.references.size(), 3u);
    EXPECT_EQ(w.references[0].asset_path, "part.usda");
    EXPECT_EQ(w.references[0].prim_path, "/Part");
    EXPECT_EQ(w.references[1].prim_path, "");
    EXPECT_EQ(w.references[2].asset_path, "gone.usda");
    // None adds no entry, so the single payload is the one from the later statement. It names a
    // prim without an asset, which leaves the asset path empty.
    ASSERT_EQ(w.payloads.size(), 1u);
    EXPECT_EQ(w.payloads[0].asset_path, "");
    EXPECT_EQ(w.payloads[0].prim_path, "/Local");
    // Samples win over a plain value in both orders: x has its default first, y has it last, and
    // both end as TimeSamples.
    EXPECT_EQ(describe(w.find_property("x")->value), "TimeSamples 0:Double 1 10:Double 2");
    EXPECT_EQ(describe(w.find_property("y")->value), "TimeSamples 0:Double 1");
    // The .connect ending is stripped from the name, so the connection is stored on inputs:c
    // itself, next to its declared type.
    EXPECT_EQ(w.find_property("inputs:c")->connections, std::vector<std::string>{"/M/T.outputs:rgb"});
    EXPECT_EQ(w.find_property("inputs:c")->type_name, "color3f");
    // Two statements for one relationship feed the same property, and the targets keep the order
    // of the text.
    EXPECT_EQ(w.find_property("material:binding")->targets, (std::vector<std::string>{"/A", "/B", "/C"}));
    EXPECT_TRUE(w.find_property("material:binding")->is_relationship);
    // The array brackets belong to the type name, but the leading uniform does not.
    EXPECT_EQ(w.find_property("names")->type_name, "token[]");
    EXPECT_EQ(describe(w.find_property("names")->value), "StringArray 'a' 'b'");
    EXPECT_EQ(w.find_property("empty")->type_name, "double");
    EXPECT_EQ(w.find_property("empty")->value.kind, ValueKind::None);
    EXPECT_EQ(w.find_property("normals")->interpolation(), "faceVarying");
    // Equal names are not merged at this stage; both prims stay as separate children.
    ASSERT_EQ(w.children.size(), 2u);
    EXPECT_EQ(w.children[0].name, "Plain");
    EXPECT_EQ(w.children[1].name, "Plain");
    EXPECT_EQ(w.children[0].type_name, "");
}

TEST(UsdaGrammar, LayerMetadataEdges) {
    struct Case {
        const char* metadata;
        double meters;
        bool time_range;
        const char* up;
    };
    // A zero unit scale is dropped in favour of 1.0, which keeps later scaling from collapsing the
    // points. An upAxis that is not a string gives an empty axis and not the default Y, so code
    // reading it has to cope with both.
    const Case cases[] = {
        {"metersPerUnit = 0", 1.0, false, "Y"},
        {"metersPerUnit = 0.01", 0.01, false, "Y"},
        {"endTimeCode = 5", 1.0, true, "Y"},
        {"upAxis = 3", 1.0, false, ""},
    };
    for (const Case& c : cases) {
        const Layer layer = parse_ok(std::string("(\n") + c.metadata + "\n)\ndef \"A\" {}\n");
        EXPECT_DOUBLE_EQ(layer.meters_per_unit, c.meters) << c.metadata;
        EXPECT_EQ(layer.has_time_range, c.time_range) << c.metadata;
        EXPECT_EQ(layer.up_axis, c.up) << c.metadata;
    }
}

TEST(UsdaGrammar, VariantSetsAndDeepNesting) {
    const Layer layer = parse_ok(R"(
def "A" (
    variants = { string look = "blue" }
) {
    variantSet "look" = {
        "red" { float r = 1 }
        "blue" ( kind = "x" ) { def "Child" {} }
    }
}
)");
    const PrimSpec& a = layer.root.children.at(0);
    ASSERT_EQ(a.variant_sets.size(), 1u);
    // Both variants are kept, in text order, although the metadata selects "blue". Choosing one is
    // left to a later step.
    ASSERT_EQ(a.variant_sets[0].variants.size(), 2u);
    EXPECT_EQ(a.variant_sets[0].variants[1].name, "blue");
    // Parentheses after a variant name are read as prim metadata, and the body may hold child
    // prims.
    EXPECT_EQ(a.variant_sets[0].variants[1].kind, "x");
    EXPECT_EQ(a.variant_sets[0].variants[1].children.at(0).name, "Child");

    // Prims below level 33 fail the layer; variants nested without prims too;
    // a deep body with bracket groups ends instead of stalling.
    auto chain = [](int levels, const std::string& open, const std::string& close, const std::string& inner) {
        // R is level 1 and each copy of the opening text adds one more. chain(32) therefore ends
        // at level 33, the deepest accepted, and chain(33) reaches 34 and fails.
        std::string s = "#usda 1.0\ndef \"R\" {\n";
        for (int i = 0; i < levels; ++i) s += open;
        s += inner;
        for (int i = 0; i < levels; ++i) s += close;
        return s + "}\n";
    };
    struct Case {
        std::string text;
        bool ok;
    };
    // The first and third rows have the same depth, and the bracket groups in the innermost body
    // alone turn success into failure. The rows of 20000 levels check that depth is counted before
    // recursion can use up the stack.
    const Case cases[] = {
        {chain(32, "def \"C\" {\n", "}\n", ""), true},
        {chain(33, "def \"C\" {\n", "}\n", ""), false},
        {chain(32, "def \"C\" {\n", "}\n", "( [ { } ] )\n"), false},
        {chain(20000, "variantSet \"v\" = { \"a\" {\n", "} }\n", ""), false},
        {chain(20000, "def \"C\" {\n", "}\n", ""), false},
    };
    for (const Case& c : cases) {
        Layer l;
        const std::string e = parse_text(c.text, l);
        // Prints the size and not the text, because the deepest inputs run to hundreds of
        // kilobytes.
        EXPECT_EQ(e.empty(), c.ok) << c.text.size() << " " << e;
    }
}

TEST(UsdModel, SamplesAndAccessors) {
    Value samples;
    samples.kind = ValueKind::TimeSamples;
    // The list storage has to be created before it is filled; setting the kind does not do it.
    ValueData* d = samples.ensure_data();
    d->sample_times = {0, 10};
    for (double n : {100.0, 200.0}) {
        Value v;
        v.kind = ValueKind::Double;
        v.number = n;
        d->sample_values.push_back(v);
    }
    // The nearest sample is taken, with no blending: time 6 gives 200, where blending would give
    // 160. Time 5 is equally far from both and takes the earlier one. Times outside the range take
    // the first or last sample.
    const std::pair<double, double> at[] = {{5, 100}, {6, 200}, {-3, 100}, {99, 200}};
    for (auto [t, want] : at) EXPECT_EQ(samples.sample_at(t).number, want) << t;
    Value empty;
    empty.kind = ValueKind::TimeSamples;
    // A time without a matching value must give None and not an access past the end of the empty
    // list.
    empty.ensure_data()->sample_times = {1};
    EXPECT_EQ(empty.sample_at(1).kind, ValueKind::None);

    auto floats = [](std::vector<float> f) {
        Value v;
        v.kind = ValueKind::FloatArray;
        v.ensure_data()->floats = std::move(f);
        return v;
    };
    Vec3 out;
    Value dbl;
    dbl.kind = ValueKind::Double;
    dbl.number = 2.5;
    // A single number fills all three components, which is why y is checked.
    ASSERT_TRUE(dbl.as_float3(out));
    EXPECT_EQ(out.y, 2.5f);
    // A flat list counts as one vector when it has exactly three numbers; six are refused and not
    // cut down.
    ASSERT_TRUE(floats({1, 2, 3}).as_float3(out));
    EXPECT_EQ(out.z, 3.f);
    EXPECT_FALSE(floats({1, 2, 3, 4, 5, 6}).as_float3(out));
    // Seven is a multiple of neither 3 nor 2. The result is empty, so a damaged list does not
    // yield two vectors and a dropped remainder.
    EXPECT_TRUE(floats(std::vector<float>(7, 1.f)).as_float3_array().empty());
    EXPECT_TRUE(floats(std::vector<float>(7, 1.f)).as_float2_array().empty());
    EXPECT_EQ(floats({1.9f, -1.9f}).as_int_array(), (std::vector<int32_t>{1, -1}));
    // 3e9 exceeds the largest 32-bit integer, 2147483647. C++ leaves such a conversion undefined,
    // so the expected result is pinned here.
    EXPECT_EQ(floats({3e9f}).as_int_array(), (std::vector<int32_t>{INT32_MIN}));
    Value strings;
    strings.kind = ValueKind::StringArray;
    strings.ensure_data()->strings = {"a", "b"};
    // A list of two has no single string to give; once one is removed, the remaining entry is
    // returned.
    EXPECT_EQ(strings.as_string(), "");
    strings.data->strings.pop_back();
    EXPECT_EQ(strings.as_string(), "a");
    Value mats;
    mats.kind = ValueKind::Matrix4Array;
    mats.ensure_data()->matrices.resize(2);
    Mat4 m;
    EXPECT_FALSE(mats.as_matrix4(m));

    PrimSpec p;
    // Asking for a name adds the property on first use and finds it again afterwards.
    p.property("a");
    p.property("a");
    EXPECT_EQ(p.properties.size(), 1u);
}

TEST(UsdModel, PathRules) {
    struct Split {
        const char* path;
        const char* prim;
        const char* property;
    };
    // The split is made at a dot after the last slash. In Looks.b/Tex the dot comes before it, so
    // the whole text stays a prim path.
    const Split splits[] = {{"/Looks/Mat/Tex.outputs:rgb", "/Looks/Mat/Tex", "outputs:rgb"},
                            {"Tex.outputs:rgb", "Tex", "outputs:rgb"},
                            {"Looks.b/Tex", "Looks.b/Tex", ""},
                            {"/A/B", "/A/B", ""}};
    for (const Split& s : splits) {
        std::string prim, property;
        split_property_path(s.path, prim, property);
        EXPECT_EQ(prim, s.prim) << s.path;
        EXPECT_EQ(property, s.property) << s.path;
    }
    struct Package {
        const char* asset;
        const char* layer;
        const char* path;
    };
    // Paths resolve against the folder of the layer: backslashes become slashes, %41 becomes A,
    // and empty or single-dot parts drop out. An empty result means refusal. This covers a parent
    // step even where it would stay inside the package, absolute and drive paths, # and ?
    // suffixes, an encoded zero byte, and names with nothing left.
    const Package packages[] = {
        {"./tex/wood.png", "assets/chair.usda", "assets/tex/wood.png"},
        {"tex%41/a.png", "assets/chair.usda", "assets/texA/a.png"},
        {"tex\\b.png", "assets/chair.usda", "assets/tex/b.png"},
        {"a/./b//c.png", "x/y/l.usda", "x/y/a/b/c.png"},
        {"../wood.png", "assets/chair.usda", ""},
        {"a/../b.png", "l.usda", ""},
        {"/wood.png", "assets/chair.usda", ""},
        {"C:/wood.png", "assets/chair.usda", ""},
        {"wood.png#1", "assets/chair.usda", ""},
        {"wood.png?x", "assets/chair.usda", ""},
        {"./", "l.usda", ""},
        {"a%00b", "l.usda", ""},
        {"", "l.usda", ""},
    };
    for (const Package& p : packages) EXPECT_EQ(resolve_package_path(p.asset, p.layer), p.path) << p.asset;
    // The length is passed apart from the text, and seven bytes are one short of the signature.
    EXPECT_FALSE(is_crate_file(reinterpret_cast<const uint8_t*>("PXR-USD"), 7));
    EXPECT_TRUE(is_crate_file(reinterpret_cast<const uint8_t*>("PXR-USDC"), 8));
}
