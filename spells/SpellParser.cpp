#include "spells/SpellParser.h"

#include <algorithm>
#include <array>
#include <locale>
#include <sstream>
#include <utility>

namespace {

struct BoolWord {
    const char* text;
    bool value;
};

constexpr std::array<BoolWord, 12> bool_words{{
    {"true", true},
    {"false", false},
    {"on", true},
    {"off", false},
    {"yes", true},
    {"no", false},
    {"enable", true},
    {"disable", false},
    {"use", true},
    {"halt", false},
    {"start", true},
    {"stop", false},
}};

bool is_blank(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
           byte == '\r';
}

bool is_digit(char byte) {
    return byte >= '0' && byte <= '9';
}

bool is_sign(char byte) {
    return byte == '+' || byte == '-';
}

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    auto position = text.begin();
    while (position != text.end()) {
        const auto word_begin = std::find_if_not(position, text.end(), is_blank);
        const auto word_end = std::find_if(word_begin, text.end(), is_blank);
        if (word_begin != word_end) {
            words.emplace_back(word_begin, word_end);
        }
        position = word_end;
    }
    return words;
}

// Stream extraction in the classic locale that must consume the whole text: a value that does not
// fit, a lone sign or anything left over makes it fail.
template <typename Number> bool convert_whole(const std::string& text, Number& value) {
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    Number converted{};
    stream >> converted;
    if (stream.fail() || stream.peek() != std::char_traits<char>::eof()) {
        return false;
    }
    value = converted;
    return true;
}

bool looks_like_integer(const std::string& text) {
    const std::size_t digits_begin = !text.empty() && is_sign(text.front()) ? 1 : 0;
    return text.size() > digits_begin &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits_begin), text.end(),
                       is_digit);
}

bool looks_like_real(const std::string& text) {
    const std::size_t body_begin = !text.empty() && is_sign(text.front()) ? 1 : 0;
    const auto body = text.begin() + static_cast<std::ptrdiff_t>(body_begin);
    const auto dots = std::count(body, text.end(), '.');
    return dots == 1 &&
           std::all_of(body, text.end(), [](char byte) { return byte == '.' || is_digit(byte); });
}

void classify(SpellToken& token) {
    for (const BoolWord& word : bool_words) {
        if (token.text == word.text) {
            token.type = TokenType::Bool;
            token.flag = word.value;
            return;
        }
    }
    if (looks_like_integer(token.text) && convert_whole(token.text, token.int_value)) {
        token.type = TokenType::Integer;
        return;
    }
    if (looks_like_real(token.text) && convert_whole(token.text, token.real_value)) {
        token.type = TokenType::Real;
        return;
    }
    token.type = TokenType::Word;
}

bool is_placeholder(const std::string& word) {
    return word == "%b" || word == "%f" || word == "%d" || word == "%s";
}

bool placeholder_accepts(char kind, TokenType type) {
    switch (kind) {
    case 'b':
        return type == TokenType::Bool;
    case 'f':
        return type == TokenType::Real || type == TokenType::Integer;
    case 'd':
        return type == TokenType::Integer;
    default:
        return type == TokenType::Word;
    }
}

bool word_fits(const std::string& pattern_word, const SpellToken& token) {
    return is_placeholder(pattern_word) ? placeholder_accepts(pattern_word[1], token.type)
                                        : pattern_word == token.text;
}

// The low 32 bits read as a two's-complement number, computed without any signed overflow or
// implementation-defined narrowing.
std::int32_t low_32_bits(std::int64_t value) {
    const auto bits = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) & 0xFFFFFFFFu);
    if (bits <= 0x7FFFFFFFu) {
        return static_cast<std::int32_t>(bits);
    }
    return static_cast<std::int32_t>(bits - 0x80000000u) - 0x7FFFFFFF - 1;
}

} // namespace

SpellParser::SpellParser(const std::string& text, bool case_sensitive_)
    : case_sensitive(case_sensitive_) {
    parse(text);
}

void SpellParser::parse(const std::string& text) {
    tokens.clear();
    if (text.empty()) {
        return;
    }
    for (std::string& word : split_words(normalised(text))) {
        SpellToken token;
        token.text = std::move(word);
        classify(token);
        tokens.push_back(std::move(token));
    }
}

bool SpellParser::matches(const std::string& pattern) const {
    if (tokens.empty()) {
        return false;
    }
    const std::vector<std::string> words = split_words(normalised(pattern));
    if (words.size() != tokens.size()) {
        return false;
    }
    return std::equal(words.begin(), words.end(), tokens.begin(), word_fits);
}

bool SpellParser::get_bool(std::size_t index) const {
    return index < tokens.size() && tokens[index].flag;
}

std::int32_t SpellParser::get_int(std::size_t index) const {
    return index < tokens.size() ? low_32_bits(tokens[index].int_value) : 0;
}

std::string SpellParser::normalised(std::string text) const {
    if (!case_sensitive) {
        const auto& ctype = std::use_facet<std::ctype<char>>(std::locale::classic());
        ctype.tolower(text.data(), text.data() + text.size());
    }
    return text;
}
