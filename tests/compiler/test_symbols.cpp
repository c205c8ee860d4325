// The symbol table: the shapes of the entry trees, scoped lookup, offsets and the printed form.

#include "model/statement.h"
#include "tests/compiler/compiler_fixture.h"

namespace kavrel::test {
namespace {

using namespace ZOLT;

// Checks the tree of Symbol entries that the compiler uses for names, storage offsets and scopes.
// Some tests take the tree from a fixture model through CompilerFixture, others build small trees
// by hand with addChild and addSymbol. The helper here follows the first-child and next-sibling
// links and returns plain pointers in sibling order; they own nothing, so the tree must outlive
// them.
std::vector<Symbol*> children(const Symbol& entry) {
    std::vector<Symbol*> out;
    for (Symbol* c = entry.getFirstChild().get(); c; c = c->getNextSibling().get()) out.push_back(c);
    return out;
}

TEST(SymbolTable, ArrayOfArraysHasOneElementEntryPerLevel) {
    CompilerFixture f(readFixture("symbols.xml"));
    Symbol* a = f.global("a");
    ASSERT_NE(a, nullptr);
    // One child stands for all elements, whatever the array's length. A two-dimensional array is
    // therefore a chain: a, a nameless inner array, then the int.
    ASSERT_EQ(children(*a).size(), 1u);
    Symbol* inner = children(*a)[0];
    EXPECT_EQ(inner->name, "");
    EXPECT_TRUE(inner->type.is(ARRAY));
    ASSERT_EQ(children(*inner).size(), 1u);
    Symbol* element = children(*inner)[0];
    EXPECT_TRUE(element->type.is(INT));
    EXPECT_TRUE(children(*element).empty());
    // Element entries carry the array's declaration and initialiser.
    EXPECT_EQ(element->declaration, a->declaration);
}

TEST(SymbolTable, RecordFieldsAreNumbered) {
    CompilerFixture f(readFixture("symbols.xml"));
    Symbol* rs = f.global("rs");
    ASSERT_NE(rs, nullptr);
    Symbol* element = rs->getFirstChild().get();
    ASSERT_NE(element, nullptr);
    auto fields = children(*element);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0]->name, "fa");
    EXPECT_EQ(fields[2]->name, "fc");
    // findChild counts from zero, so with three fields 2 is the last valid number and 3 gives
    // null.
    EXPECT_EQ(element->findChild(1), fields[1]);
    EXPECT_EQ(element->findChild(3), nullptr);
    EXPECT_EQ(fields[1]->declaration, nullptr);
}

TEST(SymbolTable, ProcessSetWithTwoFreeParametersNestsThreeLevels) {
    CompilerFixture f(readFixture("symbols.xml"));
    Symbol* p = f.global("P");
    ASSERT_NE(p, nullptr);
    Symbol* level = p;
    // Two free parameters mean two steps down from P through entries that are also called P. The
    // members hang below the third.
    for (int depth = 0; depth < 2; ++depth) {
        auto below = children(*level);
        ASSERT_EQ(below.size(), 1u);
        EXPECT_EQ(below[0]->name, "P");
        EXPECT_EQ(below[0]->declaration, p->declaration);
        level = below[0];
    }
    auto members = children(*level);
    ASSERT_EQ(members.size(), 5u);
    // Parameters come first, then local declarations, then the location. The index comparisons in
    // the loop below rely on this order.
    const char* names[] = {"i", "j", "sh", "own", "A"};
    for (size_t k = 0; k < members.size(); ++k) {
        EXPECT_EQ(members[k]->name, names[k]);
        EXPECT_EQ(members[k]->index, static_cast<int32_t>(k)) << names[k];
        EXPECT_EQ(members[k]->isParameter, k < 2) << names[k];
        EXPECT_EQ(members[k]->hasExpression, k < 4) << names[k]; // value types
        EXPECT_TRUE(members[k]->expression.empty()) << names[k]; // no argument is bound
    }
    EXPECT_TRUE(members[4]->type.is(LOCATION));
    // The parameter mapping gained an empty argument for each free parameter.
    auto* instance = static_cast<instance_t*>(p->declaration);
    EXPECT_EQ(instance->mapping.size(), 2u);
}

TEST(SymbolTable, FunctionsHaveAResultEntryParametersAndBlockLocals) {
    CompilerFixture f(readFixture("symbols.xml"));
    Symbol* v = f.global("v");
    ASSERT_NE(v, nullptr);
    auto members = children(*v);
    // The result entry comes first even for a void function. Locals of nested blocks sit directly
    // under the function, not under entries for their blocks.
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0]->name, "return value");
    EXPECT_TRUE(members[0]->type.is(VOID_TYPE));
    EXPECT_EQ(members[1]->name, "l");
    EXPECT_EQ(members[2]->name, "k"); // the ranged-for variable
    EXPECT_EQ(members[3]->name, "m");
    Symbol* g = f.global("g");
    ASSERT_NE(g, nullptr);
    members = children(*g);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_TRUE(members[0]->type.is(INT));
    EXPECT_EQ(members[1]->name, "p");

    // Void takes an entry but reports none.
    const size_t before = children(f.root()).size();
    EXPECT_EQ(f.root().addSymbol("w", type_t::createPrimitive(VOID_TYPE), nullptr), nullptr);
    EXPECT_EQ(children(f.root()).size(), before + 1);
    // Types without storage take nothing.
    EXPECT_EQ(f.root().addSymbol("t", type_t::createPrimitive(BRANCHPOINT), nullptr), nullptr);
    EXPECT_EQ(children(f.root()).size(), before + 1);
}

