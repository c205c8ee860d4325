// The model document: templates, instantiation, processes, template members, declarations, priorities,
// flags, libraries and errors.
#include "model/document.h"
#include "model/typeexception.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ZOLT;

namespace {

const type_t intType = type_t::createPrimitive(INT);

// The frame has no parent. addTemplate gives the template a frame of its own under the globals and
// repeats these names in it.
frame_t parametersOf(std::initializer_list<const char*> names) {
    frame_t frame = frame_t::createFrame();
    for (const char* name : names) frame.addSymbol(name, intType, position_t());
    return frame;
}

// Names come in list order, duplicates included, so comparing the result also checks the order of
// the symbols.
std::vector<std::string> namesOf(const frame_t& frame) {
    std::vector<std::string> names;
    for (const symbol_t& symbol : frame) names.push_back(symbol.getName());
    return names;
}

// The argument bound to the parameter of `record`'s template frame with this name.
expression_t boundTo(const instance_t& record, const std::string& name) {
    for (const auto& [parameter, argument] : record.mapping) {
        if (parameter.getName() == name) return argument;
    }
    // An unbound name gives an empty expression instead of a failure, so a missing binding shows
    // up in the comparison made by the caller.
    return expression_t();
}

TEST(Document, StartsEmptyWithAllMethodsSupported) {
    Document document;
    EXPECT_TRUE(document.symbolic && document.stochastic && document.concrete);
    EXPECT_FALSE(document.hasPriorityDeclaration() || document.hasStrictInvariants() ||
                 document.hasClockRates() || document.hasStrictLowerBoundsInGuards() ||
                 document.clockGuardOnUrgentEdge || document.clockGuardOnBroadcastReceiver);
    EXPECT_EQ(document.syncUsed, 0);
    EXPECT_FALSE(document.globals.frame.hasParent());
    EXPECT_TRUE(document.globals.frame.empty());
    EXPECT_TRUE(document.templates.empty() && document.processes.empty() && document.queriesEmpty());
    EXPECT_TRUE(document.getBeforeUpdate().empty() && document.getAfterUpdate().empty());

    // The flags are given in the order symbolic, stochastic, concrete, so the middle value
    // switches off stochastic alone.
    document.setFeatureFlags({true, false, true});
    document.recordClockRate();
    EXPECT_FALSE(document.stochastic);
    EXPECT_TRUE(document.symbolic && document.concrete && document.hasClockRates());
}

TEST(Document, TemplatesAndInstantiation) {
    Document document;
    template_t& templ = document.addTemplate("T", parametersOf({"a", "b"}), position_t(), true, "", "");
    // A template is also an instance of itself: templ points back at it, nothing is bound yet, and
    // both parameters count as free.
    EXPECT_EQ(templ.unbound, 2u);
    EXPECT_EQ(templ.arguments, 0u);
    EXPECT_EQ(templ.templ, &templ);
    EXPECT_EQ(namesOf(templ.frame), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(templ.frame.getParent() == document.globals.frame);
    EXPECT_EQ(templ.uid.getType().getKind(), INSTANCE);
    EXPECT_EQ(templ.uid.getType().size(), 2u);
    // The user data is an untyped pointer that holds the address of the instance_t part. The cast
    // matters because that address can differ from the address of the whole template_t, and a
    // reader has to cast back to the same type.
    EXPECT_EQ(templ.uid.getData(), static_cast<instance_t*>(&templ));
    EXPECT_FALSE(templ.isInvariant());
    symbol_t found;
    ASSERT_TRUE(document.globals.frame.resolve("T", found));
    EXPECT_TRUE(found == templ.uid);

    // Partial instantiation: one new parameter x, arguments x and 2.
    frame_t ownParameters = parametersOf({"x"});
    // The identifier is built from the parameter's own symbol, so the frame must exist before the
    // arguments are written.
    const expression_t x = expression_t::createIdentifier(ownParameters[0]);
    instance_t& partial =
        document.addInstance("I", templ, ownParameters, {x, expression_t::createConstant(2)}, position_t());
    // Here unbound counts the new parameters (x) and arguments counts the values passed (x and 2).
    // The parameter list puts the free ones first, so its first unbound entries are those still to
    // be given.
    EXPECT_EQ(partial.unbound, 1u);
    EXPECT_EQ(partial.arguments, 2u);
    EXPECT_EQ(partial.templ, &templ);
    EXPECT_EQ(namesOf(partial.parameters), (std::vector<std::string>{"x", "a", "b"}));
    EXPECT_EQ(namesOf(ownParameters), (std::vector<std::string>{"x", "a", "b"})); // the frame is shared
    // Arguments are paired with the free parameters of the source in order: a receives x and b
    // receives 2. The parameter x has no entry yet.
    EXPECT_EQ(partial.mapping.size(), 2u);
    EXPECT_TRUE(boundTo(partial, "a") == x);
    EXPECT_EQ(boundTo(partial, "b").getValue(), 2);
    EXPECT_EQ(partial.uid.getType().getKind(), INSTANCE);
    EXPECT_EQ(partial.uid.getType().size(), 1u); // only x is free
    EXPECT_EQ(partial.uid.getData(), &partial);

    // Instantiating the instance again binds x and keeps the earlier bindings.
    instance_t& full = document.addInstance("J", partial, frame_t::createFrame(),
                                            {expression_t::createConstant(5)}, position_t());
    EXPECT_EQ(full.unbound, 0u);
    EXPECT_EQ(full.arguments, 1u);
    // The two bindings copied from partial and the new one for x make three.
    EXPECT_EQ(full.mapping.size(), 3u);
    EXPECT_EQ(boundTo(full, "x").getValue(), 5);
    // Binding x does not rewrite earlier arguments: a still maps to the identifier x. To get its
    // value, a reader must follow a to x and then x to 5.
    EXPECT_TRUE(boundTo(full, "a") == x);
    EXPECT_EQ(partial.mapping.size(), 2u); // the source's mapping was copied, not shared

    instance_t& chart = document.addLscInstance(
        "K", templ, frame_t::createFrame(),
        {expression_t::createConstant(1), expression_t::createConstant(2)}, position_t());
    EXPECT_EQ(chart.uid.getType().getKind(), LSC_INSTANCE);
    EXPECT_EQ(document.lscInstances.size(), 1u);
    EXPECT_EQ(document.instances.size(), 2u);
}

TEST(Document, ProcessesGetASetTypeWhileParametersAreFree) {
    Document document;
    template_t& templ = document.addTemplate("T", parametersOf({"a"}), position_t(), true, "", "");
    // The order of these two calls matters for the labels expected below, since members follow the
    // parameters in the template's frame.
    templ.addLocation("L", expression_t(), expression_t(), position_t());
    templ.addVariable(intType, "v", expression_t(), position_t());
    instance_t& open = document.addInstance("Open", templ, parametersOf({"x"}),
                                            {expression_t::createConstant(1)}, position_t());
    instance_t& closed = document.addInstance("Closed", templ, frame_t::createFrame(),
                                              {expression_t::createConstant(1)}, position_t());

    // Open binds a but leaves x free, so it stands for one process per value of x. Its set type
    // has one entry, labelled x.
    instance_t& set = document.addProcess(open, position_t());
    EXPECT_EQ(set.uid.getType().getKind(), PROCESS_SET);
    EXPECT_EQ(set.uid.getType().size(), 1u);
    EXPECT_EQ(set.uid.getType().getLabel(0), "x");

    instance_t& process = document.addProcess(closed, position_t());
    const type_t type = process.uid.getType();
    EXPECT_EQ(type.getKind(), PROCESS);
    std::vector<std::string> labels;
    for (uint32_t i = 0; i < type.size(); ++i) labels.push_back(type.getLabel(i));
    EXPECT_EQ(labels, (std::vector<std::string>{"a", "L", "v"})); // every name of the template
    EXPECT_EQ(process.uid.getName(), "Closed");
    // A process gets a new symbol with the name of its instance, so the globals now hold Closed
    // twice. The checks below therefore search by symbol and not by name.
    EXPECT_FALSE(process.uid == closed.uid);
    EXPECT_EQ(process.uid.getData(), &process);
    EXPECT_EQ(process.mapping, closed.mapping);
    EXPECT_EQ(document.processes.size(), 2u);

    // Only the first process with the symbol goes, and the symbol leaves the global frame.
    document.processes.push_back(process);
    // The symbol is copied first because process refers to the element that is about to be erased.
    const symbol_t uid = process.uid;
    document.removeProcess(uid);
    EXPECT_EQ(document.processes.size(), 2u);
    EXPECT_TRUE(document.processes.front().uid == set.uid);
    EXPECT_TRUE(document.processes.back().uid == uid);
    EXPECT_EQ(document.globals.frame.getIndexOf(uid), -1);
    // The instance's own Closed symbol must survive, which a removal by name could not ensure.
    EXPECT_NE(document.globals.frame.getIndexOf(closed.uid), -1);
}

TEST(Document, DynamicTemplatesAndTheirCachedList) {
    Document document;
    // A static template comes first, to show that it neither enters the dynamic list nor takes up
    // a dynamic index.
    document.addTemplate("S", frame_t::createFrame(), position_t(), true, "", "");
    template_t& first = document.addDynamicTemplate("D", parametersOf({"p"}), position_t());
    EXPECT_TRUE(first.dynamic && first.isTA);
    EXPECT_FALSE(first.isDefined);
    EXPECT_EQ(first.dynamicIndex, 0);
    EXPECT_EQ(first.unbound, 1u);

    // The result is a reference to a list held by the document, so a change made through it is
    // seen by the next caller.
    std::vector<template_t*>& cached = document.getDynamicTemplates();
    EXPECT_EQ(cached, std::vector<template_t*>{&first});
    // The null entry serves as a marker: a rebuild would put the pointer back, so finding null
    // again proves that the cached list was returned.
    cached[0] = nullptr; // not rebuilt while the number of dynamic templates is unchanged
    EXPECT_EQ(&document.getDynamicTemplates(), &cached);
    EXPECT_EQ(document.getDynamicTemplates()[0], nullptr);

    template_t& second = document.addDynamicTemplate("E", frame_t::createFrame(), position_t());
    EXPECT_EQ(second.dynamicIndex, 1);
    // The count went from 1 to 2, so the list is rebuilt and the null marker is replaced by the
    // first template again.
    EXPECT_EQ(document.getDynamicTemplates(), (std::vector<template_t*>{&first, &second}));

    EXPECT_EQ(document.findDynamicTemplate("E"), &second);
    // The dynamic search ignores static templates, while findTemplate covers both kinds and gives
    // null for an unknown name.
    EXPECT_EQ(document.findDynamicTemplate("S"), nullptr);
    EXPECT_EQ(document.findTemplate("S"), &document.templates.front());
    EXPECT_EQ(document.findTemplate("D"), &first); // dynamic templates are searched last
    EXPECT_EQ(document.findTemplate("none"), nullptr);
}

// In each scope under test a second declaration of a name throws, but only after its record was
// stored. A caller that catches the error therefore goes on with both records in place.
TEST(Document, DuplicateNamesAreReportedAfterAdding) {
    struct Case {
        const char* what;
        // Adds a declaration named `name` to the scope under test; returns how many records that scope has.
        std::function<size_t(Document&, const std::string& name)> add;
    };
    const std::vector<Case> cases = {
        {"global variable",
         [](Document& d, const std::string& name) {
             d.globals.addVariable(intType, name, expression_t(), position_t());
             return d.globals.variables.size();
         }},
        {"location",
         [](Document& d, const std::string& name) {
             d.templates.back().addLocation(name, expression_t(), expression_t(), position_t());
             return d.templates.back().locations.size();
         }},
        {"branchpoint",
         [](Document& d, const std::string& name) {
             d.templates.back().addBranchpoint(name, position_t());
             return d.templates.back().branchpoints.size();
         }},
        {"function local",
         [](Document& d, const std::string& name) {
             // Each case runs on a fresh document with a single function, so the last one is the
             // function whose body was set up.
             function_t& function = d.globals.functions.back();
             d.addVariableToFunction(&function, function.body->frame, intType, name, expression_t(),
                                     position_t());
             return function.variables.size();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document document;
        document.addTemplate("T", frame_t::createFrame(), position_t(), true, "", "");
        function_t* function = nullptr;
        document.globals.addFunction(type_t(), "f", position_t(), function);
        // The function local case reads the frame of this body, so it must exist before any
        // declaration is added. Its parent is the global frame, which makes outer a name of an
        // enclosing scope.
        function->body = std::make_shared<BlockStatement>(frame_t::createFrame(document.globals.frame));
        document.globals.addVariable(intType, "outer", expression_t(), position_t());

        // The count is 2 for global variables, where outer is already present, and 1 for the other
        // scopes. The checks therefore compare with this value instead of a fixed number.
        const size_t first = c.add(document, "n");
        try {
            c.add(document, "n");
            ADD_FAILURE() << "no error for the second n";
        } catch (const TypeException& e) {
            EXPECT_STREQ(e.what(), "$Duplicate_definition_of n");
        }
        // One of the two extra records is the rejected n and the other is m. If the duplicate had
        // been dropped, the count would be first + 1.
        EXPECT_EQ(c.add(document, "m"), first + 2); // the duplicate stayed
        // For the global scope outer is not an enclosing name but one of its own, so adding it
        // again would be a real duplicate.
        if (std::string(c.what) != "global variable") {
            EXPECT_NO_THROW(c.add(document, "outer")); // a name of an enclosing scope is no duplicate
        }
    }
}

TEST(Document, VariableAndFunctionRecords) {
    Document document;
    const expression_t init = expression_t::createConstant(7);
    variable_t* variable = document.globals.addVariable(intType, "v", init, position_t());
    EXPECT_TRUE(variable->expr == init);
    // The symbol leads back to its record through this pointer, so the record must stay at its
    // address for as long as the symbol is used.
    EXPECT_EQ(variable->uid.getData(), variable);
    EXPECT_TRUE(variable->uid.getFrame() == document.globals.frame);

    function_t* first = nullptr;
    function_t* second = nullptr;
    EXPECT_TRUE(document.globals.addFunction(type_t(), "f", position_t(), first));
    // A repeated function name is reported by the return value and not by an exception. The record
    // is added anyway and the pointer is filled in, so callers must check the result and not the
    // pointer.
    EXPECT_FALSE(document.globals.addFunction(type_t(), "f", position_t(), second));
    EXPECT_NE(first, second);
    EXPECT_EQ(document.globals.functions.size(), 2u);
    EXPECT_EQ(second->uid.getData(), second);

    // The global v does not clash with the one added here, since just the frame that receives the
    // symbol is checked for duplicates.
    frame_t local = frame_t::createFrame(document.globals.frame);
    variable_t* inner = document.addVariableToFunction(first, local, intType, "v", init, position_t());
    // The record goes to the function and the symbol to the frame passed in. That lets a nested
    // block supply its own frame while the function keeps all the records together.
    EXPECT_EQ(&first->variables.front(), inner);
    EXPECT_TRUE(local[0] == inner->uid);
    EXPECT_TRUE(document.globals.variables.size() == 1);
}

TEST(Document, CopyVariablesSharesSymbolsAndInitialisers) {
    Document document;
    template_t& from = document.addTemplate("A", frame_t::createFrame(), position_t(), true, "", "");
    template_t& to = document.addTemplate("B", frame_t::createFrame(), position_t(), true, "", "");
    from.addVariable(intType, "v", expression_t::createConstant(1), position_t());
    from.addVariable(intType, "w", expression_t(), position_t());
    // No new symbols are made: B lists the symbols of A, so a change of type or name made through
    // one template shows in the other.
    document.copyVariables(from, to);
    ASSERT_EQ(to.variables.size(), 2u);
    EXPECT_TRUE(to.variables.front().uid == from.variables.front().uid);
    EXPECT_TRUE(to.variables.front().expr == from.variables.front().expr);
    EXPECT_EQ(namesOf(to.frame), (std::vector<std::string>{"v", "w"}));
    // The copies still belong to A, so going from a variable of B to its frame leads to A's frame
    // and not to the one that lists it here.
    EXPECT_TRUE(to.variables.back().uid.getFrame() == from.frame);
}

TEST(Document, TemplateMembersAreNumberedFromZero) {
    Document document;
    template_t& templ = document.addTemplate("T", frame_t::createFrame(), position_t(), true, "", "");
    location_t& a = templ.addLocation("A", expression_t(), expression_t(), position_t());
    location_t& b = templ.addLocation("B", expression_t(), expression_t(), position_t());
    branchpoint_t& c = templ.addBranchpoint("C", position_t());
    // Locations, branchpoints and edges each have their own counter, so a number identifies a
    // member only together with its kind.
    EXPECT_EQ(a.nr, 0);
    EXPECT_EQ(b.nr, 1);
    EXPECT_EQ(c.nr, 0);
    EXPECT_EQ(a.uid.getType().getKind(), LOCATION);
    EXPECT_EQ(c.uid.getType().getKind(), BRANCHPOINT);

    // Each end is sorted by what its symbol stands for: a location fills src or dst, a branchpoint
    // srcb or dstb, and the other pointer of the pair stays null. Code that follows an edge has to
    // test both.
    edge_t& first = templ.addEdge(a.uid, c.uid, true, "go");
    edge_t& second = templ.addEdge(c.uid, b.uid, false, "");
    EXPECT_EQ(first.nr, 0);
    EXPECT_EQ(second.nr, 1);
    EXPECT_TRUE(first.control);
    EXPECT_EQ(first.actname, "go");
    EXPECT_EQ(first.src, &a);
    EXPECT_EQ(first.srcb, nullptr);
    EXPECT_EQ(first.dst, nullptr);
    EXPECT_EQ(first.dstb, &c);
    EXPECT_EQ(second.srcb, &c);
    EXPECT_EQ(second.dst, &b);
    EXPECT_TRUE(first.guard.empty() && first.assign.empty() && first.sync.empty() && first.prob.empty());

    // Appending never moves earlier records, which edges and symbols point at.
    for (int i = 0; i < 200; ++i) templ.addLocation("L" + std::to_string(i), {}, {}, position_t());
    // Two hundred additions would make a contiguous array reallocate and leave these pointers
    // dangling, so the container must be one whose elements stay in place.
    EXPECT_EQ(first.src, &templ.locations.front());
    EXPECT_EQ(a.uid.getData(), &templ.locations.front());
}

TEST(Document, ChartElementsAndTheirLookups) {
    Document document;
    template_t& chart =
        document.addTemplate("C", frame_t::createFrame(), position_t(), false, "existential", "");
    // A new line has a number but no symbol that leads back to it, so the setup continues below
    // before the line can be used as an anchor.
    instance_line_t& l0 = chart.addInstanceLine();
    instance_line_t& l1 = chart.addInstanceLine();
    EXPECT_EQ(l0.instanceNr, 0);
    EXPECT_EQ(l1.instanceNr, 1);
    // The builder gives each line a symbol whose user data is the line.
    l0.uid = chart.frame.addSymbol("p", type_t::createPrimitive(INSTANCE_LINE), position_t(), &l0);
    l1.uid = chart.frame.addSymbol("q", type_t::createPrimitive(INSTANCE_LINE), position_t(), &l1);

    // The calls take symbols but store pointers to lines, which they reach through the user data.
    // The lines must therefore have their symbols by now.
    message_t& message = chart.addMessage(l0.uid, l1.uid, 3, true);
    update_t& update = chart.addUpdate(l0.uid, 5, false);
    condition_t& condition = chart.addCondition({l1.uid}, 5, false, true);
    // This shares place 5 with the condition before it and also covers l1, so the lookups below
    // have two candidates on that line.
    condition_t& later = chart.addCondition({l0.uid, l1.uid}, 5, false, false);
    EXPECT_EQ(message.nr, 0);
    EXPECT_EQ(update.nr, 0);
    EXPECT_EQ(condition.nr, 0);
    EXPECT_EQ(later.nr, 1);
    EXPECT_EQ(message.src, &l0);
    EXPECT_EQ(message.dst, &l1);
    EXPECT_TRUE(message.isInPrechart);
    EXPECT_EQ(update.anchor, &l0);
    EXPECT_TRUE(condition.isHot);
    // A message that was not added to a template has number -1, which cannot be mistaken for the
    // first one, numbered 0.
    EXPECT_EQ(message_t().nr, -1);

    condition_t* foundCondition = nullptr;
    EXPECT_TRUE(chart.getCondition(l1, 5, foundCondition));
    // Both conditions cover l1 at 5, and the one added first wins.
    EXPECT_EQ(foundCondition, &condition);
    EXPECT_TRUE(chart.getCondition(l0, 5, foundCondition));
    // The first condition is not anchored to l0, so the search goes on to the second.
    EXPECT_EQ(foundCondition, &later);
    // The place must match exactly; 4 does not pick up the conditions at 5.
    EXPECT_FALSE(chart.getCondition(l0, 4, foundCondition));

    update_t* foundUpdate = nullptr;
    EXPECT_FALSE(chart.getUpdate(l1, 5, foundUpdate));
    // With a list, one matching line is enough: l1 has no update at 5, but l0 has.
    EXPECT_TRUE(chart.getUpdate(std::vector<instance_line_t*>{&l1, &l0}, 5, foundUpdate));
    EXPECT_EQ(foundUpdate, &update);
    EXPECT_FALSE(chart.getUpdate(std::vector<instance_line_t*>{&l1}, 5, foundUpdate));
}

TEST(Document, OnlyAChartWithModeInvariantIsInvariant) {
    struct Case {
        bool isTA;
        const char* mode;
        bool invariant;
    };
    // Both parts are needed: the template must be a chart and the mode must match exactly,
    // including its case. The last row has the right mode but is no chart.
    const Case cases[] = {{false, "invariant", true},
                          {false, "Invariant", false},
                          {false, "", false},
                          {true, "invariant", false}};
    for (const Case& c : cases) {
        Document document;
        EXPECT_EQ(
            document.addTemplate("T", frame_t::createFrame(), position_t(), c.isTA, "", c.mode).isInvariant(),
            c.invariant)
            << c.mode << " " << c.isTA;
    }
}

TEST(Document, Priorities) {
    Document document;
    // The entry for P is stored even though 0 is also the answer for an unknown name. Only a value
    // other than 0 makes the document count as having priorities, as the change to 2 shows below.
    document.setProcPriority("P", 0);
    EXPECT_FALSE(document.hasPriorityDeclaration());
    EXPECT_EQ(document.getProcPriority("P"), 0);
    EXPECT_EQ(document.getProcPriority("Q"), 0);
    EXPECT_EQ(document.procPriority.size(), 1u); // asking did not insert
    document.setProcPriority("P", 2);
    EXPECT_TRUE(document.hasPriorityDeclaration());
    EXPECT_EQ(document.getProcPriority("P"), 2);

    Document channels;
    // Unlike a process priority of 0, starting a channel priority sets the flag at once, even with
    // an empty head.
    channels.beginChanPriority(expression_t());
    EXPECT_TRUE(channels.hasPriorityDeclaration());
    const expression_t a = expression_t::createConstant(1);
    const expression_t b = expression_t::createConstant(2);
    // A second call opens a new record, and the two additions after it go to that record. The
    // result reads a , b < a, with each separator stored next to the expression that follows it.
    channels.beginChanPriority(a);
    channels.addChanPriority(',', b);
    channels.addChanPriority('<', a);
    ASSERT_EQ(channels.getChanPriorities().size(), 2u);
    EXPECT_TRUE(channels.getChanPriorities().front().head.empty());
    EXPECT_TRUE(channels.getChanPriorities().front().tail.empty());
    const chan_priority_t& last = channels.getChanPriorities().back();
    EXPECT_TRUE(last.head == a);
    // Copying into a vector allows a comparison with a literal list whatever container the tail
    // uses.
    const std::vector<std::pair<char, expression_t>> tail(last.tail.begin(), last.tail.end());
    EXPECT_EQ(tail, (std::vector<std::pair<char, expression_t>>{{',', b}, {'<', a}}));
}

TEST(Document, LibrariesTheLastImportServesLaterDeclarations) {
    Document document;
    try {
        document.lastLibrary();
        ADD_FAILURE() << "a library without any import";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "$No_library_loaded");
    }
    document.addLibrary(library_t::load(KAVREL_TEST_LIBRARY));
    // Two external declarations after one import both find their names in it.
    EXPECT_NE(document.lastLibrary().lookup("kv_no_parameters"), nullptr);
    EXPECT_NE(document.lastLibrary().lookup("kv_increment"), nullptr);
    // This is the file name of the C library on Linux with glibc, so the test depends on that
    // platform.
    document.addLibrary(library_t::load("libc.so.6"));
    EXPECT_EQ(document.libraries.size(), 2u);
    EXPECT_NE(document.lastLibrary().lookup("strlen"), nullptr);
    // The first library is still loaded and listed, but it is no fallback: a name missing from the
    // newest one throws. Declarations must therefore follow their own import before the next
    // import comes.
    EXPECT_THROW(document.lastLibrary().lookup("kv_increment"),
                 std::runtime_error); // the new library is asked
}

TEST(Document, ErrorsAreAttachedToTheirLines) {
    Document document;
    // With no line recorded yet the position cannot be resolved, and the exception comes before
    // anything is stored, so the error list stays empty.
    EXPECT_THROW(document.addError(position_t(3, 4), "$x", ""), std::logic_error);
    EXPECT_TRUE(document.errors.empty());

    document.addPosition(1, 0, 1, "/nta/declaration");
    document.addPosition(11, 10, 2, "/nta/declaration");
    // The range covers two lines: 3 lies after the entry at 1, giving column 3 - 1 = 2, and 14
    // after the entry at 11, giving column 14 - 11 = 3.
    document.addError(position_t(3, 14), "$Duplicate_definition_of x", "(typechecking)");
    document.addWarning(position_t(12, 13), "$Strict_invariant", "");
    ASSERT_EQ(document.errors.size(), 1u);
    const ZOLT::error_t& error = document.errors[0];
    EXPECT_EQ(error.start.line, 1u);
    EXPECT_EQ(error.end.line, 2u);
    EXPECT_EQ(error.startColumn(), 2u);
    EXPECT_EQ(error.endColumn(), 3u);
    EXPECT_EQ(error.message, "$Duplicate_definition_of x");
    EXPECT_EQ(error.context, "(typechecking)");
    ASSERT_EQ(document.warnings.size(), 1u);
    EXPECT_EQ(document.warnings[0].start.line, 2u);
    EXPECT_EQ(document.findPosition(10).line, 1u);
}

TEST(Document, OptionsQueriesAndIODeclarations) {
    Document document;
    document.getOptions().push_back({"--seed", "1"});
    // The given list replaces the old one instead of extending it; otherwise the size would be 3
    // with the seed option.
    document.setOptions({{"a", "1"}, {"b", "2"}});
    EXPECT_EQ(document.getOptions().size(), 2u);
    query_t query;
    query.formula = "A[] not deadlock";
    document.addQuery(std::move(query));
    EXPECT_FALSE(document.queriesEmpty());
    EXPECT_EQ(document.getQueries()[0].formula, "A[] not deadlock");
    EXPECT_EQ(document.getQueries()[0].expectation.status, 0);
    // The record is already stored when it is returned, so fields set through the reference appear
    // in the globals without a further call.
    iodecl_t& io = document.addIODecl();
    io.instanceName = "P";
    EXPECT_EQ(document.globals.iodecl.front().instanceName, "P");
}

} // namespace
