#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "parser/documentbuilder.h"
#include "parser/expressionbuilder.h"
#include "tests/parser/global_builder.h"
#include "tests/parser/xml_recording_builder.h"

using kavrel::test::XmlRecordingBuilder;

namespace {

// Every builder operation that the grammar reaches sometimes throws a type error, so that the recovery
// paths after a failed operation run too.
struct FlakyBuilder : XmlRecordingBuilder {
    std::mt19937* random = nullptr;
    void maybeFail() {
        if ((*random)() % 7 == 0) throw ZOLT::TypeException("$Type_error");
    }
    void exprId(const char* name) override {
        XmlRecordingBuilder::exprId(name);
        maybeFail();
    }
    void exprBinary(ZOLT::kind_t op) override {
        XmlRecordingBuilder::exprBinary(op);
        maybeFail();
    }
    void exprCallEnd(int32_t n) override {
        XmlRecordingBuilder::exprCallEnd(n);
        maybeFail();
    }
};

const std::vector<std::string> seeds = {
    "1 + 2 * 3 ** 2 ** 2",
    "a[i] = f(x, y) ? b.c : -2147483648",
    "(a U[0,5] b) && (<>[1,2] c)",
    "sum (p : P) p.x + spawn Q(1)",
    "forall (i : P) (a[i]) imply x' >= 3",
    "\"str\" /* EXPECT:ok */ + 0x",
    "x <? y >? z << 2 | 3 ^ 4 & 5",
    "++a[--i]++",
    "exists (q : Q) (q.location)",
    "a, b, c = d",
    "f(a[*], (+), g(1 +))",
    "abs(fma(a, b, c)) + atan2(1.5e3, 2)",
};

// Whole models for the document builder: templates, edges, instances and the system line.
const std::vector<std::string> modelSeeds = {
    "int a; chan c; process T(int p) { int w; state s { a <= 2; 1 : 2 }, t; branchpoint b; commit t; "
    "init s; trans s -> b { select i : int[0,2]; guard a > i; sync c!; assign a = p; }, -> t { }, "
    "b -> s { probability 2; }; } P = T(1); system P, T < P;",
    "process T() { state s; init s; trans s -u-> s { sync c?; }; } chan priority c < default; system T;",
    "dynamic D(int a); process D(int a) { state s; init s; } P(const int i) = T(i); system P;",
};

std::string mutate(const std::string& text, std::mt19937& random) {
    static const std::string pieces[] = {
        "(",  ")",  "[", "]",        ",",     "?",          ":",    "'",          ".",    "A",
        "E",  "U",  "R", "-",        "++",    "2147483648", "/*",   "*/",         "\"",   "\n",
        "\r", "\\", "{", "location", "imply", "sum",        "(<>[", "9999999999", "\xff", ";"};
    std::string s = text;
    int edits = 1 + random() % 4;
    for (int i = 0; i < edits; ++i) {
        size_t at = s.empty() ? 0 : random() % (s.size() + 1);
        switch (random() % 3) {
        case 0:
            s.insert(at, pieces[random() % std::size(pieces)]);
            break;
        case 1:
            if (!s.empty() && at < s.size()) s.erase(at, 1 + random() % 3);
            break;
        default:
            s.insert(at, 1, char(1 + random() % 255));
            break;
        }
    }
    return s;
}

// Random bytes and mutated expressions through every syntax part and syntax: no crash, no leak, and
// every entry point answers 0 or -1.
TEST(Fuzz, NoInputBreaksTheParser) {
    std::mt19937 random(20261214);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        if (round % 3 == 0) {
            size_t length = random() % 64;
            for (size_t i = 0; i < length; ++i) text += char(1 + random() % 255);
        } else {
            text = mutate(seeds[random() % seeds.size()], random);
        }
        FlakyBuilder builder;
        builder.random = &random;
        int part = random() % 22;
        bool newSyntax = random() % 2 == 0;
        int result = part == 21 ? parsePropertyBuffer(text.c_str(), &builder, "")
                                : parseText(text.c_str(), &builder, newSyntax, syntax_part_t(part), "");
        ASSERT_TRUE(result == 0 || result == -1) << text;
    }
}

// The same inputs into the expression builder over a document: its stacks and scopes must survive every
// recovery path. Operations of later layers are missing and end a parse with NotSupportedException.
TEST(Fuzz, ExpressionBuilderSurvivesEveryInput) {
    std::mt19937 random(1214);
    for (int round = 0; round < 2000; ++round) {
        std::string text = mutate(seeds[random() % seeds.size()], random);
        ZOLT::Document document;
        document.globals.addVariable(ZOLT::type_t::createPrimitive(ZOLT::INT), "a", {}, {});
        ZOLT::ExpressionBuilder builder(document);
        int part = random() % 21;
        try {
            int result = parseText(text.c_str(), &builder, random() % 2 == 0, syntax_part_t(part), "");
            ASSERT_TRUE(result == 0 || result == -1) << text;
        } catch (const ZOLT::NotSupportedException&) {
        }
    }
}

// The document builder through every recovery path of templates, edges, instances and the system line.
TEST(Fuzz, DocumentBuilderSurvivesEveryInput) {
    std::mt19937 random(20261216);
    for (int round = 0; round < 1500; ++round) {
        std::string text = mutate(modelSeeds[random() % modelSeeds.size()], random);
        ZOLT::Document document;
        ZOLT::DocumentBuilder builder(document, {});
        int part = random() % 3 == 0 ? int(random() % 21) : int(PART_MODEL);
        try {
            int result = parseText(text.c_str(), &builder, random() % 4 != 0, syntax_part_t(part), "");
            ASSERT_TRUE(result == 0 || result == -1) << text;
        } catch (const ZOLT::NotSupportedException&) {
        }
    }
}

// The statement builder through every recovery path of declarations and function bodies.
TEST(Fuzz, StatementBuilderSurvivesEveryInput) {
    std::mt19937 random(20261215);
    for (int round = 0; round < 2000; ++round) {
        std::string text = mutate(seeds[seeds.size() - 1 - random() % 4], random);
        ZOLT::Document document;
        kavrel::test::GlobalBuilder builder(document);
        int part = random() % 2 == 0 ? PART_DECLARATIONS : PART_LOCAL_DECLARATIONS;
        try {
            int result = parseText(text.c_str(), &builder, true, syntax_part_t(part), "");
            ASSERT_TRUE(result == 0 || result == -1) << text;
        } catch (const ZOLT::NotSupportedException&) {
        }
    }
}

} // namespace
