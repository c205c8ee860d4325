#include "parser/xmlnodes.h"

#include <new>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlreader.h>

namespace ZOLT {

namespace {

// Marks in a node's spare field, set while the document is built: what the tree alone does not keep.
constexpr unsigned short SELF_CLOSED = 0x4000; // written "<x/>"
constexpr unsigned short CLOSED = 0x8000;      // its end was parsed

// Whether libxml2 gave up for want of memory: its failures then are the engine's out-of-memory, not a
// fault of the document.
bool outOfMemory() {
    const xmlError* error = xmlGetLastError();
    return error != nullptr && error->code == XML_ERR_NO_MEMORY;
}

xmlParserCtxtPtr parserOf(void* context) {
    return static_cast<xmlParserCtxtPtr>(context);
}

// The text reader hands out nothing after the first well-formedness error, while the document parser
// under RECOVER goes on and builds what it guesses. Each callback that adds to the tree stops the parser
// instead once an error was found, so the tree ends where the reader would.
bool stopped(void* context) {
    xmlParserCtxtPtr parser = parserOf(context);
    if (parser->wellFormed) return false;
    xmlStopParser(parser);
    return true;
}

void startElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                  int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaultedCount,
                  const xmlChar** attributes) {
    if (stopped(context)) return;
    xmlSAX2StartElementNs(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                          defaultedCount, attributes);
    // The parser calls this with the input still at the tag's closing "/>" or ">".
    xmlParserCtxtPtr parser = parserOf(context);
    const xmlChar* at = parser->input != nullptr ? parser->input->cur : nullptr;
    if (parser->node != nullptr && at != nullptr && at[0] == '/' && at[1] == '>')
        parser->node->extra |= SELF_CLOSED;
}

void endElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
    if (stopped(context)) return;
    xmlParserCtxtPtr parser = parserOf(context);
    if (parser->node != nullptr) parser->node->extra |= CLOSED;
    xmlSAX2EndElementNs(context, localName, prefix, uri);
}

void characters(void* context, const xmlChar* text, int length) {
    if (!stopped(context)) xmlSAX2Characters(context, text, length);
}

void comment(void* context, const xmlChar* text) {
    if (!stopped(context)) xmlSAX2Comment(context, text);
}

void processingInstruction(void* context, const xmlChar* target, const xmlChar* data) {
    if (!stopped(context)) xmlSAX2ProcessingInstruction(context, target, data);
}

void reference(void* context, const xmlChar* name) {
    if (!stopped(context)) xmlSAX2Reference(context, name);
}

struct ParserContext {
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    ~ParserContext() {
        if (parser != nullptr) xmlFreeParserCtxt(parser);
    }
};

xmlDocPtr readMemory(void* context, const void* source, int options) {
    const auto* text = static_cast<const std::pair<const char*, int>*>(source);
    return xmlCtxtReadMemory(static_cast<xmlParserCtxtPtr>(context), text->first, text->second, nullptr,
                             nullptr, options);
}

xmlDocPtr readFile(void* context, const void* source, int options) {
    return xmlCtxtReadFile(static_cast<xmlParserCtxtPtr>(context), static_cast<const char*>(source), nullptr,
                           options);
}

xmlDocPtr readFd(void* context, const void* source, int options) {
    return xmlCtxtReadFd(static_cast<xmlParserCtxtPtr>(context), *static_cast<const int*>(source), nullptr,
                         nullptr, options);
}

} // namespace

XmlNodeStream::XmlNodeStream(xmlDocPtr document) : document(document) {}

XmlNodeStream::~XmlNodeStream() {
    if (document != nullptr) xmlFreeDoc(document);
}

std::unique_ptr<XmlNodeStream> XmlNodeStream::parse(int options, const void* source,
                                                    xmlDocPtr (*read)(void*, const void*, int)) {
    xmlResetLastError();
    ParserContext context;
    if (context.parser == nullptr || context.parser->sax == nullptr) throw std::bad_alloc();
    xmlSAXHandler& sax = *context.parser->sax;
    sax.startElementNs = startElement;
    sax.endElementNs = endElement;
    sax.characters = characters;
    sax.ignorableWhitespace = characters; // with NOBLANKS the parser puts in its own, which adds nothing
    sax.comment = comment;
    sax.processingInstruction = processingInstruction;
    sax.reference = reference;
    xmlDocPtr document = read(context.parser, source, options);
    if (document == nullptr && outOfMemory()) throw std::bad_alloc();
    std::unique_ptr<XmlNodeStream> stream(new XmlNodeStream(document));
    stream->cut = !context.parser->wellFormed;
    return stream;
}

std::unique_ptr<XmlNodeStream> XmlNodeStream::fromMemory(const char* text, int length, int options) {
    const std::pair<const char*, int> source{text, length};
    return parse(options, &source, readMemory);
}

