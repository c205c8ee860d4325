/*
 * Checks that import declarations open a dynamic library, bind external functions to its symbols
 * and report what fails. An Imported object wraps the test's declarations in a minimal model,
 * parses it and keeps the document, so a test can then read its errors, functions and bound
 * addresses. Two tests work without it: one calls the builder operations directly, the other
 * expects the parse to throw. Some bound addresses are also called, so the test library must
 * really be loadable from libraryDirectory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/document.h"
#include "model/statement.h"
#include "parser/documentbuilder.h"
#include "parser/parser.h"
#include "tests/parser/messages.h"

using namespace ZOLT;

namespace {

// The test library lies in a directory of its own, so only the engine's list finds it by name.
const std::filesystem::path libraryDirectory = KAVREL_TEST_LIBRARY_DIR;
const std::string libraryFile = "libkavrel_external_functions.so";

// The builder is constructed on document, so document has to stay declared before it: members are
// initialised in declaration order, not in the order of the initialiser list.
struct Imported {
    Document document;
    DocumentBuilder builder;
    int result;

    // The process, its instance and the system line are appended after the declarations, so a test
    // supplies only its import text and the parser still gets a complete model.
    Imported(const std::string& declarations, std::vector<std::filesystem::path> paths = {libraryDirectory})
        : builder(document, std::move(paths)) {
        std::string text = declarations + "\nprocess T() { state a; init a; }\nP = T();\nsystem P;\n";
        result = parseText(text.c_str(), &builder, true, PART_MODEL, "");
    }
    std::vector<std::string> errors() const { return messagesOf(document.errors); }
    // With several functions of one name the first in the list wins. The pointer refers into the
    // document's own list, so it must not outlive this object.
    const function_t* function(const std::string& name) const {
        for (const function_t& f : document.globals.functions)
            if (f.uid.getName() == name) return &f;
        return nullptr;
    }
    // The bound address, or null when the function has no external body.
    void* entry(const std::string& name) const {
        const function_t* f = function(name);
        if (f == nullptr) return nullptr;
        // The cast gives null both for a body of another kind and for no body at all. A null from
        // entry() can also mean a declared function that was never bound, so tests that need the
        // difference check function() first.
        auto* body = dynamic_cast<const ExternalBlockStatement*>(f->body.get());
        return body == nullptr ? nullptr : body->entry;
    }
};

bool startsWith(const std::string& text, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the very start, so the rest of the
    // text is not scanned.
    return text.rfind(prefix, 0) == 0;
}

TEST(Imports, FunctionsAreBoundToTheLibrarySymbols) {
    Imported m("import \"" + libraryFile +
               "\" { int twice(int x); g = double half(double y); void touch(); };");
    EXPECT_EQ(m.result, 0);
    EXPECT_EQ(m.errors(), std::vector<std::string>{});
    ASSERT_NE(m.entry("twice"), nullptr);
    // The address is untyped, so the cast must repeat the signature of the library function
    // exactly. Doubling 21 gives 42, which shows that the right symbol was bound.
    EXPECT_EQ(reinterpret_cast<int (*)(int)>(m.entry("twice"))(21), 42);
    // g is declared, bound to half; half itself is not declared.
    ASSERT_NE(m.entry("g"), nullptr);
    EXPECT_EQ(reinterpret_cast<double (*)(double)>(m.entry("g"))(3.0), 1.5);
    EXPECT_EQ(m.function("half"), nullptr);
    const function_t* twice = m.function("twice");
    type_t type = twice->uid.getType();
    EXPECT_TRUE(type.is(EXTERNAL_FUNCTION));
    // Element 0 is the return type and the parameters follow, so int twice(int x) has size 2 and
    // the label x sits at index 1.
    ASSERT_EQ(type.size(), 2u);
    EXPECT_TRUE(type[0].is(INT));
    EXPECT_EQ(type.getLabel(1), "x");
    // The parameters live in the body's frame; void and non-void bodies both close without a report.
    EXPECT_EQ(twice->body->frame.getSize(), 1u);
    EXPECT_TRUE(twice->body->returns());
    EXPECT_FALSE(m.function("touch")->body->returns());
}

TEST(Imports, SystemLibraryByName) {
    // The engine gets no directories here, so the bare name must be resolved by the platform's own
    // library search.
    Imported m("import \"libm.so.6\" { double j0(double x); };", {});
    EXPECT_EQ(m.errors(), std::vector<std::string>{});
    EXPECT_NE(m.entry("j0"), nullptr);
}

TEST(Imports, SearchOrderAndItsErrors) {
    // By absolute path the first attempt opens it; by name only the engine's directory, the third entry.
    Imported absolute("import \"" + (libraryDirectory / libraryFile).string() + "\" { int twice(int x); };",
                      {});
    EXPECT_EQ(absolute.errors(), std::vector<std::string>{});
    EXPECT_NE(absolute.entry("twice"), nullptr);
    Imported searched("import \"" + libraryFile + "\" { int twice(int x); };",
                      {"/nonexistent-kavrel-dir", libraryDirectory});
    // Attempts that fail before a successful one leave no trace: the nonexistent directory is
    // tried ahead of the real one, yet no error remains.
    EXPECT_EQ(searched.errors(), std::vector<std::string>{});
    EXPECT_NE(searched.entry("twice"), nullptr);

    // Nowhere: one error per entry (as written, current directory, the two given), then no library.
    Imported nowhere("import \"libkavrel-nowhere\" { int twice(int x); };",
                     {"/nonexistent-kavrel-dir", "/also-nonexistent"});
    std::vector<std::string> errors = nowhere.errors();
    ASSERT_EQ(errors.size(), 5u);
    // Only the fixed start of each message is compared. The paths checked in errors[2] and
    // errors[3] then show that the given directories are tried in the order of the list.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(startsWith(errors[i], "Failed to open dynamic library 0x")) << errors[i];
    EXPECT_NE(errors[2].find("/nonexistent-kavrel-dir/libkavrel-nowhere"), std::string::npos) << errors[2];
    EXPECT_NE(errors[3].find("/also-nonexistent/libkavrel-nowhere"), std::string::npos) << errors[3];
    EXPECT_EQ(errors[4], "$No_library_loaded");
    // A failed load does not drop the declaration. The function exists with a null entry, and this
    // check tells it apart from an undeclared name, for which entry() is null as well.
    ASSERT_NE(nowhere.function("twice"), nullptr);
    EXPECT_EQ(nowhere.entry("twice"), nullptr);
}

TEST(Imports, FailedImportsFallBackToTheLastLibraryOpened) {
    Imported m("import \"" + libraryFile +
               "\" { int twice(int x); };\nimport \"libkavrel-nowhere\" { t2 = int twice(int x); };");
    std::vector<std::string> errors = m.errors();
    // There is no fourth error about a missing library, because the one opened by the first import
    // is still current and t2 is bound to its symbol. The new name t2 avoids a duplicate
    // definition of twice.
    ASSERT_EQ(errors.size(), 3u); // as written, current directory, the given one
    for (const std::string& error : errors) EXPECT_TRUE(startsWith(error, "Failed to open")) << error;
    EXPECT_NE(m.entry("t2"), nullptr);
}

TEST(Imports, EmptyLibraryName) {
    // The scanner refuses an empty string literal, so only a direct call passes an empty name.
    Document document;
    DocumentBuilder builder(document, {libraryDirectory});
    // Without parseText the test enters a position itself before the calls that report errors.
    builder.addPosition(0, 0, 1, "");
    // The name arrives with its quotation marks, as written in the source text, so an empty name
    // is a string of two quote characters.
    builder.dynamicLoad("\"\"");
    // The return type has to be given before declExternalFunc, which takes the symbol first and
    // the declared name second.
    builder.typeInt(PREFIX_NONE);
    builder.declExternalFunc("twice", "first");
    builder.dynamicLoad(("\"" + libraryFile + "\"").c_str());
    // This load is refused like the first, but the library opened just before stays current. So
    // "second" is bound, and the no-library error appears once, for "first" alone.
    builder.dynamicLoad("\"\"");
    builder.typeInt(PREFIX_NONE);
    builder.declExternalFunc("twice", "second");
    std::vector<std::string> errors;
    // The qualification is needed because the GNU C library can declare a global error_t, which
    // would be ambiguous with the one brought in by the using directive.
    for (const ZOLT::error_t& e : document.errors) errors.push_back(e.message);
    EXPECT_EQ(errors, (std::vector<std::string>{"Cannot_load_empty_library_path", "$No_library_loaded",
                                                "Cannot_load_empty_library_path"}));
    ASSERT_EQ(document.globals.functions.size(), 2u);
    auto entry = [](const function_t& f) {
        return static_cast<const ExternalBlockStatement*>(f.body.get())->entry;
    };
    EXPECT_EQ(entry(document.globals.functions.front()), nullptr);
    EXPECT_NE(entry(document.globals.functions.back()), nullptr);
}

TEST(Imports, MissingSymbolsAndDuplicates) {
    Imported m("import \"" + libraryFile +
               "\" { int nosuch(int x); g = int twice(int x); g = int twice(int y); };");
    std::vector<std::string> errors = m.errors();
    // One error is for the symbol that cannot be found, the other for the second g. The earlier g
    // keeps its binding, and neither error makes the parse result nonzero.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(startsWith(errors[0], "Failed to find symbol 0x")) << errors[0];
    EXPECT_EQ(errors[1], "$Duplicate_definition_of g");
    ASSERT_NE(m.function("nosuch"), nullptr);
    EXPECT_EQ(m.entry("nosuch"), nullptr);
    EXPECT_NE(m.entry("g"), nullptr);
    // Every scope of the external declarations was closed again.
    EXPECT_EQ(m.result, 0);
    // Both x and y were parameter names above. If a scope had stayed open, one of them would
    // resolve; closed, each adds an error, so the 2 from before become 4.
    parseText("x + y", &m.builder, true, PART_EXPRESSION, "");
    EXPECT_EQ(m.errors().size(), 4u);
}

TEST(Imports, NameThatIsNoPathEndsTheParse) {
    Document document;
    DocumentBuilder builder(document, {});
    // The byte 0xff never occurs in valid UTF-8, so the name cannot be converted to a path. The
    // exception leaves parseText, so a caller cannot count on finding every failure in
    // document.errors.
    EXPECT_THROW(parseText("import \"lib\xff.so\" { int f(int x); };", &builder, true, PART_DECLARATIONS, ""),
                 std::filesystem::filesystem_error);
}

} // namespace
