// The one-call loaders of models and expressions.

#include "typecheck/loading.h"

#include "parser/documentbuilder.h"
#include "parser/expressionbuilder.h"
#include "parser/parser.h"
#include "parser/xmlreader.h"
#include "typecheck/featurechecker.h"
#include "typecheck/typechecker.h"

using namespace ZOLT;

namespace {

// Both loaders call this only while the error list is empty, so the checker starts on a document
// that reading left free of recorded errors.
void typeCheck(Document& document) {
    TypeChecker checker(document, false);
    document.accept(checker);
}

// Reads with `read`, then checks a document that reading left without errors.
template <typename Read>
int loadXml(Document& document, const std::vector<std::filesystem::path>& libraryPaths, bool features,
            const Read& read) {
    int result;
    {
        // The inner braces destroy the builder before the error list is read and the checker runs,
        // so no builder is alive on the document during the check.
        DocumentBuilder builder(document, libraryPaths);
        result = read(&builder);
    }
    // Both tests are needed, because the reader can return 0 and still have recorded errors.
    if (result == 0 && document.errors.empty()) {
        typeCheck(document);
        // The error list is not tested again here, so the flags are set even when the type check
        // has just added errors.
        if (features) document.setFeatureFlags(FeatureChecker(document).getSupportedMethods());
    }
    // This is the reader's result alone. Type errors do not change it, so a caller has to look at
    // document.errors as well.
    return result;
}

template <typename Read> bool loadText(Document& document, const Read& read) {
    {
        DocumentBuilder builder(document, {});
        read(&builder);
    }
    // The reader's return value plays no part. The error list decides whether the check runs and,
    // read a second time after it, what is returned.
    if (document.errors.empty()) typeCheck(document);
    return document.errors.empty();
}

} // namespace

int loadXmlModelBuffer(const char* buffer, Document& document, bool newSyntax,
                       const std::vector<std::filesystem::path>& libraryPaths) {
    // Capturing by reference is sound because loadXml calls the lambda before it returns.
    return loadXml(document, libraryPaths, true,
                   [&](DocumentBuilder* builder) { return parseXmlModelBuffer(buffer, builder, newSyntax); });
}

int loadXmlModelFile(const char* path, Document& document, bool newSyntax,
                     const std::vector<std::filesystem::path>& libraryPaths) {
    return loadXml(document, libraryPaths, false,
                   [&](DocumentBuilder* builder) { return parseXmlModelFile(path, builder, newSyntax); });
}

int loadXmlModelFd(int fd, Document& document, bool newSyntax,
                   const std::vector<std::filesystem::path>& libraryPaths) {
    return loadXml(document, libraryPaths, false,
                   [&](DocumentBuilder* builder) { return parseXmlModelFd(fd, builder, newSyntax); });
}

bool loadTextModelFile(FILE* stream, Document& document, bool newSyntax) {
    return loadText(document,
                    [&](DocumentBuilder* builder) { return parseTextModelFile(stream, builder, newSyntax); });
}

bool loadTextModelBuffer(const char* buffer, Document& document, bool newSyntax) {
    return loadText(
        document, [&](DocumentBuilder* builder) { return parseTextModelBuffer(buffer, builder, newSyntax); });
}

expression_t parseExpression(const char* text, Document& document, bool newSyntax) {
    expression_t result;
    {
        ExpressionBuilder builder(document);
        parseText(text, &builder, newSyntax, PART_EXPRESSION, "");
        const std::vector<expression_t>& built = builder.getExpressions();
        // The copy has to be made inside the braces, since `built` and the builder end there. If
        // several expressions were built, the last one is taken.
        if (!built.empty()) result = built.back();
    }
    // Errors the document held before this call count too, and then the expression comes back
    // untyped. An expression that fails the check is still returned, so the outcome has to be read
    // from document.errors.
    if (document.errors.empty() && !result.empty()) {
        TypeChecker checker(document, false);
        checker.checkExpression(result);
    }
    return result;
}
