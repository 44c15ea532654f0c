#include "import/vrml_parser.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace tarnwick::vrml {
namespace {

constexpr uint64_t cancel_step = 65536;

enum class Token { End, Word, Number, String, OpenBrace, CloseBrace, OpenBracket, CloseBracket };

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ','; }
bool ends_word(char c) { return is_space(c) || c == '{' || c == '}' || c == '[' || c == ']' || c == '#' || c == '"'; }

// One pass over the text: tokens are read on demand, words and numbers as
// views into the text, strings decoded into one reused buffer.
class Parser {
public:
    Parser(std::string_view text, CancelCheck cancel, void* user) : text_(text), cancel_(cancel), user_(user) {}

    std::string parse_scene(std::vector<NodeRef>& roots);

private:
    std::string_view text_;
    size_t at_ = 0;
    Token kind_ = Token::End;
    std::string_view word_;  // Word and Number tokens
    std::string string_;     // the last String token, decoded
    std::unordered_map<std::string, NodeRef> defs_;
    uint32_t nodes_ = 0;
    uint64_t steps_ = 0;
    CancelCheck cancel_;
    void* user_;
    std::string error_;

    void fail(const char* text) {
        if (error_.empty()) error_ = text;
    }
    bool next();
    bool is_word(std::string_view w) const { return kind_ == Token::Word && word_ == w; }
    void skip_statement(int max_tokens);
    void skip_prototype();
    NodeRef parse_node(std::string_view type, uint32_t depth);
    bool parse_value(FieldValue& value, uint32_t depth);
    // A DEF's name and type words; false when either is missing.
    bool def_words(std::string& name, std::string& type);
    void use(std::vector<NodeRef>& into) {
        if (auto it = defs_.find(std::string(word_)); it != defs_.end()) into.push_back(it->second);
    }
};

// Each token is one step of the cancel poll; once an error text is set no
// further token is read, so every loop unwinds at the "end of the text".
bool Parser::next() {
    kind_ = Token::End;
    if (!error_.empty()) return false;
    if (++steps_ % cancel_step == 0 && cancel_ && cancel_(user_)) {
        fail("cancelled");
        return false;
    }
    for (;;) {
        while (at_ < text_.size() && is_space(text_[at_])) ++at_;
        if (at_ < text_.size() && text_[at_] == '#') {
            const size_t eol = text_.find('\n', at_);
            at_ = eol == std::string_view::npos ? text_.size() : eol + 1;
            continue;
        }
        break;
    }
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    switch (c) {
    case '{': kind_ = Token::OpenBrace; ++at_; return true;
    case '}': kind_ = Token::CloseBrace; ++at_; return true;
    case '[': kind_ = Token::OpenBracket; ++at_; return true;
    case ']': kind_ = Token::CloseBracket; ++at_; return true;
    default: break;
    }
    if (c == '"') {
        string_.clear();
        ++at_;
        while (at_ < text_.size() && text_[at_] != '"') {
            // A backslash makes the next byte literal; a final one stays.
            if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
            string_.push_back(text_[at_++]);
        }
        if (at_ < text_.size()) ++at_;  // the closing quote
        kind_ = Token::String;
        return true;
    }
    const size_t start = at_;
    while (at_ < text_.size() && !ends_word(text_[at_])) ++at_;
    word_ = text_.substr(start, at_ - start);
    kind_ = c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9') ? Token::Number : Token::Word;
    return true;
}

// ROUTE reads up to three more tokens, IS one, stopping after the first
// that is not a word.
void Parser::skip_statement(int max_tokens) {
    for (int i = 0; i < max_tokens; ++i)
        if (!next() || kind_ != Token::Word) return;
}

// The prototype's name, then its interface list up to the token that closes
// it; the body that follows a PROTO's interface is read like any other nodes.
void Parser::skip_prototype() {
    if (!next()) return;
    int level = 0;
    while (next()) {
        if (kind_ == Token::OpenBrace || kind_ == Token::OpenBracket) {
            ++level;
        } else if (kind_ == Token::CloseBrace || kind_ == Token::CloseBracket) {
            if (--level <= 0) return;
        }
    }
}

bool Parser::def_words(std::string& name, std::string& type) {
    if (!next() || kind_ != Token::Word) return false;
    name = word_;
    if (!next() || kind_ != Token::Word) return false;
    type = word_;
    return true;
}

