#pragma once

#include <cstdint>
#include <string>

// The kinds of word a spell can hold. The numbering is part of the contract of the parser: a
// token's type compares against these values.
enum class TokenType { Bool = 0, Real = 1, Integer = 2, Word = 3 };

// One whitespace-separated word of a typed spell. Only the value that belongs to the type is
// meaningful; the others stay zero.
struct SpellToken {
    TokenType type = TokenType::Word;
    std::string text;
    double real_value = 0.0;
    std::int64_t int_value = 0;
    bool flag = false;
};
