#pragma once

#include <string>

namespace kvtest {

// Text placed inside an XML element of a generated model: the markup characters become entities.
inline std::string xmlText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

} // namespace kvtest
