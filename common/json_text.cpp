#include "common/json_text.h"

#include <cmath>
#include <limits>

void write_json_string(std::ostream& output, std::string_view text) {
    output.put('"');
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"' || text[i] == '\\') {
            output.write(text.data() + start, static_cast<std::streamsize>(i - start));
            output.put('\\');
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

void write_json_number(std::ostream& output, double value) {
    if (std::isnan(value)) {
        output << "NaN";
    } else if (std::fabs(value) > std::numeric_limits<double>::max()) {
        output << "Infinity";
    } else {
        output << value;
    }
}
