#include "spells/SpellParser.h"

#include <QtTest>

#include <limits>
#include <string>

Q_DECLARE_METATYPE(TokenType)

namespace {

QString describe(const SpellToken& token) {
    switch (token.type) {
    case TokenType::Bool:
        return QStringLiteral("bool:") + (token.flag ? "true" : "false");
    case TokenType::Integer:
        return QStringLiteral("int:") + QString::number(token.int_value);
    case TokenType::Real:
        return QStringLiteral("real:") + QString::number(token.real_value, 'g', 17);
    case TokenType::Word:
        return QStringLiteral("word:") + QString::fromStdString(token.text);
    }
    return QStringLiteral("unknown");
}

QStringList describe(const SpellParser& parser) {
    QStringList tokens;
    for (const SpellToken& token : parser.get_tokens()) {
        tokens << describe(token);
    }
    return tokens;
}

} // namespace

class TestSpellParser : public QObject {
    Q_OBJECT

private slots:
    void tokenises_and_classifies_data();
    void tokenises_and_classifies();
    void keeps_token_text_and_zero_values_data();
    void keeps_token_text_and_zero_values();
    void matches_patterns_data();
    void matches_patterns();
    void reads_placeholder_values_data();
    void reads_placeholder_values();
    void reparsing_replaces_tokens();
    void out_of_range_accessors_are_harmless();
    void survives_hostile_bytes_data();
    void survives_hostile_bytes();
};

void TestSpellParser::tokenises_and_classifies_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("case_sensitive");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("extra blanks everywhere")
        << QByteArray(" \t Enable \r\n Monitor\v\f 2  ") << false
        << QStringList{"bool:true", "word:monitor", "int:2"};
    QTest::newRow("every boolean word")
        << QByteArray("true false on off yes no enable disable use halt start stop") << false
        << QStringList{"bool:true", "bool:false", "bool:true", "bool:false",
                       "bool:true", "bool:false", "bool:true", "bool:false",
                       "bool:true", "bool:false", "bool:true", "bool:false"};
    QTest::newRow("boolean words in capitals")
        << QByteArray("YES Halt") << false << QStringList{"bool:true", "bool:false"};
    QTest::newRow("case-sensitive capitals stay words")
        << QByteArray("YES Halt") << true << QStringList{"word:YES", "word:Halt"};
    QTest::newRow("plus sign") << QByteArray("+7") << false << QStringList{"int:7"};
    QTest::newRow("minus zero") << QByteArray("-0") << false << QStringList{"int:0"};
    QTest::newRow("lone signs") << QByteArray("+ -") << false << QStringList{"word:+", "word:-"};
    QTest::newRow("double sign") << QByteArray("+-5 --5") << false
                                 << QStringList{"word:+-5", "word:--5"};
    QTest::newRow("twenty nines") << QByteArray("99999999999999999999") << false
                                  << QStringList{"word:99999999999999999999"};
    QTest::newRow("64-bit limits")
        << QByteArray("9223372036854775807 -9223372036854775808") << false
        << QStringList{"int:9223372036854775807", "int:-9223372036854775808"};
    QTest::newRow("just beyond 64 bits")
        << QByteArray("9223372036854775808 -9223372036854775809") << false
        << QStringList{"word:9223372036854775808", "word:-9223372036854775809"};
    QTest::newRow("leading zeros") << QByteArray("007") << false << QStringList{"int:7"};
    QTest::newRow("real with trailing dot") << QByteArray("5.") << false << QStringList{"real:5"};
    QTest::newRow("real with leading dot") << QByteArray(".5") << false << QStringList{"real:0.5"};
    QTest::newRow("negative real") << QByteArray("-0.25") << false << QStringList{"real:-0.25"};
    QTest::newRow("signed dot only")
        << QByteArray("+. -.") << false << QStringList{"word:+.", "word:-."};
    QTest::newRow("lone dot") << QByteArray(".") << false << QStringList{"word:."};
    QTest::newRow("two dots") << QByteArray("1.2.3") << false << QStringList{"word:1.2.3"};
    QTest::newRow("exponent") << QByteArray("1e5 1.5e3") << false
                              << QStringList{"word:1e5", "word:1.5e3"};
    QTest::newRow("hex and inf") << QByteArray("0x10 inf nan") << false
                                 << QStringList{"word:0x10", "word:inf", "word:nan"};
    QTest::newRow("real too large for a double") << QByteArray(QByteArray(400, '9') + ".0") << false
                                                 << QStringList{"word:" + QString(400, '9') + ".0"};
    QTest::newRow("digits glued to letters")
        << QByteArray("2nd 3.5x") << false << QStringList{"word:2nd", "word:3.5x"};
    QTest::newRow("non-ASCII letters keep their case")
        << QByteArray("\xC3\x89T\xC3\x89") << false << QStringList{"word:\u00C9t\u00C9"};
    QTest::newRow("empty") << QByteArray() << false << QStringList{};
    QTest::newRow("blanks only") << QByteArray(" \t\r\n\v\f ") << false << QStringList{};
}