TEST(SymbolTable, ReferencesHaveOneChildForTheReferencedStorage) {
    SymbolPtr root = Symbol::create();
    type_t element = type_t::createPrimitive(INT);
    type_t array = type_t::createArray(element, type_t::createPrimitive(INT));
    // CONSTANT is the outer prefix and REF the inner one, so the child's type must lose a REF that
    // lies beneath the constant prefix and still keep the constant.
    SymbolPtr r = root->addSymbol("r", array.createPrefix(REF).createPrefix(CONSTANT), nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->ref);
    ASSERT_NE(r->getFirstChild(), nullptr);
    const Symbol& target = *r->getFirstChild();
    EXPECT_FALSE(target.ref);
    EXPECT_FALSE(target.type.is(REF));
    EXPECT_TRUE(target.type.is(CONSTANT));
    // strip() takes off the constant prefix, which would otherwise be the outermost kind.
    EXPECT_EQ(target.type.strip().getKind(), ARRAY);
    ASSERT_NE(target.getFirstChild(), nullptr); // the element entry
}

TEST(SymbolTable, LookupFindsTheEarlierEntryAndInnerScopesHideOuterOnes) {
    CompilerFixture f(readFixture("symbols.xml"));
    Symbol* global = f.global("sh");
    ASSERT_NE(global, nullptr);
    const symbol_t sh = global->getSymbol();
    EXPECT_EQ(f.root().lookup(sh), global);

    // The same frame filed twice: the first entries keep answering.
    SymbolPtr scope = f.root().addChild("scope", type_t());
    scope->addFrame(f.doc->globals.frame);
    Symbol* first = scope->lookup(sh);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, global);
    scope->addFrame(f.doc->globals.frame);
    EXPECT_EQ(scope->lookup(sh), first);

    // The process's own sh hides the global one from inside the process, not from outside.
    Symbol* inner = f.global("P")->getFirstChild()->getFirstChild().get();
    // Position 2 follows from the member order i, j, sh, own, A.
    Symbol* local = children(*inner)[2];
    ASSERT_EQ(local->name, "sh");
    EXPECT_EQ(inner->lookup(local->getSymbol()), local);
    // Lookup goes by symbol and not by name: both entries are called sh, yet the global symbol
    // leads from inside the process to the global entry.
    EXPECT_EQ(inner->lookup(sh), global);
    // The search goes outwards from a scope and does not descend, so the root cannot see a
    // process's local.
    EXPECT_EQ(f.root().lookup(local->getSymbol()), nullptr);
    EXPECT_EQ(f.root().lookup(symbol_t()), nullptr);
}

TEST(SymbolTable, OffsetsAreRelativeToTheParent) {
    SymbolPtr root = Symbol::create();
    SymbolPtr a = root->addChild("a", type_t());
    SymbolPtr b = a->addChild("b", type_t());
    SymbolPtr c = b->addChild("c", type_t());
    // setOffset takes an absolute position and stores the distance to the parent: b keeps 15 - 10
    // = 5 and c keeps 42 - 15 = 27. Parents are set first, because moving one later shifts its
    // children.
    a->setOffset(10);
    b->setOffset(15);
    c->setOffset(42);
    EXPECT_EQ(c->getOffset(), 42);
    EXPECT_EQ(c->offset, 27);
    EXPECT_EQ(b->offset, 5);
    // Moving a parent moves everything below it.
    a->setOffset(100);
    // The stored distances are unchanged, so b is at 100 + 5 = 105 and c at 105 + 27 = 132.
    EXPECT_EQ(b->getOffset(), 105);
    EXPECT_EQ(c->getOffset(), 132);
    c->setOffset(-3);
    EXPECT_EQ(c->getOffset(), -3);
}

TEST(SymbolTable, PrintsOneLinePerEntryIndentedByLevel) {
    SymbolPtr root = Symbol::create();
    testing::internal::CaptureStdout();
    root->print("");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "name: '', array: 0 to 0, size: 0, offset: 0, ref: 0, type: unknown\n");

    SymbolPtr a = root->addChild("a", type_t::createPrimitive(BOOL));
    a->arrayLower = 2;
    a->arrayUpper = 7;
    a->size = 6;
    a->setOffset(9);
    SymbolPtr r = a->addChild("r", type_t::createPrimitive(CLOCK));
    r->ref = true;
    testing::internal::CaptureStdout();
    // The prefix starts each line and every level adds four spaces. The offset printed is the one
    // relative to the parent: r shows 0 although its absolute position is 9.
    root->print(">");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              ">name: '', array: 0 to 0, size: 0, offset: 0, ref: 0, type: unknown\n"
              ">    name: 'a', array: 2 to 7, size: 6, offset: 9, ref: 0, type: (bool)\n"
              ">        name: 'r', array: 0 to 0, size: 0, offset: 0, ref: 1, type: (clock)\n");
}

TEST(SymbolTable, LongSiblingChainsAreReleasedWithoutDeepRecursion) {
    SymbolPtr root = Symbol::create();
    // Siblings are linked by owning pointers. Releasing them one inside the other would take a
    // stack frame per entry, 200000 here; the test passes if reset() returns.
    for (int k = 0; k < 200000; ++k) root->addChild("v", type_t());
    root.reset();
}

TEST(SymbolTable, SetScopeNeedsASharedEntry) {
    CompilerFixture f(readFixture("symbols.xml"));
    Symbol* p = f.global("P");
    // setScope receives a plain pointer, while getCurrentScope hands out a smart pointer to the
    // same entry. The entry must therefore already be under shared ownership, as those in the
    // fixture's tree are.
    f.compiler->setScope(p);
    EXPECT_EQ(f.compiler->getCurrentScope().get(), p);
    EXPECT_EQ(f.compiler->getAnalyser().getScope(), p);
}

} // namespace
} // namespace kavrel::test
