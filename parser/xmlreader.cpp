/*
 * Turns an XML model document into builder calls, walking an XmlNodeStream forward once and
 * handing the texts inside elements to parseText. The entry functions at the end open the stream,
 * step to its first node and run readDocument, which reads declarations, templates, charts,
 * instantiation, system and queries in that order. The read methods rely on find, which steps over
 * uninteresting nodes but stays on the first other known element, so a missing optional element
 * leaves the stream where the next method looks. next keeps pathStack in step with the stream, and
 * getPath turns it into the path that positions and errors refer to. Names of locations,
 * branchpoints and instances go into referenceMap before edges, messages and anchors look them up.
 */
#include "parser/xmlreader.h"

#include <cctype>
#include <cstring>
#include <limits>

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include "parser/builder.h"
#include "parser/keywords.h"
#include "parser/parser.h"
#include "parser/scanner.h"

namespace ZOLT {

namespace {

// libxml2 node types the reader tells apart.
enum : int {
    NODE_ELEMENT = XML_READER_TYPE_ELEMENT,
    NODE_TEXT = XML_READER_TYPE_TEXT,
    NODE_WHITESPACE = XML_READER_TYPE_WHITESPACE,
    NODE_SIGNIFICANT_WHITESPACE = XML_READER_TYPE_SIGNIFICANT_WHITESPACE,
    NODE_END_ELEMENT = XML_READER_TYPE_END_ELEMENT,
    NODE_COMMENT = XML_READER_TYPE_COMMENT,
    NODE_PROCESSING_INSTRUCTION = XML_READER_TYPE_PROCESSING_INSTRUCTION,
};

// Never NOENT or DTDLOAD: the text comes from a client and must not pull in entities or DTDs.
constexpr int FILE_OPTIONS = XML_PARSE_RECOVER | XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA | XML_PARSE_HUGE;
constexpr int MEMORY_OPTIONS = XML_PARSE_RECOVER | XML_PARSE_NOCDATA | XML_PARSE_HUGE;
// The two sets differ by XML_PARSE_NOBLANKS alone, which is the 256 between the two numbers. A
// buffer therefore keeps blank nodes that a file may lose, and the methods below have to cope with
// both.
static_assert(FILE_OPTIONS == 540929 && MEMORY_OPTIONS == 540673);

// A fixed set of characters, so that the result does not depend on the locale as std::isspace
// does.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool equalsIgnoringCase(const std::string& text, const char* word) {
    size_t i = 0;
    for (; i < text.size() && word[i] != '\0'; ++i) {
        // The casts matter: std::tolower is undefined for a negative char, which a byte above 127
        // can be.
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    }
    // Both texts must end together, otherwise "exist" would match "existential".
    return i == text.size() && word[i] == '\0';
}

// True for an empty text too, so callers use it to test for a missing as well as a blank id or
// name.
bool isBlank(const std::string& text) {
    for (char c : text)
        if (!isSpace(c)) return false;
    return true;
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The identifier of a name text, without the whitespace around it.
std::string parseIdentifier(const std::string& text) {
    size_t i = 0, n = text.size();
    while (i < n && isSpace(text[i])) ++i;
    // A text that is empty or all whitespace ends here as well, as does "1a", whose first
    // character is a digit.
    if (i == n || !(isLetter(text[i]) || text[i] == '_')) throw id_expected_error("Identifier expected");
    size_t begin = i;
    while (i < n &&
           (isLetter(text[i]) || isDigit(text[i]) || text[i] == '_' || text[i] == '#' || text[i] == '$'))
        ++i;
    size_t end = i;
    while (i < n && isSpace(text[i])) ++i;
    // Only whitespace may follow the identifier: " P1 " gives "P1", while in "a b" the scan stops
    // at the b and the text is refused.
    if (i != n) throw invalid_id_error("Invalid identifier");
    return text.substr(begin, end - begin);
}

struct label_kind_t {
    const char* kind;
    syntax_part_t part;
};

// Maps the kind attribute of a label to the grammar its text must match. readLabel uses it for
// edges and charts; labels of locations are told apart in readLocationLabel instead.
const label_kind_t labelKinds[] = {
    {"invariant", PART_INVARIANT},  {"select", PART_SELECT},     {"guard", PART_GUARD},
    {"synchronisation", PART_SYNC}, {"assignment", PART_ASSIGN}, {"probability", PART_PROBABILITY},
    {"message", PART_MESSAGE},      {"update", PART_UPDATE},     {"condition", PART_CONDITION},
};

// The comparison is exact, including case. Null means an unknown kind, whose text readLabel passes
// over without parsing.
const label_kind_t* findLabelKind(const std::string& kind) {
    for (const label_kind_t& k : labelKinds)
        if (kind == k.kind) return &k;
    return nullptr;
}

} // namespace

// pathStack starts with one level, the one that holds the root element, because next writes to the
// top level as soon as it meets an element.
XMLReader::XMLReader(std::unique_ptr<XmlNodeStream> nodes, ParserBuilder* builder, bool newSyntax)
    : nodes(std::move(nodes)), builder(builder), newSyntax(newSyntax), pathStack(1) {}

XMLReader::~XMLReader() = default;

int XMLReader::nodeType() const {
    return nodes->nodeType();
}

bool XMLReader::isEmptyElement() const {
    return nodes->isEmptyElement();
}

std::optional<std::string> XMLReader::attribute(const char* name) const {
    return nodes->attribute(name);
}

const char* XMLReader::value() const {
    return nodes->value();
}

bool XMLReader::isTextNode() const {
    return nodeType() == NODE_TEXT;
}

bool XMLReader::isWhitespaceNode() const {
    int type = nodeType();
    return type == NODE_WHITESPACE || type == NODE_SIGNIFICANT_WHITESPACE;
}

bool XMLReader::isEndOf(tag_t tag) const {
    return nodeType() == NODE_END_ELEMENT && currentTag() == tag;
}

// A node without a name counts as unlisted, which the searches step over.
tag_t XMLReader::currentTag() const {
    const char* name = nodes->localName();
    return name == nullptr ? TAG_UNLISTED : findTag(name);
}

// Steps to the next node and keeps pathStack in line with it. Entering an element records it in
// the current level and pushes a level for its children; leaving it pops that level. For
// "<nta><system/>" the depth goes 1, 2 at nta, 3 at system, and back to 2 on the step away from
// system. Running out of nodes throws, which is what ends the loops that call this without a test
// of their own.
void XMLReader::next() {
    int type = nodeType();
    // This must happen before the read below, while the element being left is still the current
    // node. An empty element has no end tag, so the step away from its start counts as leaving it.
    if (type == NODE_END_ELEMENT || (type == NODE_ELEMENT && isEmptyElement())) {
        // Leaving an element: its children's level goes, and the level above must end with it.
        if (pathStack.size() < 2) throw XMLDocError("Invalid nesting");
        pathStack.pop_back();
        const PathLevel& level = pathStack.back();
        if (!level.started || level.last != currentTag()) throw XMLDocError("Invalid nesting");
    }
    if (!nodes->read()) throw XMLReaderError("Unexpected end");
    if (nodeType() == NODE_ELEMENT) {
        PathLevel& level = pathStack.back();
        const tag_t tag = currentTag();
        level.last = tag;
        level.started = true;
        // Counts elements of the same tag under one parent. Since each element opens a new level,
        // the numbering of its children starts afresh.
        ++level.counts[static_cast<size_t>(tag)];
        pathStack.emplace_back();
    }
}

// Looks for the tag from the current node onwards, the current node included. Text, end tags and
// unlisted elements are stepped over, and so are empty elements of the tag itself if nonEmpty is
// set. Any other listed element stops the search and stays current, so that a later search can
// find it. On success the stream stands on the start tag, and a caller in a loop must move on or
// it finds the same element again.
bool XMLReader::find(tag_t tag, bool nonEmpty) {
    for (;;) {
        if (nodeType() == NODE_ELEMENT) {
            tag_t current = currentTag();
            if (current == tag) {
                if (!nonEmpty || !isEmptyElement()) return true;
            } else if (current != TAG_UNLISTED) {
                return false;
            }
        }
        next();
    }
}

bool XMLReader::findElement(tag_t tag) {
    return find(tag, false);
}

bool XMLReader::findNonEmptyElement(tag_t tag) {
    return find(tag, true);
}

// Stops on the end tag, not after it, so callers follow with next. An empty current element
// returns at once whatever its tag is, and the same next then leaves it.
void XMLReader::skipToEnd(tag_t tag) {
    if (nodeType() == NODE_ELEMENT && isEmptyElement()) return;
    while (!isEndOf(tag)) next();
}

bool XMLReader::atEndOf(tag_t tag) {
    while (isWhitespaceNode()) next();
    return isEndOf(tag);
}

// Joins one step for each level in which an element was met, from the root down, ending early
// after stopTag. Callers that want the full path pass TAG_UNLISTED.
std::string XMLReader::getPath(tag_t stopTag) const {
    std::string path;
    for (const PathLevel& level : pathStack) {
        // The level just opened for children has no element yet, so the path ends at their parent.
        if (!level.started) break;
        const tag_t tag = level.last;
        const char* step = tagStep(tag);
        if (step == nullptr) throw xpath_corrupt_error("XPath is corrupted");
        path += step;
        // A step text that ends in an open bracket takes the element's number among its siblings:
        // with a count of 3, "template[" becomes "template[3]".
        if (path.back() == '[') path += std::to_string(level.counts[static_cast<size_t>(tag)]) + "]";
        if (tag == stopTag) break;
    }
    return path;
}

// Gives a piece of the document its own range in the global position space and makes it the
// builder's current position, so that what is reported next points to this path. With the position
// at 10 and a width of 4, the line record is added at 11, the range is 11 to 15, and the counter
// ends at 15. The first step by one keeps the range apart from the one before.
void XMLReader::registerPosition(const std::string& path, uint32_t width) {
    lexerPosition.line = 1;
    lexerPosition.offset = 0;
    scannerState.path = path;
    lexerPosition.position += 1;
    builder->addPosition(lexerPosition.position, lexerPosition.offset, lexerPosition.line, path);
    builder->setPosition(lexerPosition.position, lexerPosition.position + width);
    lexerPosition.offset += width;
    lexerPosition.position += width;
}

// Expects the stream on the node after the start tag. If that is not text, as in an element with
// only child elements, nothing is parsed.
void XMLReader::readElementText(syntax_part_t part) {
    if (!isTextNode()) return;
    parseText(value(), builder, newSyntax, part, getPath(TAG_UNLISTED).c_str());
}

// Returns the name in the current text node, or an empty string if there is none or it was
// refused; a refusal is reported here. With allowAny the text is returned as written, surrounding
// whitespace included, but a keyword is still refused.
std::string XMLReader::readIdentifier(bool allowAny) {
    if (!isTextNode()) return "";
    std::string text = value();
    // Registered before the checks, so that their errors point to the text itself.
    registerPosition(getPath(TAG_UNLISTED), text.size());
    std::string result = text;
    if (!allowAny) {
        try {
            result = parseIdentifier(text);
        } catch (const id_expected_error& e) {
            builder->handleError(TypeException(e.what()));
            return "";
        } catch (const invalid_id_error& e) {
            builder->handleError(TypeException(e.what()));
            return "";
        }
    }
    if (isKeyword(result, SYNTAX_OLD | SYNTAX_PROPERTY)) {
        builder->handleError(TypeException("$Keywords_are_not_allowed_here"));
        return "";
    }
    return result;
}

// Steps from an element to its text and reads the number at its start. Characters after the digits
// are ignored, so "12abc" gives 12, but leading whitespace means no value. The result -1 stands
// for no value, so a written "-1" cannot be told from it.
int32_t XMLReader::readInteger() {
    next();
    if (!isTextNode()) return -1;
    const char* text = value();
    registerPosition(getPath(TAG_UNLISTED), std::strlen(text));
    // A text that does not start with a number in range has no value: the caller then reports the
    // element's place as missing, which ends the reading at this text's range.
    bool negative = *text == '-';
    if (negative) ++text;
    if (!isDigit(*text)) return -1;
    uint64_t magnitude = 0;
    for (; isDigit(*text); ++text) {
        magnitude = magnitude * 10 + uint64_t(*text - '0');
        // Checked after each digit, so the product above stays far below the 64-bit limit however
        // long the text is.
        if (magnitude > std::numeric_limits<uint32_t>::max()) return -1;
    }
    int64_t number = negative ? -int64_t(magnitude) : int64_t(magnitude);
    // The loop admits magnitudes up to 4294967295, so the signed range needs its own test:
    // 2147483648 is refused, but with a minus sign it is accepted.
    if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
        return -1;
    return int32_t(number);
}

// An absent attribute and an unknown id are treated alike: both throw XMLDocError.
std::string XMLReader::lookupId(const std::optional<std::string>& id) const {
    if (!id) throw XMLDocError("Missing reference");
    auto it = referenceMap.find(*id);
    if (it == referenceMap.end()) throw XMLDocError("Missing reference");
    return it->second;
}

// The attribute is read before the step, because afterwards the element is no longer the current
// node.
std::string XMLReader::readReference(const char* name) {
    std::string result = lookupId(attribute(name));
    next();
    return result;
}

// Ids share one map that is not cleared between templates. A repeated id draws a warning and the
// later name replaces the earlier one, so references read from then on get the new name.
void XMLReader::enterId(const std::string& id, const std::string& name) {
    auto [it, added] = referenceMap.emplace(id, name);
    if (!added) {
        it->second = name;
        builder->handleWarning(TypeException("$Non-unique_id_attribute_value: " + id));
    }
}

// The flag has two effects: a required name may be any text except a keyword and is reported if
// missing, while an optional one must be an identifier and may be absent. Instances use the first
// form, templates, locations and charts the second.
std::string XMLReader::readElementName(bool required) {
    std::string name;
    if (findNonEmptyElement(TAG_NAME)) {
        next();
        name = readIdentifier(required);
    }
    if (required && name.empty()) builder->handleError(TypeException("$Instance_name_is_required"));
    return name;
}

// Reads the whole document in the fixed order of its sections. The search for nta stays on a
// project element if that comes first, so the second test sees the same node.
void XMLReader::readDocument() {
    if (findNonEmptyElement(TAG_NTA)) {
        isNta = true;
    } else if (findNonEmptyElement(TAG_PROJECT)) {
        isNta = false;
    } else {
        throw TypeException("$Missing_nta_or_project_tag");
    }
    // The built-in declarations are parsed ahead of the document's own, so they are in place when
    // those are read.
    if (newSyntax)
        parseText(builtinDeclarations(), builder, newSyntax, PART_DECLARATIONS,
                  getPath(TAG_UNLISTED).c_str());
    next();
    if (findNonEmptyElement(TAG_DECLARATION)) {
        next();
        readElementText(PART_DECLARATIONS);
    }
    while (readTemplate()) {
    }
    while (readLsc()) {
    }
    if (findElement(TAG_INSTANTIATION)) {
        // Taken before the step: the step out of "<instantiation/>" already stands on the next element.
        std::string path = getPath(TAG_INSTANTIATION);
        next();
        // The instantiation grammar also runs on an empty text when the element holds none.
        parseText(isTextNode() ? value() : "", builder, newSyntax, PART_INSTANTIATION, path.c_str());
    }
    readSystem();
    // Comments and processing instructions after the system count as little as whitespace does.
    while (isWhitespaceNode() || nodeType() == NODE_COMMENT || nodeType() == NODE_PROCESSING_INSTRUCTION)
        next();
    if (!isEndOf(isNta ? TAG_NTA : TAG_PROJECT)) readQueries();
    builder->done();
}

void XMLReader::readSystem() {
    if (!findElement(TAG_SYSTEM)) {
        // There is no system element to point to, so the error gets a position at the root
        // element.
        registerPosition(isNta ? "/nta" : "/project", 1);
        builder->handleError(TypeException("$Missing_system_tag"));
        return;
    }
    // "<system/>" has no end tag to skip to, and the step into it already leaves it: its path is taken
    // while it is the current element.
    std::string path = getPath(TAG_SYSTEM);
    bool hasEndTag = !isEmptyElement();
    next();
    const char* text = isTextNode() ? value() : nullptr;
    if (text != nullptr && !isBlank(text)) {
        parseText(text, builder, newSyntax, PART_SYSTEM, getPath(TAG_UNLISTED).c_str());
    } else {
        registerPosition(path, 1);
        // A blank system is reported without running the parser. The position is the saved path,
        // as the stream may already stand outside the element.
        builder->handleError(TypeException("$syntax_error: $unexpected $end"));
    }
    if (hasEndTag) {
        skipToEnd(TAG_SYSTEM);
        next();
    }
}

// Reads one template; false means that the next known element is something else. A TypeException
// from inside is reported and the result is still true. The start tag is passed before the try
// block, so the caller's loop cannot meet the same template again after an error.
bool XMLReader::readTemplate() {
    if (!findNonEmptyElement(TAG_TEMPLATE)) return false;
    std::string path = getPath(TAG_TEMPLATE);
    next();
    try {
        std::string name = readElementName(false);
        if (findNonEmptyElement(TAG_PARAMETER)) {
            next();
            readElementText(PART_PARAMETERS);
        }
        // Parsing the name and the parameters moved the current position to their texts. It is set
        // back to the template here, and again before the initial location and the end.
        registerPosition(path, 1);
        builder->lscProcBegin(name.c_str(), true, "", "");
        if (findNonEmptyElement(TAG_DECLARATION)) {
            next();
            readElementText(PART_DECLARATIONS);
        }
        // Locations and branchpoints come first because they fill referenceMap, from which the
        // initial location and the transitions take their names.
        while (readLocation()) {
        }
        while (readBranchpoint()) {
        }
        registerPosition(path, 1);
        readInit();
        while (readTransition()) {
        }
        registerPosition(path, 1);
        builder->procEnd();
    } catch (const TypeException& e) {
        builder->handleError(e);
    }
    return true;
}

// Collects the parts of a location before declaring it: the label expressions are parsed first,
// and the two flags tell procState which of them were. The committed and urgent marks follow,
// since they name the declared location.
bool XMLReader::readLocation() {
    if (!findElement(TAG_LOCATION)) return false;
    try {
        std::string path = getPath(TAG_LOCATION);
        std::string id = attribute("id").value_or("");
        if (isBlank(id)) {
            // Pass the whole element, so that neither this location nor its children stop the loop.
            skipToEnd(TAG_LOCATION);
            next();
            throw TypeException("Every location must have a unique id attribute value");
        }
        next();
        std::string name = readElementName(false);
        bool hasInvariant = false, hasExponentialRate = false;
        while (findNonEmptyElement(TAG_LABEL)) {
            int r = readLocationLabel();
            if (r == 0) hasInvariant = true;
            if (r == 1) hasExponentialRate = true;
        }
        bool urgent = findElement(TAG_URGENT);
        if (urgent) next();
        bool committed = findElement(TAG_COMMITTED);
        if (committed) next();
        // An unnamed location gets a name from its id, so the id "id3" becomes "_id3". This comes
        // before enterId, so that references resolve to the same name.
        if (isBlank(name)) name = "_" + id;
        enterId(id, name);
        registerPosition(path, 1);
        builder->procState(name.c_str(), hasInvariant, hasExponentialRate);
        if (committed) builder->procStateCommit(name.c_str());
        if (urgent) builder->procStateUrgent(name.c_str());
    } catch (const TypeException& e) {
        builder->handleError(e);
    }
    return true;
}

// Returns 0 for an invariant, 1 for an exponential rate, and -1 if the label is of another kind,
// has no text or parseText did not return 0. With -1 the caller leaves its flags as they are.
int XMLReader::readLocationLabel() {
    std::optional<std::string> kind = attribute("kind");
    if (!kind) throw TypeException("A label must have a \"kind\" attribute");
    next();
    if (!isTextNode()) return -1;
    if (*kind == "invariant")
        return parseText(value(), builder, newSyntax, PART_INVARIANT, getPath(TAG_UNLISTED).c_str()) == 0
                   ? 0
                   : -1;
    if (*kind == "exponentialrate")
        return parseText(value(), builder, newSyntax, PART_EXPONENTIAL_RATE, getPath(TAG_UNLISTED).c_str()) ==
                       0
                   ? 1
                   : -1;
    return -1;
}

bool XMLReader::readBranchpoint() {
    if (!findElement(TAG_BRANCHPOINT)) return false;
    try {
        std::string path = getPath(TAG_BRANCHPOINT);
        std::string id = attribute("id").value_or("");
        if (isBlank(id)) throw TypeException("Branchpoint must have a unique \"id\" attribute");
        std::string name = "_" + id;
        enterId(id, name);
        registerPosition(path, 1);
        builder->procBranchpoint(name.c_str());
    } catch (const TypeException& e) {
        builder->handleError(e);
    }
    // Outside the try block on purpose: a branchpoint with a blank id must be passed too, or the
    // caller's loop would find it again.
    next();
    return true;
}

bool XMLReader::readInit() {
    if (!findElement(TAG_INIT)) {
        builder->handleError(TypeException("$Missing_initial_location"));
        return false;
    }
    std::optional<std::string> ref = attribute("ref");
    if (!ref) {
        builder->handleError(TypeException("$Missing_initial_location"));
    } else {
        // An id that is not in the map throws from here, outside the inner try block, so the step
        // below is then not reached.
        std::string name = lookupId(ref);
        try {
            builder->procStateInit(name.c_str());
        } catch (const TypeException& e) {
            builder->handleError(e);
        }
    }
    next();
    return true;
}

std::string XMLReader::readSource() {
    if (!findElement(TAG_SOURCE)) throw TypeException("Missing source element");
    return readReference("ref");
}

std::string XMLReader::readTarget() {
    if (!findElement(TAG_TARGET)) throw TypeException("Missing target element");
    return readReference("ref");
}

bool XMLReader::readTransition() {
    if (!findNonEmptyElement(TAG_TRANSITION)) return false;
    try {
        std::optional<std::string> controllableText = attribute("controllable");
        // An edge is controllable unless stated otherwise. If the attribute is present, only the
        // exact text "true" keeps it so.
        bool controllable = !controllableText || *controllableText == "true";
        std::string action = attribute("action").value_or("SKIP");
        next();
        // The source has to come before the target: the search for source would stop at a target
        // element and throw.
        std::string source = readSource();
        std::string target = readTarget();
        builder->procEdgeBegin(source.c_str(), target.c_str(), controllable, action.c_str());
        // The labels are parsed between procEdgeBegin and procEdgeEnd, while the edge is open in
        // the builder.
        while (readLabel(false, "")) {
        }
        while (findNonEmptyElement(TAG_NAIL)) next();
        builder->procEdgeEnd(source.c_str(), target.c_str());
    } catch (const TypeException& e) {
        builder->handleError(e);
    }
    return true;
}

// Reads one label and returns whether there was one, even if its kind is unknown or it has no
// text. expectedKind only selects the error for a missing required label; it is not compared with
// the kind found.
bool XMLReader::readLabel(bool required, const std::string& expectedKind) {
    if (findNonEmptyElement(TAG_LABEL)) {
        std::optional<std::string> kind = attribute("kind");
        if (!kind) throw TypeException("A label must have a \"kind\" attribute");
        next();
        const label_kind_t* k = findLabelKind(*kind);
        if (isTextNode() && k != nullptr)
            parseText(value(), builder, newSyntax, k->part, getPath(TAG_UNLISTED).c_str());
        return true;
    }
    if (required) {
        // A line record for the missing label's place; the error itself stays at the caller's position.
        lexerPosition.position += 1;
        builder->addPosition(lexerPosition.position, 0, 1, getPath(TAG_UNLISTED));
        if (expectedKind == "message") builder->handleError(TypeException("$Message_label_is_required"));
        if (expectedKind == "update") builder->handleError(TypeException("$Update_label_is_required"));
        if (expectedKind == "condition") builder->handleError(TypeException("$Condition_label_is_required"));
    }
    return false;
}

// Scenario charts.

bool XMLReader::readLsc() {
    if (!findNonEmptyElement(TAG_LSC)) return false;
    std::string path = getPath(TAG_LSC);
    next();
    try {
        std::string name = readElementName(false);
        // Recorded before the chart is begun, and also when the name is empty.
        builder->lscTemplateNames.push_back(name);
        if (findNonEmptyElement(TAG_PARAMETER)) {
            next();
            readElementText(PART_PARAMETERS);
        }
        // Type and mode are needed as arguments of lscProcBegin, so they are read first. The type
        // is kept as well, for the check in readPrechart.
        chartType = readChartText(TAG_TYPE);
        chartMode = readChartText(TAG_MODE);
        registerPosition(path, 1);
        builder->lscProcBegin(name.c_str(), false, chartType, chartMode);
        if (findNonEmptyElement(TAG_DECLARATION)) {
            next();
            readElementText(PART_DECLARATIONS);
        }
        while (findElement(TAG_YLOCCOORD)) next();
        while (readInstance()) {
        }
        // Must precede the messages, conditions and updates, which compare their location with the
        // line set here.
        readPrechart();
        while (readMessage()) {
        }
        while (readCondition()) {
        }
        while (readUpdate()) {
        }
        registerPosition(path, 1);
        builder->procEnd();
    } catch (const TypeException& e) {
        builder->handleError(e);
    }
    return true;
}

std::string XMLReader::readChartText(tag_t tag) {
    if (!findNonEmptyElement(tag)) return "";
    next();
    return readIdentifier(false);
}

int32_t XMLReader::readLscLocation() {
    if (findNonEmptyElement(TAG_LSCLOCATION)) {
        int32_t location = readInteger();
        // A value of -1 means that the element held no usable number, which is treated like a
        // missing element.
        if (location != -1) return location;
    }
    throw XMLDocError("Missing LSC location");
}

bool XMLReader::readInstance() {
    if (!findElement(TAG_INSTANCE)) return false;
    std::string path = getPath(TAG_INSTANCE);
    std::string id = attribute("id").value_or("");
    // The id was taken before this step. Stepping ahead of the try block ensures that an instance
    // with a blank id is not found again.
    next();
    try {
        if (isBlank(id)) throw TypeException("Instance tag must have a unique \"id\" attribute");
        registerPosition(path, 1);
        // The name may be any text here, because the parser reads it below under the instance line
        // grammar.
        std::string name = readElementName(true);
        enterId(id, name);
        registerPosition(path, 1);
        builder->procInstanceLine();
        parseText(name.c_str(), builder, newSyntax, PART_INSTANCE_LINE, getPath(TAG_UNLISTED).c_str());
    } catch (const TypeException& e) {
        builder->handleError(e);
    }
    return true;
}

bool XMLReader::readPrechart() {
    if (!findElement(TAG_PRECHART)) {
        // Without a prechart no location of zero or more lies below this line, so nothing counts
        // as part of one.
        prechartLine = -1;
        builder->hasPrechart(false);
        return false;
    }
    std::string path = getPath(TAG_PRECHART);
    next();
    prechartLine = readLscLocation();
    if (equalsIgnoringCase(chartType, "existential")) {
        registerPosition(path, 1);
        // The error does not end the reading: the builder is still told that there is a prechart,
        // and prechartLine stays set.
        builder->handleError(TypeException("$Existential_charts_must_not_have_prechart"));
    }
    builder->hasPrechart(true);
    return true;
}

bool XMLReader::readMessage() {
    if (!findNonEmptyElement(TAG_MESSAGE)) return false;
    std::string path = getPath(TAG_MESSAGE);
    next();
    try {
        std::string source = readSource();
        std::string target = readTarget();
        int32_t location = readLscLocation();
        registerPosition(path, 1);
        // The prechart covers the locations strictly above its line: with prechartLine at 5, a
        // message at 4 belongs to it and one at 5 does not.
        builder->procMessage(source.c_str(), target.c_str(), location, location < prechartLine);
        registerPosition(path, 1);
        readLabel(true, "message");
    } catch (const TypeException& e) {
        builder->handleError(e);
    }
    return true;
}

// Gathers the names of consecutive anchors in document order, with the ids already resolved. Any
// other listed element ends the list, and an empty list throws, so the result has at least one
// name.
std::vector<std::string> XMLReader::readAnchors() {
    std::vector<std::string> anchors;
    for (;;) {
        if (nodeType() == NODE_ELEMENT) {
            tag_t tag = currentTag();
            if (tag == TAG_ANCHOR) {
                anchors.push_back(lookupId(attribute("instanceid")));
                next();
                continue;
            }
            if (tag != TAG_UNLISTED) break;
        }
        next();
    }
    if (anchors.empty()) throw TypeException("Missing anchor element");
    return anchors;
}

std::string XMLReader::readAnchor() {
    if (!findElement(TAG_ANCHOR)) throw TypeException("Missing anchor element");
    return readReference("instanceid");
}

bool XMLReader::readTemperature() {
    if (!findElement(TAG_TEMPERATURE)) throw TypeException("Missing temperature");
    next();
    // Anything other than "hot" counts as not hot, including an element without text.
    return readIdentifier(false) == "hot";
}

bool XMLReader::readCondition() {
    if (!findNonEmptyElement(TAG_CONDITION)) return false;
    std::string path = getPath(TAG_CONDITION);
    next();
    try {
        std::vector<std::string> anchors = readAnchors();
        int32_t location = readLscLocation();
        registerPosition(path, 1);
        bool hot = readTemperature();
        builder->procCondition(anchors, location, location < prechartLine, hot);
        readLabel(true, "condition");
    } catch (const TypeException& e) {
        builder->handleError(e);
    }
    return true;
}

bool XMLReader::readUpdate() {
    if (!findNonEmptyElement(TAG_UPDATE)) return false;
    std::string path = getPath(TAG_UPDATE);
    next();
    try {
        std::string anchor = readAnchor();
        int32_t location = readLscLocation();
        registerPosition(path, 1);
        builder->procLscUpdate(anchor.c_str(), location, location < prechartLine);
        readLabel(true, "update");
    } catch (const TypeException& e) {
        builder->handleError(e);
    }
    return true;
}

// Model options and stored queries. Nothing here is parsed: the texts and attributes go to the builder,
// which reports what it lacks.
namespace {

// An attribute's text for the builder, which takes absence as a null pointer.
const char* orNull(const std::optional<std::string>& text) {
    // The pointer refers to the string inside the optional, so callers keep the attribute in a
    // local variable until the builder call is over.
    return text ? text->c_str() : nullptr;
}

} // namespace

// atEndOf for the query steps: comments and processing instructions before an end tag are stepped over
// too, so that the element searches below never run past the end tag.
bool XMLReader::atQueryEndOf(tag_t tag) {
    // This moves the stream, so the test is also the step to the next element that matters.
    while (isWhitespaceNode() || nodeType() == NODE_COMMENT || nodeType() == NODE_PROCESSING_INSTRUCTION)
        next();
    return isEndOf(tag);
}

bool XMLReader::readQueries() {
    if (!findElement(TAG_QUERIES)) return false;
    if (isEmptyElement()) {
        next();
        return true;
    }
    next();
    while (isWhitespaceNode()) next();
    if (!isEndOf(TAG_QUERIES)) readModelOptions();
    while (!atQueryEndOf(TAG_QUERIES) && findElement(TAG_QUERY)) readQuery();
    skipToEnd(TAG_QUERIES);
    next();
    return true;
}

// Reads the options that stand before the first query. It returns on the end tag of the list or on
// the first other known element, leaving that node for the caller.
void XMLReader::readModelOptions() {
    for (;;) {
        if (isEndOf(TAG_QUERIES)) return;
        if (nodeType() != NODE_ELEMENT) {
            next();
            continue;
        }
        tag_t tag = currentTag();
        if (tag == TAG_OPTION) {
            if (isEmptyElement()) {
                next();
                continue;
            }
            // The key and value are read from the node after the start tag: the option's own end tag
            // when it is written without content.
            next();
            std::optional<std::string> key = attribute("key");
            std::optional<std::string> value = attribute("value");
            builder->modelOption(orNull(key), orNull(value));
            skipToEnd(TAG_OPTION);
            next();
        } else if (tag == TAG_UNLISTED) {
            next();
        } else {
            return;
        }
    }
}

// Hands one query to the builder between queryBegin and queryEnd, with its parts in the order
// formula, comment, options, expectation. Each search is preceded by an end test, because find
// steps over end tags and would otherwise take a part from the following query. An empty query
// element never reaches the builder.
bool XMLReader::readQuery() {
    if (isEmptyElement()) {
        next();
        return true;
    }
    next();
    builder->queryBegin();
    if (!atQueryEndOf(TAG_QUERY)) readFormula();
    if (!atQueryEndOf(TAG_QUERY)) readComment();
    while (!atQueryEndOf(TAG_QUERY) && readQueryOption()) {
    }
    if (!atQueryEndOf(TAG_QUERY)) readExpectation();
    while (!atQueryEndOf(TAG_QUERY) && findElement(TAG_RESULT)) skipResult();
    builder->queryEnd();
    // Skipping to the query's end tag; the current node may be an empty element that skipToEnd would
    // take for the element to skip (a second expect, for one).
    while (!isEndOf(TAG_QUERY)) next();
    next();
    return true;
}

bool XMLReader::readFormula() {
    if (!findElement(TAG_FORMULA)) return false;
    if (isEmptyElement()) {
        next();
        return true;
    }
    next();
    const char* text = isTextNode() ? value() : nullptr;
    // The path is cut at the formula, so it stays the same if the current node is a child element.
    // A formula without text is passed as null.
    builder->queryFormula(text, getPath(TAG_FORMULA).c_str());
    skipToEnd(TAG_FORMULA);
    next();
    return true;
}

bool XMLReader::readComment() {
    if (!findElement(TAG_COMMENT)) return false;
    if (!isEmptyElement()) {
        next();
        builder->queryComment(isTextNode() ? value() : nullptr);
        skipToEnd(TAG_COMMENT);
    }
    // Leaves the element in both forms: from its end tag if it had content, from the element
    // itself if it was empty.
    next();
    return true;
}

bool XMLReader::readQueryOption() {
    if (!findElement(TAG_OPTION)) return false;
    std::optional<std::string> key = attribute("key");
    std::optional<std::string> value = attribute("value");
    // The attributes are read on the start tag, so an option without content works as well as one
    // with an end tag.
    builder->queryOption(orNull(key), orNull(value));
    skipToEnd(TAG_OPTION);
    next();
    return true;
}

bool XMLReader::readExpectation() {
    if (!findElement(TAG_EXPECT)) return false;
    if (isEmptyElement()) {
        next();
        return true;
    }
    builder->expectationBegin();
    std::optional<std::string> outcome = attribute("outcome");
    std::optional<std::string> type = attribute("type");
    std::optional<std::string> value = attribute("value");
    // The attributes must be fetched before the step below leaves the start tag. Absent ones are
    // passed as null.
    builder->expectationValue(orNull(outcome), orNull(type), orNull(value));
    next();
    // Resources are reported one by one between expectationBegin and expectationEnd. The end test
    // keeps the search inside this expectation.
    while (!atQueryEndOf(TAG_EXPECT) && findElement(TAG_RESOURCE)) {
        std::optional<std::string> name = attribute("type");
        std::optional<std::string> amount = attribute("value");
        std::optional<std::string> unit = attribute("unit");
        builder->expectResource(orNull(name), orNull(amount), orNull(unit));
        skipToEnd(TAG_RESOURCE);
        next();
    }
    builder->expectationEnd();
    while (!isEndOf(TAG_EXPECT)) next();
    next();
    return true;
}

// Stored results are passed over without telling the builder.
bool XMLReader::skipResult() {
    skipToEnd(TAG_RESULT);
    next();
    return true;
}

} // namespace ZOLT

