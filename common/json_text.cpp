/*
 * Writes JSON strings, keys and numbers straight to a stream. Both string writers scan for bytes
 * that need escaping and send the untouched stretch between two of them in one write, with start
 * marking the first byte not yet sent. Numbers take a short cut when the stream's settings are
 * plain scientific, and otherwise go through the stream.
 */
#include "common/json_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <locale>

void write_json_string(std::ostream& output, std::string_view text) {
    output.put('"');
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"' || text[i] == '\\') {
            output.write(text.data() + start, static_cast<std::streamsize>(i - start));
            output.put('\\');
            // The quote or backslash itself stays unsent and opens the next stretch: a"b goes out
            // as a, then a backslash, then "b.
            start = i;
        }
    }
    output.write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
    output.put('"');
}

void write_strict_json_string(std::ostream& output, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    output.put('"');
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up do not count as negative and fall below 0x20, and
        // the shift below gives a valid index into hex.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c != '"' && c != '\\' && c >= 0x20) continue;
        output.write(text.data() + start, static_cast<std::streamsize>(i - start));
        start = i + 1;
        if (c == '"' || c == '\\') {
            output.put('\\').put(static_cast<char>(c));
        } else if (c == '\n') {
            output << "\\n";
        } else if (c == '\t') {
            output << "\\t";
        } else {
            output << "\\u00" << hex[c >> 4] << hex[c & 15];
        }
    }
    output.write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
    output.put('"');
}

void write_json_key(std::ostream& output, std::string_view key) {
    write_json_string(output, key);
    output.put(':');
}

namespace {

// The stream writes a double as printf's %.*e does: no width, sign, point or case flags and the classic
// locale (no grouping, '.' as the point).
bool plainScientific(std::ostream& output) {
    using std::ios_base;
    // floatfield holds the fixed and scientific bits together, so hexadecimal output, which sets
    // both, fails the comparison.
    constexpr ios_base::fmtflags shape =
        ios_base::floatfield | ios_base::showpos | ios_base::showpoint | ios_base::uppercase;
    return (output.flags() & shape) == ios_base::scientific && output.width() == 0 &&
           output.getloc() == std::locale::classic();
}

} // namespace

void write_json_number(std::ostream& output, double value) {
    if (std::isnan(value)) {
        output << "NaN";
    } else if (std::fabs(value) > std::numeric_limits<double>::max()) {
        output << "Infinity";
    } else if (output.precision() >= 0 && output.precision() <= 40 && plainScientific(output)) {
        // The same text as the stream's own formatting, without its trip through vsnprintf: replies of
        // many points are mostly numbers.
        char text[64];
        // At most 48 characters are written (sign, digit, point, 40 decimals and an exponent such
        // as e+308), so 64 suffice.
        const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific,
                                       static_cast<int>(output.precision()));
        output.write(text, end.ptr - text);
    } else {
        output << value;
    }
}
