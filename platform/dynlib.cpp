/*
 * Wraps dlopen, dlsym and dlclose; before an open or a lookup the loader's text and errno are
 * reset, so what a failure captures belongs to that call.
 */
#include "platform/dynlib.h"

#include <cerrno>
#include <dlfcn.h>

namespace kavrel::platform {
namespace {

void capture(LoaderError& error) {
    // errno is saved first, since dlerror could change it.
    error.code = errno;
    const char* text = dlerror();
    error.text = text != nullptr ? text : "";
}

} // namespace

void* openLibrary(const char* path, LoaderError& error) {
    dlerror(); // drop a text left over from an earlier call
    errno = 0;
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) capture(error);
    return module;
}

void* findLibrarySymbol(void* module, const char* name, LoaderError& error) {
    dlerror();
    errno = 0;
    void* address = dlsym(module, name);
    if (address == nullptr) capture(error);
    return address;
}

void closeLibrary(void* module) noexcept {
    if (module != nullptr) dlclose(module);
}

} // namespace kavrel::platform
