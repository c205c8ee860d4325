#pragma once
// The texts of a document's errors or warnings, in the order they were reported.
#include <string>
#include <vector>

#include "model/position.h"

inline std::vector<std::string> messagesOf(const std::vector<ZOLT::error_t>& records) {
    std::vector<std::string> messages;
    for (const ZOLT::error_t& e : records) messages.push_back(e.message);
    return messages;
}
