#ifndef KAVREL_TYPECHECK_TYPEERRORS_H
#define KAVREL_TYPECHECK_TYPEERRORS_H

#include <string>

#include "model/typeexception.h"

// Type errors about a name. Every site that reports one of these words it through the same factory, so
// the client sees one message key per kind of error. duplicateDefinitionError lives beside the exception.
namespace ZOLT {

inline TypeException unknownIdentifierError(const std::string& name) {
    return TypeException("$Unknown_identifier: " + name);
}

inline TypeException hasNoMemberError(const std::string& name) {
    return TypeException("$has_no_member_named " + name);
}

inline TypeException notAStructureError(const std::string& name) {
    return TypeException(name + " $is_not_a_structure");
}

inline TypeException invalidTypeError(const std::string& name) {
    return TypeException("$Invalid_type " + name);
}

inline TypeException noSuchProcessError(const std::string& name) {
    return TypeException("$No_such_process: " + name);
}

inline TypeException notATemplateError(const std::string& name) {
    return TypeException("$Not_a_template: " + name);
}

inline TypeException notAProcessError(const std::string& name) {
    return TypeException(name + " $is_not_a_process");
}

inline TypeException strategyNotDeclaredError(const std::string& name) {
    return TypeException("$strategy_not_declared: " + name);
}

// This one has no message key: clients show the text as it is.
inline TypeException unknownDynamicTemplateError(const std::string& name) {
    return TypeException("Unknown dynamic template " + name);
}

inline TypeException shadowsVariableError(const std::string& name) {
    return TypeException(name + " $shadows_a_variable");
}

} // namespace ZOLT

#endif
