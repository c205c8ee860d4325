#include "server/engine_session.h"

engine_session engineSession;

void engine_session::setLibraryPaths(const std::filesystem::path& dir) {
    libraryPaths = {dir / "lib", dir};
}
