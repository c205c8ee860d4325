// Imports of dynamic libraries named by a model and the external functions bound to their symbols. The
// library's code runs inside the engine: models must come from trusted users. The name only ever reaches
// the system loader; it never passes through a shell.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/library.h"
#include "model/typeexception.h"
#include "parser/statementbuilder.h"

namespace ZOLT {

std::vector<std::filesystem::path>
StatementBuilder::makeSearchPath(std::vector<std::filesystem::path> given) {
    std::vector<std::filesystem::path> paths;
    paths.emplace_back(); // the name as written, so the loader's own search applies to a bare name
    std::error_code failed;
    std::filesystem::path current = std::filesystem::current_path(failed);
    if (!failed) paths.push_back(std::move(current));
    for (auto& path : given) paths.push_back(std::move(path));
    return paths;
}

void StatementBuilder::dynamicLoad(const char* libraryPath) {
    const std::string quoted = libraryPath;
    if (quoted.size() < 3) {
        handleError(TypeException("Cannot_load_empty_library_path"));
        return;
    }
    const std::filesystem::path name = library_t::toPath(quoted.substr(1, quoted.size() - 2));
    std::vector<std::string> failures;
    for (const std::filesystem::path& directory : librarySearchPath) {
        try {
            const std::string joined = (directory.empty() ? name : directory / name).string();
            document.addLibrary(library_t::load(joined.c_str()));
            return;
        } catch (const std::runtime_error& error) {
            failures.emplace_back(error.what());
        }
    }
    for (const std::string& failure : failures) handleError(TypeException(failure));
}

void StatementBuilder::declExternalFunc(const char* symbol, const char* name) {
    type_t returnType = popType();
    std::vector<type_t> types;
    std::vector<std::string> names;
    parameterList(types, names);
    void* address = nullptr;
    try {
        address = document.lastLibrary().lookup(symbol);
    } catch (const std::runtime_error& error) {
        handleError(TypeException(error.what()));
    }
    type_t type = type_t::createExternalFunction(returnType, types, names, position);
    if (currentFunction != nullptr) leaveFunction();
    openBlocks.clear();
    openFunctionBody(std::make_shared<ExternalBlockStatement>(openFunctionFrame(type, name), address,
                                                              !returnType.is(VOID_TYPE)));
    declFuncEnd();
}

} // namespace ZOLT