std::string Parser::parse_scene(std::vector<NodeRef>& roots) {
    while (next()) {
        if (kind_ != Token::Word) continue;
        if (is_word("ROUTE")) {
            skip_statement(3);
        } else if (is_word("PROTO") || is_word("EXTERNPROTO")) {
            skip_prototype();
        } else if (is_word("DEF")) {
            std::string name, type;
            if (!def_words(name, type)) break;
            NodeRef node = parse_node(type, 0);
            if (!node) continue;
            defs_[name] = node;
            roots.push_back(std::move(node));
        } else if (is_word("USE")) {
            if (!next() || kind_ != Token::Word) break;
            use(roots);
        } else {
            const std::string type(word_);
            if (NodeRef node = parse_node(type, 0)) roots.push_back(std::move(node));
        }
    }
    return error_;
}

NodeRef Parser::parse_node(std::string_view type, uint32_t depth) {
    if (depth > kMaxNodeDepth) {
        fail("the node graph is nested too deeply");
        return nullptr;
    }
    if (++nodes_ > kMaxNodesPerText) {
        fail("the file declares more nodes than any real model has");
        return nullptr;
    }
    if (!next() || kind_ != Token::OpenBrace) return nullptr;
    auto node = std::make_shared<Node>();
    node->type = type;
    while (next() && kind_ != Token::CloseBrace) {
        if (kind_ != Token::Word) continue;
        if (is_word("ROUTE")) {
            skip_statement(3);
            continue;
        }
        if (is_word("IS")) {
            skip_statement(1);
            continue;
        }
        if (is_word("PROTO") || is_word("EXTERNPROTO")) {
            skip_prototype();
            continue;
        }
        std::string name(word_);
        FieldValue value;
        if (!next()) break;
        if (kind_ == Token::OpenBracket) {
            bool whole = true;
            while (next() && kind_ != Token::CloseBracket) {
                if (!parse_value(value, depth)) {
                    whole = false;
                    break;
                }
                if (value.numbers.size() > kMaxFieldNumbers) fail("a field lists more values than any real model has");
            }
            if (!error_.empty()) return nullptr;
            if (!whole) return node;  // the field being read is dropped
        } else {
            const bool number = kind_ == Token::Number;
            if (!parse_value(value, depth)) return error_.empty() ? NodeRef(node) : nullptr;
            // Bare numbers that follow belong to the same field ("translation
            // 1 2 3"); the first token that is no number is read again.
            while (number) {
                const size_t back = at_;
                if (!next()) break;
                if (kind_ != Token::Number) {
                    at_ = back;
                    break;
                }
                value.numbers.push_back(parse_vrml_number(word_));
                if (value.numbers.size() > kMaxFieldNumbers) fail("a field lists more values than any real model has");
            }
            if (!error_.empty()) return nullptr;
        }
        node->fields.insert_or_assign(std::move(name), std::move(value));
    }
    if (!error_.empty()) return nullptr;
    return node;
}

bool Parser::parse_value(FieldValue& value, uint32_t depth) {
    switch (kind_) {
    case Token::Number: value.numbers.push_back(parse_vrml_number(word_)); return true;
    case Token::String: value.strings.push_back(string_); return true;
    case Token::Word: break;
    default: return true;  // braces and brackets add nothing
    }
    if (is_word("TRUE") || is_word("FALSE")) {
        value.numbers.push_back(word_ == "TRUE" ? 1.0 : 0.0);
        return true;
    }
    if (is_word("NULL")) return true;
    if (is_word("USE")) {
        if (!next() || kind_ != Token::Word) return false;
        use(value.nodes);
        return true;
    }
    std::string name, type;
    const bool def = is_word("DEF");
    if (def) {
        if (!def_words(name, type)) return false;
    } else {
        type = word_;
    }
    NodeRef node = parse_node(type, depth + 1);
    if (!node) return error_.empty();
    if (def) defs_[name] = node;
    value.nodes.push_back(std::move(node));
    return true;
}

}  // namespace

double parse_vrml_number(std::string_view token) {
    if (token.size() >= 3 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        uint64_t v = 0;
        for (char c : token.substr(2)) {
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) break;
            v = std::min<uint64_t>(v * 16 + uint64_t(d), 0xFFFFFFFFu);
        }
        return double(v);
    }
    std::string_view t = token;
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    // Only decimal forms: no "inf" or "nan" words behind a sign.
    const size_t digit = !t.empty() && t[0] == '-' ? 1 : 0;
    if (digit >= t.size() || !((t[digit] >= '0' && t[digit] <= '9') || t[digit] == '.')) return 0;
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    return ec == std::errc() && end != t.data() ? v : 0;
}

std::string parse_vrml(std::string_view text, CancelCheck cancel, void* user, std::vector<NodeRef>& roots) {
    Parser parser(text, cancel, user);
    return parser.parse_scene(roots);
}

}  // namespace tarnwick::vrml
