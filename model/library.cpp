/*
 * Opens a dynamic library, looks up its symbols and closes it again. load makes one attempt with
 * the path as given and, unless it already ends in the suffix, a second with the suffix appended;
 * just a successful open creates an object, so the destructor always has a module to close. Loader
 * failures become exceptions through errorText.
 */
#include "model/library.h"

#include "platform/dynlib.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace ZOLT {
namespace {

using kavrel::platform::LoaderError;

// The code is printed in hexadecimal without padding: 126 gives "0x7e". The colon appears only
// when the system supplied a text.
std::string errorText(const char* message, const LoaderError& error) {
    char code[16];
    std::snprintf(code, sizeof code, "%x", static_cast<unsigned>(error.code));
    std::string text = std::string(message) + " 0x" + code;
    if (!error.text.empty()) text += ": " + error.text;
    return text;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length;
        std::uint32_t point;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            point = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            point = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        // Must come before the loop, which reads length - 1 bytes after the lead byte; a sequence
        // cut off at the end is rejected here.
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        // Indexed by sequence length, so the first two entries are fillers. Example: C0 80 decodes
        // to 0, below the 0x80 a two-byte form needs, and is rejected as overlong; ED A0 80
        // decodes to 0xD800, a surrogate.
        static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace

// The path as the file system sees it; a text that is not UTF-8 cannot be a path of ours.
std::filesystem::path library_t::toPath(const std::string& text) {
    if (!isValidUtf8(text)) {
        throw std::filesystem::filesystem_error("Cannot convert character sequence",
                                                std::make_error_code(std::errc::illegal_byte_sequence));
    }
    return std::filesystem::path(text);
}

const std::string library_t::suffix = ".so";

std::unique_ptr<library_t> library_t::load(const char* path) {
    LoaderError error;
    if (void* module = kavrel::platform::openLibrary(path, error)) {
        return std::unique_ptr<library_t>(new library_t(module));
    }
    const std::string text = path;
    // Only the last extension counts: "libx.so.6" has the extension ".6", so "libx.so.6.so" is
    // tried next.
    if (toPath(text).extension() == suffix) {
        throw std::runtime_error(errorText("Failed to open dynamic library", error));
    }
    const std::string withSuffix = toPath(text + suffix).string();
    if (void* module = kavrel::platform::openLibrary(withSuffix.c_str(), error)) {
        return std::unique_ptr<library_t>(new library_t(module));
    }
    throw std::runtime_error(errorText("Failed to open dynamic library", error));
}

void* library_t::lookup(const char* name) const {
    LoaderError error;
    void* address = kavrel::platform::findLibrarySymbol(module, name, error);
    // A null address is treated as failure, so callers never receive null.
    if (address == nullptr) throw std::runtime_error(errorText("Failed to find symbol", error));
    return address;
}

library_t::~library_t() {
    // Addresses obtained from lookup must not be used after this.
    kavrel::platform::closeLibrary(module);
}

} // namespace ZOLT