namespace {

// Returns -1 if there is no stream and 0 once the document was read to its end. Faults passed to
// handleError do not change the result, and exceptions that the read methods let through reach the
// caller.
int readModel(std::unique_ptr<ZOLT::XmlNodeStream> nodes, ZOLT::ParserBuilder* builder, bool newSyntax) {
    if (nodes == nullptr) return -1;
    ZOLT::XMLReader xml(std::move(nodes), builder, newSyntax);
    // A new stream stands before its first node, so one step is needed before the searches can
    // look at it.
    xml.next();
    xml.readDocument();
    return 0;
}

} // namespace

// A negative descriptor yields no stream and so gives -1.
int parseXmlModelFd(int fd, ZOLT::ParserBuilder* builder, bool newSyntax) {
    xmlResetLastError();
    return readModel(ZOLT::XmlNodeStream::fromFd(fd, ZOLT::FILE_OPTIONS), builder, newSyntax);
}

int parseXmlModelFile(const char* path, ZOLT::ParserBuilder* builder, bool newSyntax) {
    xmlResetLastError();
    return readModel(ZOLT::XmlNodeStream::fromFile(path, ZOLT::FILE_OPTIONS), builder, newSyntax);
}

// The text must be NUL-terminated, as its length is measured here. A length above the int range is
// refused before the conversion below could change its value.
int parseXmlModelBuffer(const char* text, ZOLT::ParserBuilder* builder, bool newSyntax) {
    xmlResetLastError();
    size_t length = std::strlen(text);
    if (length > size_t(std::numeric_limits<int>::max())) return -1; // libxml2 takes an int length
    return readModel(ZOLT::XmlNodeStream::fromMemory(text, int(length), ZOLT::MEMORY_OPTIONS), builder,
                     newSyntax);
}
