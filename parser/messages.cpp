/*
 * Builds syntax error texts and swaps English parser messages for their message keys.
 * composeMessage picks an English format by the number of names, has translateParserMessage
 * replace it with its key, then measures the result and writes it only if it fits. The two tables
 * have to agree: a format without a translation is used in English. The functions keep no state,
 * so a caller told that its buffer is too small can enlarge it and call again with the same names.
 */
#include <cstdint>
#include <cstring>
#include <limits>

#include "parser/parser.h"

namespace ZOLT {

namespace {

// A row's length must equal that of its English text, or the row never matches. The key needs as
// many "%s" as the English text, because names are filled in by position.
struct translation_t {
    size_t length;
    const char* english;
    const char* key;
};

// Ordered by the length of the English text, the lookup's first key.
const translation_t translations[] = {
    {12, "syntax error", "$syntax_error"},
    {16, "memory exhausted", "$memory_exhausted"},
    {27, "syntax error, unexpected %s", "$syntax_error: $unexpected %s"},
    {28, "syntax error: cannot back up", "$syntax_error: $cannot_back_up"},
    {41, "syntax error, unexpected %s, expecting %s", "$syntax_error: $unexpected %s, $expecting %s"},
    {47, "syntax error, unexpected %s, expecting %s or %s",
     "$syntax_error: $unexpected %s, $expecting %s $or %s"},
    {53, "syntax error, unexpected %s, expecting %s or %s or %s",
     "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s"},
    {59, "syntax error, unexpected %s, expecting %s or %s or %s or %s",
     "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s $or %s"},
};

// Indexed by the number of names: entry 0 takes none, entry 5 the unexpected token and four
// expected ones.
const char* const formats[] = {
    "syntax error",
    "syntax error, unexpected %s",
    "syntax error, unexpected %s, expecting %s",
    "syntax error, unexpected %s, expecting %s or %s",
    "syntax error, unexpected %s, expecting %s or %s or %s",
    "syntax error, unexpected %s, expecting %s or %s or %s or %s",
};

} // namespace

const char* translateParserMessage(const char* message) {
    size_t length = std::strlen(message);
    for (const translation_t& t : translations) {
        // Rows are in ascending length, so no later row can match either.
        if (t.length > length) break;
        if (t.length == length && std::strcmp(t.english, message) == 0) return t.key;
    }
    // The caller's own pointer comes back, so the result lives only as long as the message passed
    // in.
    return message;
}

// With the single name "';'" the format is "$syntax_error: $unexpected %s", 29 characters. The
// size is 1 + 29 - 2 + 3 = 31, and a capacity of 30 returns -1 with the capacity set to 62.
int composeMessage(size_t* capacity, char* buffer, const char* const* names, int count) {
    if (count < 0) count = 0;
    if (count > 5) count = 1; // more expected tokens than a message lists: name the unexpected one only
    const char* format = translateParserMessage(formats[count]);

    // Size first: the translated format less two characters per replaced "%s", plus the names and a NUL.
    size_t size = 1;
    int used = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 's' && used < count) {
            size_t nameLength = std::strlen(names[used++]);
            // Checked before adding, since an unsigned sum would wrap round to a small size.
            if (size > std::numeric_limits<size_t>::max() - nameLength) return -2;
            size += nameLength;
            ++p;
        } else {
            if (size == std::numeric_limits<size_t>::max()) return -2;
            ++size;
        }
    }
    // Nothing has been written to the buffer at this point.
    if (*capacity < size) {
        *capacity =
            size <= std::numeric_limits<size_t>::max() / 2 ? 2 * size : std::numeric_limits<size_t>::max();
        return -1;
    }

    // The same walk as the measuring loop. Both must treat "%s" alike, or the text would outgrow
    // the measured size.
    char* out = buffer;
    used = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 's' && used < count) {
            size_t nameLength = std::strlen(names[used]);
            std::memcpy(out, names[used++], nameLength);
            out += nameLength;
            ++p;
        } else {
            *out++ = *p;
        }
    }
    *out = '\0';
    return 0;
}

} // namespace ZOLT
