#pragma once
// A thin layer over the system's dynamic loader. It captures the failure details at the moment of the
// failure, because the loader's error text is consumed by the first read and errno may change afterwards.
#include <string>

namespace kavrel::platform {

// What the system said about a failed loader call: a numeric code (errno, 0 when the loader set none) and
// the loader's own text (empty when it gave none).
struct LoaderError {
    int code = 0;
    std::string text;
};

// Opens the library at exactly this path (RTLD_NOW | RTLD_LOCAL; the loader's own search applies to a name
// without a slash). Returns the module handle, or null with the failure in `error`.
void* openLibrary(const char* path, LoaderError& error);

// The address of `name` in the module. Returns null with the failure in `error` when the symbol is missing.
void* findLibrarySymbol(void* module, const char* name, LoaderError& error);

// Releases a module handle returned by openLibrary. A null handle is ignored.
void closeLibrary(void* module) noexcept;

} // namespace kavrel::platform