void TestSpellParser::tokenises_and_classifies() {
    QFETCH(QByteArray, text);
    QFETCH(bool, case_sensitive);
    QFETCH(QStringList, expected);

    const SpellParser parser(text.toStdString(), case_sensitive);

    QCOMPARE(describe(parser), expected);
}

void TestSpellParser::keeps_token_text_and_zero_values_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<TokenType>("type");
    QTest::addColumn<QByteArray>("token_text");

    QTest::newRow("bool") << QByteArray("On") << TokenType::Bool << QByteArray("on");
    QTest::newRow("integer") << QByteArray("007") << TokenType::Integer << QByteArray("007");
    QTest::newRow("real") << QByteArray("-0.25") << TokenType::Real << QByteArray("-0.25");
    QTest::newRow("word") << QByteArray("Monitor") << TokenType::Word << QByteArray("monitor");
}

// The values that do not belong to a token's type stay zero, and the text is the normalised word
// itself (not the number re-printed).
void TestSpellParser::keeps_token_text_and_zero_values() {
    QFETCH(QByteArray, text);
    QFETCH(TokenType, type);
    QFETCH(QByteArray, token_text);

    const SpellParser parser(text.toStdString(), false);

    QCOMPARE(parser.get_tokens().size(), std::size_t(1));
    const SpellToken& token = parser.get_tokens().front();
    QCOMPARE(token.type, type);
    QCOMPARE(QByteArray::fromStdString(token.text), token_text);
    QCOMPARE(token.flag, type == TokenType::Bool);
    QCOMPARE(token.int_value != 0, type == TokenType::Integer);
    QCOMPARE(token.real_value != 0.0, type == TokenType::Real);
}

void TestSpellParser::matches_patterns_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("case_sensitive");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<bool>("expected");

    QTest::newRow("capitals fold")
        << QByteArray("Enable Monitor 2") << false << QByteArray("%b monitor %d") << true;
    QTest::newRow("pattern capitals fold too")
        << QByteArray("enable monitor 2") << false << QByteArray("%B MONITOR %D") << true;
    QTest::newRow("extra blanks") << QByteArray("  enable \t monitor   2 \n") << false
                                  << QByteArray("%b monitor %d") << true;
    QTest::newRow("blanks in the pattern")
        << QByteArray("enable monitor 2") << false << QByteArray("  %b\tmonitor  %d ") << true;
    QTest::newRow("word where integer wanted")
        << QByteArray("enable monitor two") << false << QByteArray("%b monitor %d") << false;
    QTest::newRow("real where integer wanted")
        << QByteArray("enable monitor 2.0") << false << QByteArray("%b monitor %d") << false;
    QTest::newRow("too few words")
        << QByteArray("monitor 2") << false << QByteArray("%b monitor %d") << false;
    QTest::newRow("too many words") << QByteArray("enable hidden features notifications") << false
                                    << QByteArray("%b hidden features") << false;
    QTest::newRow("longer pattern")
        << QByteArray("reset") << false << QByteArray("reset colors") << false;
    QTest::newRow("shorter pattern")
        << QByteArray("reset colors") << false << QByteArray("reset") << false;
    QTest::newRow("exact two words")
        << QByteArray("reset colors") << false << QByteArray("reset colors") << true;
    QTest::newRow("literal is whole word")
        << QByteArray("resets") << false << QByteArray("reset") << false;
    QTest::newRow("literal matches a bool token")
        << QByteArray("start") << false << QByteArray("start") << true;
    QTest::newRow("yes in capitals is true")
        << QByteArray("YES hidden features") << false << QByteArray("%b hidden features") << true;
    QTest::newRow("bool placeholder refuses a word") << QByteArray("maybe hidden features") << false
                                                     << QByteArray("%b hidden features") << false;
    QTest::newRow("real placeholder takes an integer")
        << QByteArray("3") << false << QByteArray("%f") << true;
    QTest::newRow("real placeholder takes a real")
        << QByteArray("3.5") << false << QByteArray("%f") << true;
    QTest::newRow("real placeholder refuses a word")
        << QByteArray("three") << false << QByteArray("%f") << false;
    QTest::newRow("integer placeholder takes an integer")
        << QByteArray("3") << false << QByteArray("%d") << true;
    QTest::newRow("integer placeholder refuses a real")
        << QByteArray("3.5") << false << QByteArray("%d") << false;
    QTest::newRow("integer placeholder refuses twenty nines")
        << QByteArray("99999999999999999999") << false << QByteArray("%d") << false;
    QTest::newRow("word placeholder takes a word")
        << QByteArray("hello") << false << QByteArray("%s") << true;
    QTest::newRow("word placeholder refuses a bool")
        << QByteArray("on") << false << QByteArray("%s") << false;
    QTest::newRow("word placeholder refuses a number")
        << QByteArray("5") << false << QByteArray("%s") << false;
    QTest::newRow("placeholder with a suffix is literal")
        << QByteArray("on") << false << QByteArray("%bx") << false;
    QTest::newRow("placeholder with a suffix matches itself")
        << QByteArray("%bx") << false << QByteArray("%bx") << true;
    QTest::newRow("placeholder with a prefix is literal")
        << QByteArray("5") << false << QByteArray("x%d") << false;
    QTest::newRow("capital placeholder is literal when case-sensitive")
        << QByteArray("5") << true << QByteArray("%D") << false;
    QTest::newRow("capital placeholder matches itself when case-sensitive")
        << QByteArray("%D") << true << QByteArray("%D") << true;
    QTest::newRow("case-sensitive literal")
        << QByteArray("Reset") << true << QByteArray("reset") << false;
    QTest::newRow("lone percent is literal") << QByteArray("%") << false << QByteArray("%") << true;
    QTest::newRow("empty text, empty pattern") << QByteArray() << false << QByteArray() << false;
    QTest::newRow("blank text, blank pattern")
        << QByteArray("   ") << false << QByteArray(" ") << false;
    QTest::newRow("empty text, placeholder") << QByteArray() << false << QByteArray("%s") << false;
    QTest::newRow("text, empty pattern") << QByteArray("help") << false << QByteArray() << false;
}

