// Feeds arbitrary bytes to the spell parser as a typed line and as a pattern, and checks the
// properties every input must keep: words hold no whitespace, each token's value agrees with its
// type, and a line matches itself as a literal pattern.
#include "spells/SpellParser.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const std::array<const char*, 8> known_patterns{{
    "help",
    "%b hidden features",
    "%b monitor %d",
    "reset colors",
    "%b hidden features notifications",
    "%f %s %d %b",
    "%s",
    "%d",
}};

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool is_blank(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
           byte == '\r';
}

bool is_placeholder(const std::string& word) {
    return word == "%b" || word == "%f" || word == "%d" || word == "%s";
}

void check_tokens(const SpellParser& parser) {
    bool any_placeholder_word = false;
    for (std::size_t index = 0; index < parser.get_tokens().size(); ++index) {
        const SpellToken& token = parser.get_tokens()[index];
        require(!token.text.empty());
        for (char byte : token.text) {
            require(!is_blank(byte));
        }
        require(token.type == TokenType::Integer || token.int_value == 0);
        require(token.type == TokenType::Real || token.real_value == 0.0);
        require(token.type == TokenType::Bool || !token.flag);
        require(parser.get_bool(index) == token.flag);
        any_placeholder_word = any_placeholder_word || is_placeholder(token.text);
        static_cast<void>(parser.get_int(index));
    }
    static_cast<void>(parser.get_int(parser.get_tokens().size()));
    if (parser.is_case_sensitive() && !any_placeholder_word) {
        std::string line;
        for (const SpellToken& token : parser.get_tokens()) {
            line += token.text + " ";
        }
        require(parser.matches(line) == !parser.get_tokens().empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find('\0');
    const std::string text = bytes.substr(0, split);
    const std::string pattern = split == std::string::npos ? bytes : bytes.substr(split + 1);

    for (bool case_sensitive : {false, true}) {
        SpellParser parser(text, case_sensitive);
        check_tokens(parser);
        for (const char* known : known_patterns) {
            static_cast<void>(parser.matches(known));
        }
        static_cast<void>(parser.matches(pattern));
        parser.parse(pattern);
        check_tokens(parser);
    }
    return 0;
}
