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
