// External function libraries: opening with and without the suffix, symbol lookup, and the error texts.
#include "model/library.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fs = std::filesystem;
using ZOLT::library_t;

namespace {

// The test library "libkvtest.so" that the build makes in its own directory: a library under a name that
// opens as given and with the suffix appended. Missing names are looked for in the same directory.
class LibraryTest : public ::testing::Test {
protected:
    static std::string at(const std::string& name) {
        return (fs::path(KAVREL_TEST_LIBRARY).parent_path() / name).string();
    }
    static std::string libraryPath() { return KAVREL_TEST_LIBRARY; }

    // The message of the runtime error that `load` throws for `path`.
    static std::string openFailure(const std::string& path) {
        try {
            library_t::load(path.c_str());
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        ADD_FAILURE() << path << " opened";
        return "";
    }
};

using Function = int (*)();

// "<message> 0x<lower-case hex code>", optionally followed by ": <system text>".
bool hasErrorForm(const std::string& text, const std::string& message) {
    const std::string head = message + " 0x";
    if (text.compare(0, head.size(), head) != 0) return false;
    size_t i = head.size();
    const size_t digits = i;
    while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) &&
           !std::isupper(static_cast<unsigned char>(text[i])))
        ++i;
    return i > digits && (i == text.size() || text.compare(i, 2, ": ") == 0);
}

bool isOpenError(const std::string& text) {
    return hasErrorForm(text, "Failed to open dynamic library");
}

TEST_F(LibraryTest, OpensAsGivenOrWithTheSuffixAppended) {
    for (const std::string& path : {at("libkvtest.so"), at("libkvtest"), libraryPath()}) {
        SCOPED_TRACE(path);
        auto library = library_t::load(path.c_str());
        ASSERT_NE(library, nullptr);
        auto answer = reinterpret_cast<Function>(library->lookup("kv_no_parameters"));
        EXPECT_EQ(answer(), 42);
    }
}

TEST_F(LibraryTest, FailedOpenReportsTheLastAttempt) {
    struct Case {
        std::string name;
        std::string tried;    // the file name the message must mention
        std::string notTried; // a file name the message must not mention
    };
    const Case cases[] = {
        // Already ends in the suffix: one attempt only.
        {"missing.so", "missing.so: ", "missing.so.so"},
        // The suffix test is case-sensitive, so a wrong-case suffix is tried again with the suffix.
        {"missing.SO", "missing.SO.so: ", "missing.SO: "},
        // No suffix: the second attempt's failure is the one reported.
        {"missing", "missing.so: ", "missing: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = openFailure(at(c.name));
        EXPECT_TRUE(isOpenError(message)) << message;
        EXPECT_NE(message.find(c.tried), std::string::npos) << message;
        EXPECT_EQ(message.find(c.notTried), std::string::npos) << message;
    }
}

TEST_F(LibraryTest, PathThatIsNotUtf8IsAConversionError) {
    for (const std::string& path :
         {at("bad\xff"), at("bad\xc0\xaf"), at("bad\xed\xa0\x80"), at("bad\xe2\x82")}) {
        try {
            library_t::load(path.c_str());
            ADD_FAILURE() << "opened";
        } catch (const fs::filesystem_error& e) {
            EXPECT_NE(std::string(e.what()).find("Cannot convert character sequence"), std::string::npos);
            EXPECT_EQ(e.code(), std::make_error_code(std::errc::illegal_byte_sequence));
        }
    }
    // Valid multi-byte text is a path like any other: it fails only because the file is missing.
    EXPECT_TRUE(isOpenError(openFailure(at("caf\xc3\xa9"))));
}

TEST_F(LibraryTest, MissingSymbolFailsAndTheLibraryStaysUsable) {
    auto library = library_t::load(at("libkvtest").c_str());
    try {
        library->lookup("no_such_function_here");
        ADD_FAILURE() << "found";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_TRUE(hasErrorForm(message, "Failed to find symbol")) << message;
        EXPECT_NE(message.find("no_such_function_here"), std::string::npos) << message;
    }
    auto answer = reinterpret_cast<Function>(library->lookup("kv_no_parameters"));
    EXPECT_EQ(answer(), 42);
}

} // namespace
