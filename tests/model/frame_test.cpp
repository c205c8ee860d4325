/*
 * Checks frames of symbols from several sides: lookup by name and by symbol, duplicates, removal,
 * scoping through parents, ownership and stream output. A frame offers two views, an ordered list
 * of symbols and a map from names to positions in that list, and many of the tests compare the two
 * after a change. Frames and symbols are handles, so copies refer to one shared object and
 * equality means identity. The links from a child to its parent and from a symbol to its frame do
 * not keep the target alive, so a frame must be held in a local for as long as those links are
 * followed.
 */
#include "model/symbol.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace ZOLT;

const type_t intType = type_t::createPrimitive(INT);

// Both symbols named x stay in the list, at 0 and 1, while the map keeps a single entry per name,
// here 1.
TEST(Frame, DuplicateNamesStayAndTheMapFollowsTheLastOne) {
    frame_t frame = frame_t::createFrame();
    symbol_t first = frame.addSymbol("x", intType, position_t(1, 2));
    symbol_t second = frame.addSymbol("x", intType, position_t(3, 4));
    EXPECT_EQ(frame.getSize(), 2u);
    EXPECT_EQ(frame.getIndexOf("x"), 1);
    symbol_t found;
    ASSERT_TRUE(frame.resolve("x", found));
    EXPECT_EQ(found, second);

    // Removing the mapped symbol must bring the earlier x back, so the map has to be rebuilt from
    // the remaining list; erasing the name alone would make x unresolvable.
    frame.remove(second);
    EXPECT_EQ(frame.getSize(), 1u);
    EXPECT_EQ(frame.getIndexOf("x"), 0);
    ASSERT_TRUE(frame.resolve("x", found));
    EXPECT_EQ(found, first);
}

TEST(Frame, RemoveDropsEveryOccurrenceAndRenumbers) {
    frame_t frame = frame_t::createFrame();
    symbol_t a = frame.addSymbol("a", intType, position_t());
    symbol_t b = frame.addSymbol("b", intType, position_t());
    symbol_t c = frame.addSymbol("c", intType, position_t());
    // The list is now a, b, c, a. Lookup by symbol gives the first match, 0, while lookup by name
    // gives the last one added, 3.
    frame.add(a);
    EXPECT_EQ(frame.getIndexOf(a), 0); // first occurrence
    EXPECT_EQ(frame.getIndexOf("a"), 3);

    // Positions 0 and 3 both go, so b and c move down and the index stored for c changes from 2 to
    // 1.
    frame.remove(a);
    ASSERT_EQ(frame.getSize(), 2u);
    EXPECT_EQ(frame[0], b);
    EXPECT_EQ(frame[1], c);
    EXPECT_EQ(frame.getIndexOf("a"), -1);
    EXPECT_EQ(frame.getIndexOf(a), -1);
    EXPECT_EQ(frame.getIndexOf("c"), 1);
}

TEST(Frame, InnerDeclarationsShadowOuterOnes) {
    frame_t outer = frame_t::createFrame();
    frame_t middle = frame_t::createFrame(outer);
    frame_t inner = frame_t::createFrame(middle);
    symbol_t outerX = outer.addSymbol("x", intType, position_t());
    symbol_t innerX = inner.addSymbol("x", intType, position_t());
    // This is added after the child frames were created and is still found from inner, so a child
    // reads its parent at lookup time instead of copying it.
    symbol_t y = outer.addSymbol("y", intType, position_t());

    symbol_t found;
    ASSERT_TRUE(inner.resolve("x", found));
    EXPECT_EQ(found, innerX);
    // The search goes from a frame to its parents and not down to children, so middle skips the x
    // of inner.
    ASSERT_TRUE(middle.resolve("x", found));
    EXPECT_EQ(found, outerX);
    ASSERT_TRUE(inner.resolve("y", found));
    EXPECT_EQ(found, y);

    // Starting from a real symbol shows that a failed resolve leaves the output argument as it
    // was; a null handle could not tell this from a reset.
    symbol_t untouched = y;
    EXPECT_FALSE(inner.resolve("z", untouched));
    EXPECT_EQ(untouched, y);
    EXPECT_FALSE(inner.resolve("X", untouched)); // names are case-sensitive
    EXPECT_EQ(inner.getIndexOf("y"), -1);        // getIndexOf looks at this frame only
    EXPECT_TRUE(inner.hasParent());
    EXPECT_EQ(inner.getParent(), middle);
    EXPECT_EQ(inner.getParent().getParent(), outer);
}

TEST(Frame, EmptyNamesAreCountedButNeverFound) {
    frame_t parent = frame_t::createFrame();
    // The parent holds an empty name too, so the failed resolve below covers both the frame itself
    // and the step up to its parent.
    parent.addSymbol("", intType, position_t());
    frame_t frame = frame_t::createFrame(parent);
    symbol_t anonymous = frame.addSymbol("", intType, position_t());
    EXPECT_EQ(frame.getSize(), 1u);
    EXPECT_EQ(*frame.begin(), anonymous);
    EXPECT_EQ(frame.getIndexOf(""), -1);
    EXPECT_EQ(frame.getIndexOf(anonymous), 0);
    symbol_t found;
    EXPECT_FALSE(frame.resolve("", found));
    EXPECT_EQ(found, symbol_t());
}