std::unique_ptr<XmlNodeStream> XmlNodeStream::fromFile(const char* path, int options) {
    // A file libxml2 cannot open has no stream at all, as opposed to an empty or broken document.
    xmlParserInputBufferPtr input = xmlParserInputBufferCreateFilename(path, XML_CHAR_ENCODING_NONE);
    if (input == nullptr) {
        if (outOfMemory()) throw std::bad_alloc();
        return nullptr;
    }
    xmlFreeParserInputBuffer(input);
    return parse(options, path, readFile);
}

std::unique_ptr<XmlNodeStream> XmlNodeStream::fromFd(int fd, int options) {
    if (fd < 0) return nullptr;
    return parse(options, &fd, readFd);
}

// Whether the stream may go on to `next` (its end tag when `leaving`). A broken document ends before
// anything that the parser had not finished when it stopped: an element's end that was never parsed, a
// text or comment that nothing followed. Its root element never ends, also where the error lies after it:
// the text reader reads on past the root's end tag before it hands that out.
bool XmlNodeStream::reachable(xmlNodePtr next, bool leavingNext) const {
    if (!cut) return true;
    if (leavingNext)
        return (next->extra & CLOSED) != 0 && next->parent != nullptr && next->parent->type == XML_ELEMENT_NODE;
    if (next->type == XML_ELEMENT_NODE || next->next != nullptr) return true;
    const xmlNodePtr parent = next->parent;
    return parent != nullptr && parent->type == XML_ELEMENT_NODE && (parent->extra & CLOSED) != 0;
}

bool XmlNodeStream::read() {
    if (ended) return false;
    xmlNodePtr next = nullptr;
    bool leavingNext = false;
    if (node == nullptr) {
        next = document != nullptr ? document->children : nullptr;
    } else if (!leaving && node->type == XML_ELEMENT_NODE && (node->extra & SELF_CLOSED) == 0) {
        next = node->children != nullptr ? node->children : node;
        leavingNext = node->children == nullptr; // "<x></x>": straight to its end tag
    } else if (node->next != nullptr) {
        next = node->next;
    } else if (node->parent != nullptr && node->parent->type == XML_ELEMENT_NODE) {
        next = node->parent;
        leavingNext = true;
    }
    if (next == nullptr || !reachable(next, leavingNext)) {
        ended = true;
        return false;
    }
    node = next;
    leaving = leavingNext;
    return true;
}

int XmlNodeStream::nodeType() const {
    if (node == nullptr || ended) return XML_READER_TYPE_NONE;
    switch (node->type) {
    case XML_ELEMENT_NODE:
        return leaving ? XML_READER_TYPE_END_ELEMENT : XML_READER_TYPE_ELEMENT;
    case XML_TEXT_NODE:
        if (!xmlIsBlankNode(node)) return XML_READER_TYPE_TEXT;
        return xmlNodeGetSpacePreserve(node) == 1 ? XML_READER_TYPE_SIGNIFICANT_WHITESPACE
                                                  : XML_READER_TYPE_WHITESPACE;
    case XML_CDATA_SECTION_NODE:
        return XML_READER_TYPE_CDATA;
    case XML_ENTITY_REF_NODE:
        return XML_READER_TYPE_ENTITY_REFERENCE;
    case XML_PI_NODE:
        return XML_READER_TYPE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE:
        return XML_READER_TYPE_COMMENT;
    case XML_DTD_NODE:
    case XML_DOCUMENT_TYPE_NODE:
        return XML_READER_TYPE_DOCUMENT_TYPE;
    default:
        return XML_READER_TYPE_NONE;
    }
}

bool XmlNodeStream::isEmptyElement() const {
    return node != nullptr && !ended && !leaving && node->type == XML_ELEMENT_NODE &&
           (node->extra & SELF_CLOSED) != 0;
}

const char* XmlNodeStream::localName() const {
    if (node == nullptr || ended) return nullptr;
    switch (node->type) {
    case XML_TEXT_NODE:
        return "#text";
    case XML_CDATA_SECTION_NODE:
        return "#cdata-section";
    case XML_COMMENT_NODE:
        return "#comment";
    default:
        return reinterpret_cast<const char*>(node->name);
    }
}

const char* XmlNodeStream::value() const {
    if (node == nullptr || ended) return nullptr;
    switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
        return reinterpret_cast<const char*>(node->content);
    default:
        return nullptr;
    }
}

std::optional<std::string> XmlNodeStream::attribute(const char* name) const {
    if (node == nullptr || ended || node->type != XML_ELEMENT_NODE) return std::nullopt;
    xmlResetLastError();
    xmlChar* text = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
    if (text == nullptr) {
        if (outOfMemory()) throw std::bad_alloc();
        return std::nullopt;
    }
    std::string result(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return result;
}

} // namespace ZOLT
