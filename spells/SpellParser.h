#pragma once

#include "spells/SpellToken.h"

#include <cstdint>
#include <string>
#include <vector>

// Splits one typed line into typed words and tells whether it fits a pattern such as
// "%b monitor %d", where "%b", "%f", "%d" and "%s" stand for a boolean word, a number, an integer
// and a plain word, and every other pattern word must be typed literally. Unless case-sensitive,
// ASCII letters of the line and of every pattern are compared in lower case. Works on raw bytes:
// any byte string is acceptable input, including invalid UTF-8.
class SpellParser {
public:
    SpellParser(const std::string& text, bool case_sensitive);

    void parse(const std::string& text);
    bool matches(const std::string& pattern) const;

    // Values of the tokens at the positions of the placeholders of the pattern that matched. An
    // integer beyond 32 bits gives its low 32 bits read as two's complement. An index without a
    // token yields false or 0 rather than reading outside the token list.
    bool get_bool(std::size_t index) const;
    std::int32_t get_int(std::size_t index) const;

    const std::vector<SpellToken>& get_tokens() const { return tokens; }
    bool is_case_sensitive() const { return case_sensitive; }

private:
    std::string normalised(std::string text) const;

    std::vector<SpellToken> tokens;
    bool case_sensitive;
};
