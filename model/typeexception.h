#ifndef KAVREL_TYPECHECK_TYPEEXCEPTION_H
#define KAVREL_TYPECHECK_TYPEEXCEPTION_H

#include <stdexcept>
#include <string>

namespace ZOLT {

// Type error of the model library. Its text is the message: as a rule a "$" key, possibly followed by a
// name. Builders catch it and report the text as a model error at their current position.
class TypeException : public std::logic_error {
public:
    explicit TypeException(const std::string& message) : std::logic_error(message) {}
    explicit TypeException(const char* message) : std::logic_error(message) {}
};

// The error thrown after a second definition of a name has been added to its scope.
inline TypeException duplicateDefinitionError(const std::string& name) {
    return TypeException("$Duplicate_definition_of " + name);
}

} // namespace ZOLT

#endif
