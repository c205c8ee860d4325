#pragma once
// An external function library that a model imports: opened once, its symbols looked up by name, and
// released when its owner (normally the document) deletes it.
#include <filesystem>
#include <memory>
#include <string>

namespace ZOLT {

class library_t {
public:
    // The file suffix of dynamic libraries on this platform, appended when a path does not open as given.
    static const std::string suffix;

    // Opens exactly `path`; when that fails and the path does not already end in the suffix, opens the
    // path with the suffix appended. Throws std::runtime_error "Failed to open dynamic library 0x<code>:
    // <system text>" for the last attempt, or std::filesystem::filesystem_error "Cannot convert character
    // sequence" when the path is not valid UTF-8.
    static std::unique_ptr<library_t> load(const char* path);

    // The address of `name`. Throws std::runtime_error "Failed to find symbol 0x<code>: <system text>";
    // the library stays usable.
    void* lookup(const char* name) const;

    // The text as a file-system path. Throws std::filesystem::filesystem_error "Cannot convert character
    // sequence" when it is not valid UTF-8.
    static std::filesystem::path toPath(const std::string& text);

    ~library_t();
    library_t(const library_t&) = delete;
    library_t& operator=(const library_t&) = delete;

private:
    explicit library_t(void* module) : module(module) {}

    void* module; // never null
};

} // namespace ZOLT
