#pragma once
// The one object that holds what lives between commands. For now it keeps the directories searched for
// external function libraries; the loaded model and its checker join it later.
#include <filesystem>
#include <vector>

class engine_session {
public:
    std::vector<std::filesystem::path> libraryPaths;

    // Replaces the search list by `dir`/lib and `dir`, in this order.
    void setLibraryPaths(const std::filesystem::path& dir);

    // Releases the loaded model's checker at exit; nothing is loaded yet.
    void releaseAtExit() {}
    // Releases the model checker after the protocol loop; nothing is loaded yet.
    void cleanup() {}
};

// The session the command handlers work on.
extern engine_session engineSession;
