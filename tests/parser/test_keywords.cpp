/*
 * Checks which words count as keywords in which syntax, both through the scanner and through the
 * lookup functions. One test scans sample words under three syntaxes and compares the recorded
 * tokens; the others query keywordTable, findKeyword and isKeyword directly. The syntaxes are bit
 * flags, so a table entry can belong to several of them and a mask can ask about more than one at
 * once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/keywords.h"
#include "tests/parser/scan_helper.h"

using kavrel::test::RecordingBuilder;
using kavrel::test::scanText;

namespace {

// What one word scans as in a new-syntax model, an old-syntax model and a query.
struct WordCase {
    const char* word;
    // The expected texts leave out the closing EOF, which the test appends. The form T_ID:word
    // means that the word was scanned as an ordinary identifier.
    const char* inNew;
    const char* inOld;
    const char* inProperty;
};

TEST(Keywords, ScannedPerSyntax) {
    // The rows cover distinct situations: const gives a different result in each syntax, int the
    // same keyword in all three, and Const, TRUE and Int show that case matters. Pmax stays an
    // identifier everywhere although it has a table entry.
    const std::vector<WordCase> cases = {
        {"select", "T_SELECT", "T_ID:select", "T_ID:select"},
        {"deadlock", "T_ID:deadlock", "T_ID:deadlock", "T_DEADLOCK"},
        {"sup", "T_ID:sup", "T_ID:sup", "T_SUP"},
        {"Pr", "T_ID:Pr", "T_ID:Pr", "T_PROBA"},
        {"const", "T_CONST", "T_OLDCONST", "T_ID:const"},
        {"Pmax", "T_ID:Pmax", "T_ID:Pmax", "T_ID:Pmax"},
        {"Const", "T_ID:Const", "T_ID:Const", "T_ID:Const"},
        {"TRUE", "T_ID:TRUE", "T_ID:TRUE", "T_ID:TRUE"},
        {"Int", "T_ID:Int", "T_ID:Int", "T_ID:Int"},
        {"int", "T_INT", "T_INT", "T_INT"},
        {"and", "T_KW_AND", "T_KW_AND", "T_KW_AND"},
        {"xor", "T_KW_XOR", "T_ID:xor", "T_ID:xor"},
        {"X", "T_ID:X", "T_ID:X", "T_MITL_NEXT"},
        {"foreach", "T_ID:foreach", "T_ID:foreach", "T_FOREACH"},
        {"numOf", "T_ID:numOf", "T_ID:numOf", "T_NUMOF"},
        {"before_update", "T_BEFORE", "T_ID:before_update", "T_ID:before_update"},
        {"sat", "T_ID:sat", "T_ID:sat", "T_SCENARIO"},
        {"under", "T_ID:under", "T_ID:under", "T_SUBJECT"},
        {"minE", "T_ID:minE", "T_ID:minE", "T_MINEXP"},
        {"control_t", "T_ID:control_t", "T_ID:control_t", "T_CONTROL_T"},
        {"random_weibull", "T_RANDOM_WEIBULL", "T_ID:random_weibull", "T_RANDOM_WEIBULL"},
        {"IO", "T_IO", "T_ID:IO", "T_ID:IO"},
        {"switch", "T_ID:switch", "T_ID:switch", "T_ID:switch"},
        {"break", "T_ID:break", "T_ID:break", "T_ID:break"},
        {"nexttoward", "T_ID:nexttoward", "T_ID:nexttoward", "T_ID:nexttoward"},
    };
    for (const WordCase& c : cases) {
        RecordingBuilder builder;
        // The trailing EOF proves that the word made exactly one token: select in the new syntax
        // must give "T_SELECT EOF" and nothing more.
        EXPECT_EQ(scanText(c.word, SYNTAX_NEW, builder), std::string(c.inNew) + " EOF") << c.word;
        EXPECT_EQ(scanText(c.word, SYNTAX_OLD, builder), std::string(c.inOld) + " EOF") << c.word;
        EXPECT_EQ(scanText(c.word, SYNTAX_PROPERTY, builder), std::string(c.inProperty) + " EOF") << c.word;
    }
}

TEST(Keywords, TableContents) {
    // Adding or removing a keyword changes this count, so it has to be updated together with the
    // table.
    EXPECT_EQ(ZOLT::keywordTable.size(), 140u);
    const ZOLT::keyword_t* pmax = ZOLT::findKeyword("Pmax");
    ASSERT_NE(pmax, nullptr);
    EXPECT_EQ(pmax->token, uint32_t(T_PMAX));
    // The reserved-only flag explains why Pmax scans as an identifier even in a query: the entry
    // and its token exist, but the word is only kept from being used as a name.
    EXPECT_EQ(pmax->syntax, uint32_t(SYNTAX_PROPERTY | KEYWORD_RESERVED_ONLY));
    EXPECT_EQ(ZOLT::findKeyword("switch"), nullptr);
    EXPECT_EQ(ZOLT::findKeyword("location")->token, uint32_t(T_LOCATION));

    // The fifteen words whose token is not T_ followed by the word in upper case.
    const std::vector<std::pair<const char*, int>> irregular = {
        {"and", T_KW_AND},
        {"or", T_KW_OR},
        {"xor", T_KW_XOR},
        {"not", T_KW_NOT},
        {"imply", T_KW_IMPLY},
        {"before_update", T_BEFORE},
        {"after_update", T_AFTER},
        {"minE", T_MINEXP},
        {"maxE", T_MAXEXP},
        {"loadStrategy", T_LOAD_STRAT},
        {"saveStrategy", T_SAVE_STRAT},
        {"under", T_SUBJECT},
        {"sat", T_SCENARIO},
        {"Pr", T_PROBA},
        {"X", T_MITL_NEXT},
    };
    for (const auto& [word, token] : irregular) {
        // The lookup returns null for an unknown word, so this must stop the test before the next
        // line dereferences the result.
        ASSERT_NE(ZOLT::findKeyword(word), nullptr) << word;
        EXPECT_EQ(ZOLT::findKeyword(word)->token, uint32_t(token)) << word;
    }
}

// The XML reader refuses names reserved in the old syntax or in queries (mask 5).
TEST(Keywords, IsKeywordByMask) {
    // A word counts when its entry shares at least one syntax with the mask. So while is false
    // here and true for SYNTAX_NEW below, whereas foo has no entry to match.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"while", false}, {"for", false}, {"struct", false}, {"location", false}, {"deadlock", true},
        {"chan", true},   {"Pmax", true}, {"control", true}, {"int", true},       {"foo", false},
    };
    for (const auto& [word, reserved] : cases) {
        EXPECT_EQ(ZOLT::isKeyword(word, SYNTAX_OLD | SYNTAX_PROPERTY), reserved) << word;
    }
    EXPECT_TRUE(ZOLT::isKeyword("while", SYNTAX_NEW));
    // The flag is not a syntax: Pmax carries it, yet a mask of the flag alone does not match.
    EXPECT_FALSE(ZOLT::isKeyword("Pmax", KEYWORD_RESERVED_ONLY));
}

} // namespace
