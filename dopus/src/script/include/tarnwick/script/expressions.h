// The values a twd statement works out before it runs: points in braces,
// numbers in brackets, script names and the anchor points of the node a name
// stands for, and the functions random and ground. What a piece needs of
// the scene comes through an Evaluator.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::script {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

// The value a script name holds.
struct NameValue {
    enum Kind : uint8_t { Node = 0, Number = 1, Text = 2, Pending = 3 };
    uint8_t kind = Node;
    std::string text;
};

struct Evaluator {
    std::function<std::optional<NameValue>(std::string_view name)> value;
    std::function<bool(std::string_view node, std::string_view anchor, Vec3& out, std::string& error)> point;
    std::function<bool(std::string_view terrain, double x, double z, double& height, std::string& error)> terrain;
    bool checking = false;
};

struct ExprValue {
    bool is_point = false;
    double number = 0;
    Vec3 point;
    // While checking: the number is worked out from literals alone, so a
    // division by it is judged then (a name or ground gives a stand-in).
    bool known = true;
};

// One expression (a bracketed run, a name with its anchor parts, or one
// word of a point). On failure `error` holds the message, or `pending` is
// set (a name's job has not ended) with no message.
bool evaluate_expression(std::string_view text, const Evaluator& evaluator, ExprValue& out, std::string& error,
                         bool& pending);
// The inside of a pair of braces.
bool evaluate_point(std::string_view text, const Evaluator& evaluator, Vec3& out, std::string& error, bool& pending);
// SplitMix64 of the seed's bits: the same seed gives the same number.
double script_random(double low, double high, double seed);
// A finite decimal of at most the largest float's magnitude; no hex.
bool parse_script_number(std::string_view text, double& out);
// "0" below 1e-12, else the shortest text of the value as a float.
std::string format_script_number(double x);
bool is_anchor_name(std::string_view text);
bool is_script_name(std::string_view text);

}  // namespace tarnwick::script
