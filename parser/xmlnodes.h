#ifndef KAVREL_PARSER_XMLNODES_H
#define KAVREL_PARSER_XMLNODES_H

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

typedef struct _xmlDoc* xmlDocPtr;
typedef struct _xmlNode* xmlNodePtr;

namespace ZOLT {

// The nodes of an XML model document front to back, as libxml2's streaming text reader hands them out:
// the same node kinds, an end tag for every element written with one ("<x></x>" is a start and an end,
// "<x/>" an empty element without end), and the end of the stream where the document stops being well
// formed.
//
// libxml2's text reader feeds its parser 512 bytes at a time, and once more than 10 MB wait in the
// parser's buffer (one comment, CDATA section or attribute value that long) every piece rescans all of it:
// a 12 MB comment takes minutes. Here the document is parsed in one pass by libxml2's document parser,
// whose cost stays linear in the size, and the nodes are then walked in the order the text reader gives.
class XmlNodeStream {
public:
    // Null when libxml2 cannot open the input (or ran out of memory: then std::bad_alloc). The options
    // are libxml2's parser options.
    static std::unique_ptr<XmlNodeStream> fromMemory(const char* text, int length, int options);
    static std::unique_ptr<XmlNodeStream> fromFile(const char* path, int options);
    static std::unique_ptr<XmlNodeStream> fromFd(int fd, int options);
    ~XmlNodeStream();
    XmlNodeStream(const XmlNodeStream&) = delete;
    XmlNodeStream& operator=(const XmlNodeStream&) = delete;

    // Steps to the next node; false after the last one, and where the document broke off.
    bool read();

    // The current node, in the text reader's terms (node type numbers of libxml2's xmlreader.h).
    int nodeType() const;
    bool isEmptyElement() const;
    const char* localName() const;
    const char* value() const;
    std::optional<std::string> attribute(const char* name) const;

private:
    explicit XmlNodeStream(xmlDocPtr document);
    static std::unique_ptr<XmlNodeStream> parse(int options, const void* source,
                                               xmlDocPtr (*read)(void* context, const void* source, int options));
    bool reachable(xmlNodePtr next, bool leavingNext) const;

    xmlDocPtr document;
    xmlNodePtr node = nullptr;
    bool leaving = false; // on the end tag of the current element
    bool ended = false;
    bool cut = false; // the document is not well formed: the tree stops where the parser found that
};

} // namespace ZOLT

#endif
