#include "check/property_builder.h"

#include "runtime/system.h"

#include <stdexcept>

PropertyBuilder::PropertyBuilder(ZOLT::Document& document, std::shared_ptr<System> system)
    : ZOLT::StatementBuilder(document, {}), system(std::move(system)) {}

PropertyBuilder::~PropertyBuilder() = default;

namespace {

[[noreturn]] void notAvailable() {
    throw std::logic_error("Query parsing is not available yet");
}

} // namespace

void PropertyBuilder::parse(const char*) {
    notAvailable();
}

ZOLT::variable_t* PropertyBuilder::addVariable(ZOLT::type_t, const std::string&, ZOLT::expression_t,
                                               ZOLT::position_t) {
    notAvailable();
}

bool PropertyBuilder::addFunction(ZOLT::type_t, const std::string&, ZOLT::position_t) {
    notAvailable();
}
