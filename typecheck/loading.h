#ifndef KAVREL_TYPECHECK_LOADING_H
#define KAVREL_TYPECHECK_LOADING_H

// One-call loading of a model or an expression into a document: read, then type-check when reading left
// no error. Errors and warnings end up in the document; callers hand over a new, empty document.

#include "model/document.h"

#include <cstdio>
#include <filesystem>
#include <vector>

// The XML loaders return the reader's result: 0 when the document was read to its end (even with errors
// recorded), -1 when libxml2 could not open the input (the document is then untouched). The reader's
// structural failures propagate unchanged. Only the buffer loader, the engine's road, also records the
// analysis methods the model allows.
int loadXmlModelBuffer(const char* buffer, ZOLT::Document& document, bool newSyntax,
                       const std::vector<std::filesystem::path>& libraryPaths);
int loadXmlModelFile(const char* path, ZOLT::Document& document, bool newSyntax,
                     const std::vector<std::filesystem::path>& libraryPaths);
int loadXmlModelFd(int fd, ZOLT::Document& document, bool newSyntax,
                   const std::vector<std::filesystem::path>& libraryPaths);

// Textual models: true when the document holds no error at the end, type errors included.
bool loadTextModelFile(FILE* stream, ZOLT::Document& document, bool newSyntax);
bool loadTextModelBuffer(const char* buffer, ZOLT::Document& document, bool newSyntax);

// One expression over the names the document declares; empty when nothing was built. Typed only when
// the document holds no error.
ZOLT::expression_t parseExpression(const char* text, ZOLT::Document& document, bool newSyntax);

#endif