TEST(Frame, SetNameLeavesTheMapUnderTheOldName) {
    frame_t frame = frame_t::createFrame();
    symbol_t symbol = frame.addSymbol("old", intType, position_t());
    // The new name is stored in the symbol, but the key in the frame's map stays. Lookups must go
    // on using the name given to addSymbol.
    symbol.setName("new");
    EXPECT_EQ(symbol.getName(), "new");
    symbol_t found;
    EXPECT_TRUE(frame.resolve("old", found));
    EXPECT_EQ(found, symbol);
    EXPECT_FALSE(frame.resolve("new", found));
}

TEST(Frame, OwnershipFollowsMoveToAndRemoveButNotAdd) {
    frame_t source = frame_t::createFrame();
    symbol_t a = source.addSymbol("a", intType, position_t());
    symbol_t b = source.addSymbol("b", intType, position_t());
    frame_t viewer = frame_t::createFrame();
    viewer.add(source);
    ASSERT_EQ(viewer.getSize(), 2u);
    EXPECT_EQ(viewer.getIndexOf("b"), 1);
    EXPECT_EQ(a.getFrame(), source); // add keeps the owner
    EXPECT_EQ(b.getFrame(), source);

    viewer.remove(a); // remaining symbols become owned by the rebuilt frame
    // Both frames still list b, yet its owner is now viewer. The removed symbol a is not touched
    // and keeps source as its owner.
    EXPECT_EQ(b.getFrame(), viewer);
    EXPECT_EQ(a.getFrame(), source);

    frame_t target = frame_t::createFrame();
    // The move claims b as well, although viewer owned it: its owner went from source to viewer to
    // target.
    source.moveTo(target);
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(source.getIndexOf("a"), -1);
    ASSERT_EQ(target.getSize(), 2u);
    EXPECT_EQ(target.getIndexOf("a"), 0);
    EXPECT_EQ(a.getFrame(), target);
    EXPECT_EQ(b.getFrame(), target);
}

TEST(Frame, MissingOrExpiredParentsFail) {
    frame_t root = frame_t::createFrame();
    EXPECT_FALSE(root.hasParent());
    EXPECT_THROW(root.getParent(), NoParentException);

    // These are declared outside the block so that they outlive the frame, whose last handle is
    // the local named parent.
    frame_t orphan;
    symbol_t symbol;
    {
        frame_t parent = frame_t::createFrame();
        parent.addSymbol("p", intType, position_t());
        orphan = frame_t::createFrame(parent);
        symbol = parent.addSymbol("q", intType, position_t());
    }
    // A true result means that a parent was given, not that it still exists, so it does not rule
    // out an exception from getParent.
    EXPECT_TRUE(orphan.hasParent());
    EXPECT_THROW(orphan.getParent(), std::bad_weak_ptr);
    symbol_t found;
    // The orphan has no p of its own, so the search must go up through the expired link and throws
    // instead of returning false.
    EXPECT_THROW(orphan.resolve("p", found), std::bad_weak_ptr);
    EXPECT_THROW(symbol.getFrame(), std::bad_weak_ptr);
    EXPECT_EQ(symbol.getName(), "q"); // the symbol itself outlives its frame while held
}

TEST(Frame, StreamOutput) {
    frame_t frame = frame_t::createFrame();
    std::ostringstream empty;
    empty << frame;
    EXPECT_EQ(empty.str(), "{}");

    frame.addSymbol("x", intType, position_t());
    frame.addSymbol("c", type_t::createPrimitive(CLOCK), position_t());
    std::ostringstream text;
    text << frame;
    EXPECT_EQ(text.str(), "{(int) x, (clock) c}");
}

TEST(Symbol, AccessorsAndIdentityOrder) {
    frame_t frame = frame_t::createFrame();
    int record = 0;
    symbol_t symbol = frame.addSymbol("v", intType, position_t(5, 6), &record);
    EXPECT_EQ(symbol.getData(), &record);
    EXPECT_EQ(symbol.getPosition(), position_t(5, 6));
    EXPECT_EQ(symbol.getType(), intType);
    symbol.setType(type_t::createPrimitive(BOOL));
    EXPECT_EQ(symbol.getType().getKind(), BOOL);

    // Name and type match the first v as it was added, yet the two differ, because comparison uses
    // the identity of the symbol.
    symbol_t other = frame.addSymbol("v", intType, position_t());
    EXPECT_NE(symbol, other);
    // Exactly one of the two orders holds. Which one is left open, so nothing should rely on it.
    EXPECT_NE(symbol < other, other < symbol);
    EXPECT_FALSE(symbol < symbol);
}

} // namespace
