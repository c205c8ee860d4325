#include "server/engine_session.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineSession, LibraryPathsAreTheLibSubdirectoryThenTheDirectory) {
    engine_session session;
    session.setLibraryPaths("/opt/kavrel/bin");
    EXPECT_EQ(session.libraryPaths,
              (std::vector<std::filesystem::path>{"/opt/kavrel/bin/lib", "/opt/kavrel/bin"}));
    // A bare program name has no directory: the list is replaced all the same.
    session.setLibraryPaths(std::filesystem::path("kavrel").parent_path());
    EXPECT_EQ(session.libraryPaths, (std::vector<std::filesystem::path>{"lib", ""}));
}

} // namespace
