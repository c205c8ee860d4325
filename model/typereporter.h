#ifndef KAVREL_MODEL_TYPEREPORTER_H
#define KAVREL_MODEL_TYPEREPORTER_H

#include "model/handles.h"

#include <string>

namespace ZOLT {

// Reporting members of the type checker, over the document's addError/addWarning. A template so that the
// model library does not depend on the document class; the checker derives from it.
template <typename DocumentT> class TypeReporter {
public:
    explicit TypeReporter(DocumentT& document) : document(document) {}

    void reportError(const expression_t& expression, const std::string& message) {
        document.addError(expression.getPosition(), message, "(typechecking)");
    }
    void reportError(const type_t& type, const std::string& message) {
        document.addError(type.getPosition(), message, "(typechecking)");
    }
    void reportWarning(const expression_t& expression, const std::string& message) {
        document.addWarning(expression.getPosition(), message, "(typechecking)");
    }

protected:
    DocumentT& document;
};

} // namespace ZOLT

#endif
