#ifndef KAVREL_PARSER_XMLREADER_H
#define KAVREL_PARSER_XMLREADER_H

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "parser/token.h"
#include "parser/xmlnodes.h"
#include "parser/xmltags.h"

namespace ZOLT {

class ParserBuilder;

// A document whose structure the reader cannot follow: an end tag that closes no open element, a
// reference to an id that was never entered, a chart element without its place.
class XMLDocError : public std::logic_error {
public:
    explicit XMLDocError(const std::string& message) : std::logic_error(message) {}
};

// The input ended (or libxml2 gave up) while the reader still expected something. A logic error like
// the others: a truncated model from a client must be answered, not end the engine.
class XMLReaderError : public std::logic_error {
public:
    explicit XMLReaderError(const std::string& message) : std::logic_error(message) {}
};

// A path was built through an element that has no XPath step.
class xpath_corrupt_error : public std::logic_error {
public:
    explicit xpath_corrupt_error(const std::string& message) : std::logic_error(message) {}
};

// The failures of a name text; the reader reports them and goes on with the empty name.
class id_expected_error : public std::logic_error {
public:
    explicit id_expected_error(const std::string& message) : std::logic_error(message) {}
};

class invalid_id_error : public std::logic_error {
public:
    explicit invalid_id_error(const std::string& message) : std::logic_error(message) {}
};

// Reads one XML model document front to back, node by node, and turns it into builder
// calls; the texts of declarations, labels and the system line go to parseText with the XPath of their
// element. Searches are not bounded by the parent element: a search stops at the next listed element,
// whatever it is, so the format is read by order, not by parentage.
class XMLReader {
public:
    XMLReader(std::unique_ptr<XmlNodeStream> nodes, ParserBuilder* builder, bool newSyntax);
    ~XMLReader();
    XMLReader(const XMLReader&) = delete;
    XMLReader& operator=(const XMLReader&) = delete;

    // Stepping and searching.
    void next();
    tag_t currentTag() const;
    bool findElement(tag_t tag);
    bool findNonEmptyElement(tag_t tag);
    void skipToEnd(tag_t tag);
    bool atEndOf(tag_t tag);

    // Paths and positions.
    std::string getPath(tag_t stopTag) const;
    void registerPosition(const std::string& path, uint32_t width);

    // Texts, names, numbers and references.
    void readElementText(syntax_part_t part);
    std::string readIdentifier(bool allowAny);
    int32_t readInteger();
    std::string lookupId(const std::optional<std::string>& id) const;
    std::string readReference(const char* attribute);
    void enterId(const std::string& id, const std::string& name);
    std::string readElementName(bool required);

    // The document and its templates.
    void readDocument();
    bool readTemplate();
    bool readLocation();
    int readLocationLabel();
    bool readBranchpoint();
    bool readInit();
    bool readTransition();
    std::string readSource();
    std::string readTarget();
    bool readLabel(bool required, const std::string& expectedKind);
    bool readLsc();
    std::string readChartText(tag_t tag);
    int32_t readLscLocation();
    bool readInstance();
    bool readPrechart();
    bool readMessage();
    bool readCondition();
    bool readUpdate();
    std::vector<std::string> readAnchors();
    std::string readAnchor();
    bool readTemperature();
    void readSystem();
    bool readQueries();
    void readModelOptions();
    bool readQuery();
    bool readFormula();
    bool readComment();
    bool readQueryOption();
    bool readExpectation();
    bool skipResult();
    bool atQueryEndOf(tag_t tag);

    // The current node.
    int nodeType() const;
    bool isEmptyElement() const;
    std::optional<std::string> attribute(const char* name) const;
    const char* value() const; // text of the current node, null when it has none

private:
    bool isTextNode() const;
    bool isWhitespaceNode() const;
    bool isEndOf(tag_t tag) const;
    bool find(tag_t tag, bool nonEmpty);

    std::unique_ptr<XmlNodeStream> nodes;
    ParserBuilder* builder;
    bool newSyntax;
    std::map<std::string, std::string> referenceMap; // id to name, over the whole document
    // Per depth: the element last started there and how many elements of each tag started there so far,
    // so that a path costs its depth and not the number of siblings before it.
    struct PathLevel {
        tag_t last = TAG_UNLISTED;
        bool started = false;
        std::array<uint32_t, TAG_UNLISTED + 1> counts{};
    };
    std::vector<PathLevel> pathStack;
    bool isNta = true; // root is "nta" rather than "project"
    // The chart being read: its type and mode texts, and the place of its prechart line (-1 without one).
    std::string chartType;
    std::string chartMode;
    int32_t prechartLine = -1;
};

} // namespace ZOLT

// The entry points: -1 when libxml2 cannot open the input (the builder is then not called), 0 when the
// document was read to its end. Errors go to the builder; XMLDocError, XMLReaderError,
// xpath_corrupt_error and a TypeException for a missing root end the reading and propagate.
int parseXmlModelFd(int fd, ZOLT::ParserBuilder* builder, bool newSyntax);
int parseXmlModelFile(const char* path, ZOLT::ParserBuilder* builder, bool newSyntax);
int parseXmlModelBuffer(const char* text, ZOLT::ParserBuilder* builder, bool newSyntax);

#endif
