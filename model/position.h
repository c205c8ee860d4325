#ifndef KAVREL_MODEL_POSITION_H
#define KAVREL_MODEL_POSITION_H

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace ZOLT {

// A source range: two offsets into the parser's running character count.
struct position_t {
    // Both offsets at this value mean "no position" (nodes made by the program itself).
    static constexpr uint32_t NONE = 0x7fffffff;

    uint32_t start = NONE;
    uint32_t end = NONE;

    constexpr position_t() = default;
    constexpr position_t(uint32_t start, uint32_t end) : start(start), end(end) {}

    constexpr bool isNone() const { return start == NONE && end == NONE; }
    friend constexpr bool operator==(const position_t&, const position_t&) = default;
};

// One entry of the position index: where a line of a named text begins.
struct line_info_t {
    uint32_t position = 0; // offset at which the line begins (same count as position_t)
    uint32_t offset = 0;   // the parser's second running count; kept and printed only
    uint32_t line = 0;     // 1 for the first line of the text
    std::string path;      // XPath of the text in an XML model; empty for plain text

    line_info_t() = default;
    line_info_t(uint32_t position, uint32_t offset, uint32_t line, std::string path)
        : position(position), offset(offset), line(line), path(std::move(path)) {}
};

// Line starts in non-decreasing order of position; entries are only ever appended.
class position_index_t {
public:
    // Throws std::logic_error "Positions must be monotonically increasing" when position is below the
    // last entry's; the index is then unchanged.
    void add(uint32_t position, uint32_t offset, uint32_t line, std::string path);

    // The last entry whose position is not above the offset (the first entry when all are above).
    // Throws std::logic_error "No positions have been added" on an empty index.
    const line_info_t& find(uint32_t offset) const;

    // The same search over the entries [lo, hi); the caller guarantees lo < hi <= size().
    const line_info_t& findInRange(uint32_t offset, uint32_t lo, uint32_t hi) const;

    size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    const line_info_t& operator[](size_t i) const { return entries[i]; }
    const std::vector<line_info_t>& getEntries() const { return entries; }

    // Writes every entry as "position offset line path" on its own line to standard output.
    void dump() const;

private:
    std::vector<line_info_t> entries;
};

// An error or warning of a document.
struct error_t {
    line_info_t start; // index entry covering the range's start
    line_info_t end;   // index entry covering the range's end
    position_t position;
    std::string message; // as a rule a "$" key, possibly followed by a name
    std::string context; // who reported it, e.g. "(typechecking)"; may be empty

    error_t() = default;
    error_t(const line_info_t& start, const line_info_t& end, const position_t& position,
            const std::string& message, const std::string& context)
        : start(start), end(end), position(position), message(message), context(context) {}
    error_t(line_info_t&& start, line_info_t&& end, position_t position, std::string&& message,
            std::string&& context)
        : start(std::move(start)), end(std::move(end)), position(position), message(std::move(message)),
          context(std::move(context)) {}

    // Lines count from 1, columns from 0; the path is that of the start line.
    uint32_t startLine() const { return start.line; }
    uint32_t startColumn() const { return position.start - start.position; }
    uint32_t endLine() const { return end.line; }
    uint32_t endColumn() const { return position.end - end.position; }
    const std::string& path() const { return start.path; }

    // The message with its source range, or with "(Unknown position in document)" when the range lies
    // before the lines it was attached to.
    std::string str() const;
};

// The message, " in " and the path when there is one, then the lines and columns of the range.
std::ostream& operator<<(std::ostream& out, const error_t& error);

// Thrown by every builder operation that a builder layer does not implement.
class NotSupportedException : public std::exception {
public:
    explicit NotSupportedException(const char* message) : message(message) {}
    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

// Thrown when a frame without a parent is asked for its parent. Keeps the standard what() text.
class NoParentException : public std::exception {
public:
    NoParentException() = default;
};

} // namespace ZOLT

#endif
