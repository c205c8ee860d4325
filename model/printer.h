#ifndef KAVREL_MODEL_PRINTER_H
#define KAVREL_MODEL_PRINTER_H

// Model text meant to be parsed again (function definitions that a scenario translation reads back).
// It differs from expression_t::str only where str's text does not read back as the same expression:
// doubles keep every digit and initialiser lists keep their braces.

#include "model/expression.h"

#include <string>

namespace ZOLT {

std::string readableText(const expression_t& expression);

} // namespace ZOLT

#endif
