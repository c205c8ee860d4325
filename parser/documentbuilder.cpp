/*
 * Turns the parser's callbacks into document entries. Names arrive as text and are resolved
 * through the frame stack, while labels and arguments arrive on the expression stack and are
 * popped in reverse order. Begin operations open a scope that the matching End operation closes,
 * also after a reported error, so the calls must stay paired. currentTemplate, currentEdge and
 * currentFunction record what is being built and decide where the next item goes. Many mistakes
 * are recorded through handleError and building continues, but an item that needs a template
 * throws when there is none.
 */
#include "parser/documentbuilder.h"

#include <algorithm>
#include <utility>

#include "model/typeerrors.h"

namespace ZOLT {

DocumentBuilder::DocumentBuilder(Document& document, std::vector<std::filesystem::path> libraryPaths)
    : StatementBuilder(document, std::move(libraryPaths)) {}

DocumentBuilder::~DocumentBuilder() = default;

declarations_t& DocumentBuilder::getCurrentDeclarations() {
    if (currentTemplate != nullptr) return *currentTemplate;
    return document.globals;
}

template_t& DocumentBuilder::templateInProgress() {
    // This throws instead of recording an error, because the callers need a template to write into
    // and have nothing to go on with.
    if (currentTemplate == nullptr) throw TypeException("Must be declared inside of a template");
    return *currentTemplate;
}

// Templates.

void DocumentBuilder::lscProcBegin(const char* name, bool isTimedAutomaton, const std::string& type,
                                   const std::string& mode) {
    // A name announced by declDynamicTemplate gets its body here. The existing template is reused,
    // so the duplicate check below applies only to other names.
    if (template_t* dynamic = document.findDynamicTemplate(name)) {
        currentTemplate = dynamic;
        const frame_t& declared = dynamic->parameters;
        if (declared.getSize() != parameterFrame.getSize()) {
            handleError(TypeException("Inconsistent parameters"));
        } else {
            // The loop runs only when the counts agree, which keeps both indexes in range. Names
            // must match as well as kinds: a parameter declared as a and defined as b is reported,
            // one error for each that differs.
            for (uint32_t i = 0; i < declared.getSize(); ++i) {
                if (declared[i].getName() != parameterFrame[i].getName() ||
                    declared[i].getType().getKind() != parameterFrame[i].getType().getKind()) {
                    handleError(TypeException("Inconsistent parameters"));
                }
            }
        }
        // Set even after a mismatch. bindDynamicVariable refuses a template until this flag is
        // set.
        dynamic->isDefined = true;
    } else {
        // A duplicate is reported but the template is still added, so that its body has somewhere
        // to go.
        if (frameStack.back().getIndexOf(name) != -1) handleError(duplicateDefinitionError(name));
        const auto& charts = lscTemplateNames;
        // A listed name is built as a chart even if isTimedAutomaton is true. The automaton branch
        // therefore needs both the flag and a name missing from the list.
        bool listedChart = std::find(charts.begin(), charts.end(), name) != charts.end();
        if (isTimedAutomaton && !listedChart) {
            currentTemplate = &document.addTemplate(name, parameterFrame, position, true, "", "");
        } else {
            currentTemplate = &document.addTemplate(name, parameterFrame, position, false, type, mode);
        }
    }
    // The template's own frame becomes the innermost scope, so names in the body resolve there
    // first. procEnd pops it.
    pushFrame(currentTemplate->frame);
    parameterFrame = frame_t::createFrame();
}

void DocumentBuilder::procEnd() {
    // With no current template, getCurrentDeclarations returns to the global declarations.
    currentTemplate = nullptr;
    popFrame();
}

void DocumentBuilder::declDynamicTemplate(const std::string& name) {
    currentTemplate = nullptr;
    if (frameStack.back().getIndexOf(name) != -1) handleError(duplicateDefinitionError(name));
    for (uint32_t i = 0; i < parameterFrame.getSize(); ++i) {
        type_t type = parameterFrame[i].getType();
        bool passes = type.is(INT) || type.is(BOOL);
        // Other prefixes may sit above the REF node, so the loop follows first children until it
        // stands on REF, and the type below that must be BROADCAST. The size test stops the walk
        // at a type without children, which then does not pass.
        if (!passes && type.is(REF)) {
            // A reference to a broadcast channel is the one reference allowed.
            type_t reference = type;
            while (reference.getKind() != REF && reference.size() > 0) reference = reference[0];
            passes = reference.size() > 0 && reference[0].is(BROADCAST);
        }
        if (!passes) {
            handleError(TypeException(
                "Dynamic template parameters can either be boolean or integer and cannot be references"));
        }
    }
    // The template is added even if a parameter was refused, so later uses of its name still find
    // it. Its body comes with lscProcBegin.
    document.addDynamicTemplate(name, parameterFrame, position);
    parameterFrame = frame_t::createFrame();
}

// Locations and branchpoints.

void DocumentBuilder::procState(const char* name, bool hasInvariant, bool hasExponentialRate) {
    template_t& templ = templateInProgress();
    // The rate is popped first because it was pushed after the invariant. Swapping these two lines
    // would exchange the labels whenever both are present.
    expression_t rate = hasExponentialRate ? popExpression() : expression_t();
    expression_t invariant = hasInvariant ? popExpression() : expression_t();
    templ.addLocation(name, invariant, rate, position);
}

// The mark that comes first wins: a committed location later marked urgent gives an error and
// stays committed. The new mark is wrapped around the existing type, so the symbol keeps what it
// already had.
void DocumentBuilder::markLocation(const char* name, kind_t mark, kind_t excluded) {
    symbol_t symbol;
    if (!resolve(name, symbol) || !symbol.getType().is(LOCATION)) {
        handleError(TypeException("$Location_expected"));
    } else if (symbol.getType().is(excluded)) {
        handleError(TypeException("$States_cannot_be_committed_and_urgent_at_the_same_time"));
    } else {
        symbol.setType(symbol.getType().createPrefix(mark, position));
    }
}

void DocumentBuilder::procStateCommit(const char* name) {
    markLocation(name, COMMITTED, URGENT);
}

void DocumentBuilder::procStateUrgent(const char* name) {
    markLocation(name, URGENT, COMMITTED);
}

void DocumentBuilder::procStateInit(const char* name) {
    symbol_t symbol;
    if (!resolve(name, symbol) || !symbol.getType().is(LOCATION)) {
        handleError(TypeException("$Location_expected"));
        return;
    }
    // A later call replaces the initial location, while a name that is not a location leaves the
    // earlier choice in place.
    templateInProgress().init = symbol;
}

void DocumentBuilder::procBranchpoint(const char* name) {
    templateInProgress().addBranchpoint(name, position);
}

// Edges.

void DocumentBuilder::procEdgeBegin(const char* source, const char* target, bool controllable,
                                    const char* actionName) {
    // Edges may start or end at a branchpoint as well as at a location, so both kinds are accepted
    // for either end.
    auto endpoint = [this](const char* name, symbol_t& symbol) {
        if (!resolve(name, symbol)) return false;
        type_t type = symbol.getType();
        return type.is(LOCATION) || type.is(BRANCHPOINT);
    };
    symbol_t from, to;
    if (!endpoint(source, from)) {
        handleError(TypeException("$No_such_location_or_branchpoint_(source)"));
        pushFrame(frame_t::createFrame(frameStack.back())); // for procEdgeEnd to pop
        return;
    }
    if (!endpoint(target, to)) {
        handleError(TypeException("$No_such_location_or_branchpoint_(destination)"));
        pushFrame(frame_t::createFrame(frameStack.back()));
        return;
    }
    currentEdge = &templateInProgress().addEdge(from, to, controllable, actionName);
    // Guard, assignment and probability start as constant 1, so an edge that omits them still has
    // expressions there. The synchronisation gets no such default.
    currentEdge->guard = makeConstant(1);
    currentEdge->assign = makeConstant(1);
    currentEdge->prob = makeConstant(1);
    // The select names live in a scope inside the template's, and the labels are read while it is
    // innermost, so they can use those names.
    currentEdge->select = frame_t::createFrame(frameStack.back());
    pushFrame(currentEdge->select);
}

void DocumentBuilder::procEdgeEnd(const char*, const char*) {
    // procEdgeBegin pushes one frame whether or not it could add the edge, so one pop is right in
    // both cases.
    popFrame();
}

void DocumentBuilder::procSelect(const char* name) {
    if (currentEdge == nullptr) {
        // No edge to declare into: the type its declaration pushed goes with it.
        handleError(TypeException("Must be declared inside of an edge"));
        popType();
        return;
    }
    addSelectSymbol(name, currentEdge->select, position);
}

void DocumentBuilder::procGuard() {
    if (currentEdge == nullptr) {
        handleError(TypeException("Must be declared inside of an edge"));
        return;
    }
    currentEdge->guard = popExpression();
}

void DocumentBuilder::procSync(int32_t direction) {
    if (currentEdge == nullptr) {
        handleError(TypeException("Must be declared inside of an edge"));
        return;
    }
    currentEdge->sync = expression_t::createSync(popExpression(), direction, position);
}

void DocumentBuilder::procUpdate() {
    if (currentEdge == nullptr) {
        handleError(TypeException("Must be declared inside of an edge"));
        return;
    }
    currentEdge->assign = popExpression();
}

void DocumentBuilder::procProb() {
    if (currentEdge == nullptr) {
        handleError(TypeException("Must be declared inside of an edge"));
        return;
    }
    currentEdge->prob = popExpression();
}

// Instances and the system line.

void DocumentBuilder::instantiationBegin(const char* name, uint32_t, const char* templateName) {
    if (frameStack.back().getIndexOf(name) != -1) handleError(duplicateDefinitionError(name));
    symbol_t templ;
    // VOID_TYPE stands in for an unresolved name, so a single test catches both an unknown name
    // and one that is not a template.
    kind_t kind = resolve(templateName, templ) ? templ.getType().getKind() : VOID_TYPE;
    if (kind != INSTANCE && kind != LSC_INSTANCE) handleError(TypeException("$Not_a_template"));
    frame_t scope = frame_t::createFrame(frameStack.back());
    scope.add(parameterFrame);
    // Pushed even after an error, because instantiationEnd always pops. The new instance's own
    // parameters are in this scope, so its arguments can refer to them.
    pushFrame(scope);
    parameterFrame = frame_t::createFrame();
}

bool DocumentBuilder::popArguments(uint32_t argumentCount, uint32_t arity,
                                   std::vector<expression_t>& arguments) {
    if (argumentCount != arity) {
        handleError(TypeException(argumentCount < arity ? "$Too_few_arguments" : "$Too_many_arguments"));
        popExpressions(argumentCount);
        return false;
    }
    arguments.resize(arity);
    // The last argument is on top of the stack, so the array is filled from the back: with arity 2
    // the first pop goes to index 1 and the second to index 0. Testing before the decrement ends
    // the unsigned loop correctly, also for arity 0.
    for (uint32_t i = arity; i-- > 0;) arguments[i] = popExpression();
    return true;
}

void DocumentBuilder::instantiationEnd(const char* name, uint32_t, const char* templateName,
                                       uint32_t argumentCount) {
    frame_t parameters = frameStack.back();
    popFrame();
    symbol_t templ;
    kind_t kind = resolve(templateName, templ) ? templ.getType().getKind() : VOID_TYPE;
    if (kind != INSTANCE && kind != LSC_INSTANCE) {
        // instantiationBegin has already reported this name, so only the arguments are dropped
        // here.
        popExpressions(argumentCount);
        return;
    }
    uint32_t arity = templ.getType().size();
    // The cast relies on the kind test above: the data is read as an instance only for these two
    // kinds.
    auto* source = static_cast<instance_t*>(templ.getData());
    std::vector<expression_t> arguments;
    if (!popArguments(argumentCount, arity, arguments)) return;
    instance_t& instance = kind == INSTANCE
                               ? document.addInstance(name, *source, parameters, arguments, position)
                               : document.addLscInstance(name, *source, parameters, arguments, position);
    // If a parameter N sizes an array in the source, the symbols gathered from its argument are
    // recorded for the new instance too. An instance made from this one can then pass them on in
    // turn.
    for (uint32_t i = 0; i < arity; ++i) {
        if (source->arraySizeSymbols.count(source->parameters[i]) != 0) {
            collectReadClosure(instance.arraySizeSymbols, arguments[i]);
        }
    }
}

void DocumentBuilder::process(const char* name) {
    symbol_t symbol;
    // Both failures throw, so neither addProcess nor procPriority runs for a bad name.
    if (!resolve(name, symbol)) throw noSuchProcessError(name);
    if (symbol.getType().getKind() != INSTANCE) throw notATemplateError(symbol.getName());
    document.addProcess(*static_cast<instance_t*>(symbol.getData()), position);
    // The process takes the level in force now. With one incProcPriority call between B and C, the
    // list A, B, C gets levels 0, 0 and 1.
    procPriority(name);
}

void DocumentBuilder::processListEnd() {}

void DocumentBuilder::done() {}

void DocumentBuilder::incProcPriority() {
    ++procPriorityLevel;
}

// Unlike process, this records an unknown name and carries on.
void DocumentBuilder::procPriority(const std::string& name) {
    symbol_t symbol;
    if (resolve(name, symbol)) {
        document.setProcPriority(name, procPriorityLevel);
    } else {
        handleError(noSuchProcessError(name));
    }
}

void DocumentBuilder::beginChanPriority() {
    document.beginChanPriority(popExpression());
}

void DocumentBuilder::addChanPriority(char separator) {
    document.addChanPriority(separator, popExpression());
}

void DocumentBuilder::defaultChanPriority() {
    // An empty expression stands for the default entry, so beginChanPriority and addChanPriority
    // can pop it like a named channel.
    pushExpression(expression_t());
}

// Variables and functions.

variable_t* DocumentBuilder::addVariable(type_t type, const std::string& name, expression_t initialiser,
                                         position_t position) {
    // Inside a function the variable goes to that function and the innermost frame, which keeps it
    // local to its block. Elsewhere it joins the template's or the global declarations.
    if (currentFunction != nullptr) {
        return document.addVariableToFunction(currentFunction, frameStack.back(), std::move(type), name,
                                              std::move(initialiser), position);
    }
    return getCurrentDeclarations().addVariable(std::move(type), name, std::move(initialiser), position);
}

bool DocumentBuilder::addFunction(type_t type, const std::string& name, position_t position) {
    // Functions follow the same choice between template and global declarations, and the result is
    // passed straight back to the caller.
    return getCurrentDeclarations().addFunction(std::move(type), name, position, currentFunction);
}

} // namespace ZOLT