void TestSpellParser::matches_patterns() {
    QFETCH(QByteArray, text);
    QFETCH(bool, case_sensitive);
    QFETCH(QByteArray, pattern);
    QFETCH(bool, expected);

    const SpellParser parser(text.toStdString(), case_sensitive);

    QCOMPARE(parser.matches(pattern.toStdString()), expected);
    QCOMPARE(parser.matches(pattern.toStdString()), expected);
}

void TestSpellParser::reads_placeholder_values_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<int>("number");

    QTest::newRow("enable monitor 2") << QByteArray("Enable Monitor 2") << true << 2;
    QTest::newRow("halt is false") << QByteArray("halt monitor 7") << false << 7;
    QTest::newRow("no is false") << QByteArray("no monitor 0") << false << 0;
    QTest::newRow("negative") << QByteArray("stop monitor -3") << false << -3;
    QTest::newRow("2^32 + 2 keeps low bits") << QByteArray("on monitor 4294967298") << true << 2;
    QTest::newRow("2^31 wraps to the minimum")
        << QByteArray("on monitor 2147483648") << true << std::numeric_limits<int>::min();
    QTest::newRow("2^32 - 1 is minus one") << QByteArray("on monitor 4294967295") << true << -1;
    QTest::newRow("64-bit minimum has zero low bits")
        << QByteArray("on monitor -9223372036854775808") << true << 0;
    QTest::newRow("64-bit maximum has all low bits")
        << QByteArray("on monitor 9223372036854775807") << true << -1;
}

void TestSpellParser::reads_placeholder_values() {
    QFETCH(QByteArray, text);
    QFETCH(bool, flag);
    QFETCH(int, number);

    const SpellParser parser(text.toStdString(), false);

    QVERIFY(parser.matches("%b monitor %d"));
    QCOMPARE(parser.get_bool(0), flag);
    QCOMPARE(parser.get_int(2), number);
}

void TestSpellParser::reparsing_replaces_tokens() {
    SpellParser parser("enable monitor 2", false);

    parser.parse("Reset Colors");
    QVERIFY(parser.matches("reset colors"));
    QVERIFY(!parser.matches("%b monitor %d"));

    parser.parse("");
    QVERIFY(parser.get_tokens().empty());
    QVERIFY(!parser.matches("reset colors"));
}

void TestSpellParser::out_of_range_accessors_are_harmless() {
    const SpellParser parser("on", false);

    QCOMPARE(parser.get_bool(1), false);
    QCOMPARE(parser.get_int(1), 0);
    QCOMPARE(parser.get_int(std::numeric_limits<std::size_t>::max()), 0);
    QCOMPARE(SpellParser("", false).get_bool(0), false);
}

void TestSpellParser::survives_hostile_bytes_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("word_count");

    QTest::newRow("invalid UTF-8") << QByteArray("\xFF\xFE\xC3 \x80on") << 2;
    QTest::newRow("embedded NUL") << QByteArray("on\0off", 6) << 1;
    QTest::newRow("control characters") << QByteArray("\x01\x02\x1B[31m \x7F") << 2;
    QTest::newRow("100 kB single word") << QByteArray(100 * 1024, 'a') << 1;
    QTest::newRow("100 kB of digits") << QByteArray(100 * 1024, '7') << 1;
    QTest::newRow("thousands of words") << QByteArray("on 1 2.5 x ").repeated(5000) << 20000;
}

void TestSpellParser::survives_hostile_bytes() {
    QFETCH(QByteArray, text);
    QFETCH(int, word_count);

    const SpellParser parser(text.toStdString(), false);

    QCOMPARE(parser.get_tokens().size(), std::size_t(word_count));
    QVERIFY(!parser.matches("%b monitor %d"));
}

QTEST_APPLESS_MAIN(TestSpellParser)
#include "tst_SpellParser.moc"
