/*
 * Reads a strategy from JSON into flat arrays and answers the value of an action at a point in a
 * situation. SimpleTree::parse runs a DocumentParser, which fills the name lists and a Root and
 * checks the document on the way; the Root goes to the tree when parsing is done. A look-up hashes
 * the state key, finds the situation's record, and then searches the weights in the record,
 * descends a tree to a weight leaf, or finds the action's own tree and descends that. Nodes and
 * weights refer to each other by 32-bit index, so the arrays can grow while they are read.
 */
#include "learning/simple_tree.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

#include "learning/json_stream_reader.h"
#include "learning/state_key.h"

namespace {

// Doubles as the answer for "no value". A file may also store "nan" as a value, and a look-up does
// not tell the two apart.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

} // namespace

struct SimpleTree::Root {
    // The number goes into the low byte of a record's header, and SimpleTree::value reads it back
    // from there.
    enum Kind : uint8_t { NoValues, PointTree, PointLeaf, ActionTrees };
    // What a situation's regressor is. PointTree: `first` is the root node; PointLeaf (a tree of one leaf):
    // `count` weights kept in the situation's record; ActionTrees: the range [first, first + count) of
    // actionRoots.
    struct Regressor {
        Kind kind;
        uint32_t first;
        uint32_t count;
    };
    enum NodeKind : uint8_t { Inner, Weights, Value };
    // Inner: split coordinate `var`, bound `number`, children `a` (low) and `b` (high). Weights: the weights
    // [a, a + b) of the leaves. Value: the value `number`.
    struct Node {
        double number;
        uint32_t var;
        uint32_t a;
        uint32_t b;
        NodeKind kind;
    };
    struct ActionRoot {
        uint32_t action;
        uint32_t node;
    };
    struct Weight {
        uint32_t action;
        double value;
    };
    // A weight is two words, the action and the value's bits, so that weights can sit in a record.
    static constexpr size_t weightWords = 2;

    // Each situation has a record in `records`: its key values, the regressor {kind | count << 32, first},
    // and for a PointLeaf its weights. A look-up touches one slot of the table and one record, and for the
    // usual one-leaf regressor nothing else.
    struct Slot {
        uint64_t hash = 0;
        uint64_t record = 0; // offset + 1; 0 when the slot is empty
    };

    // Key values per situation, at least 1 even without state variables. It fixes the layout of
    // the records, so it is set before the first key is read and must not change afterwards.
    uint64_t width = 1;
    std::vector<Slot> slots; // a power of two in size, at most half full
    uint64_t situations = 0;
    // One run of 64-bit words per situation, of varying length: with width 2, a PointLeaf of 3
    // weights takes 2 + 2 + 3 * 2 = 10 words.
    std::vector<uint64_t> records;
    std::vector<Node> nodes;
    // One range per ActionTrees situation, each sorted by action, so that a look-up can use binary
    // search.
    std::vector<ActionRoot> actionRoots;
    std::vector<uint64_t> weights; // the weights of the split trees' leaves, each leaf's sorted by action
    std::string text;              // the regressors as read
    uint64_t valueless = 0;        // offset + 1 of the first record whose regressor gives no values; 0: none

    // The record of the situation, or null.
    const uint64_t* find(const double* key, uint64_t hash) const {
        if (slots.empty()) return nullptr;
        const size_t mask = slots.size() - 1;
        // Linear probing. The loop ends because the table is at most half full and so has an empty
        // slot.
        for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            // An empty slot proves the key absent: entries are not removed, so a probe chain has
            // no holes.
            if (slot.record == 0) return nullptr;
            // Comparing the stored hash first avoids touching the record of a situation that
            // merely shares the probe chain.
            if (slot.hash != hash) continue;
            const uint64_t* record = records.data() + slot.record - 1;
            // Values are compared as doubles, so a NaN in the key matches nothing, not even the
            // same bits.
            uint64_t j = 0;
            while (j < width && std::bit_cast<double>(record[j]) == key[j]) ++j;
            if (j == width) return record;
        }
    }
    // Adds the record that starts at `offset` under the hash.
    void insert(uint64_t hash, uint64_t offset) {
        // Grows before the table would be more than half full: with 16 slots the ninth situation
        // gives 2 * 9 = 18 > 16 and the table doubles to 32. The slots keep the full hash, so
        // moving them needs no look at the records.
        if (2 * (situations + 1) > slots.size()) {
            std::vector<Slot> grown(slots.empty() ? 16 : 2 * slots.size());
            for (const Slot& slot : slots)
                if (slot.record != 0) place(grown, slot);
            slots.swap(grown);
        }
        place(slots, Slot{hash, offset + 1});
        ++situations;
    }
    // Does not look for an equal key, so the caller must have ruled one out with find. The table
    // needs a free slot, or the probing would not end.
    static void place(std::vector<Slot>& table, const Slot& slot) {
        const size_t mask = table.size() - 1;
        size_t i = size_t(slot.hash) & mask;
        while (table[i].record != 0) i = (i + 1) & mask;
        table[i] = slot;
    }

    uint32_t leafFor(uint32_t node, const double* point) const {
        // The point must have a value for every point variable of the document; the parser keeps
        // `var` below their number. Children are added after their parent, so the indices grow on
        // the way down and the walk ends.
        while (nodes[node].kind == Inner) {
            const Node& n = nodes[node];
            // A coordinate equal to the bound goes high, and so does a NaN coordinate, since the
            // comparison is then false.
            node = n.number > point[n.var] ? n.a : n.b;
        }
        return node;
    }
    // The value of the action among `count` weights sorted by action, NaN when it is not there.
    static double weightOf(const uint64_t* weights, uint32_t count, uint32_t action) {
        // Finds the first weight whose action is not below the wanted one. For action 5 among 2,
        // 5, 9: mid 1 gives hi = 1, mid 0 gives lo = 1, and word 2 holds 5, so the value is in
        // word 3.
        uint32_t lo = 0;
        uint32_t hi = count;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (weights[weightWords * mid] < action)
                lo = mid + 1;
            else
                hi = mid;
        }
        // With a count of 0 the first test fails, so an empty leaf answers NaN without reading
        // memory.
        return lo < count && weights[weightWords * lo] == action
                   ? std::bit_cast<double>(weights[weightWords * lo + 1])
                   : notANumber;
    }
};

namespace {

using Token = JsonStreamReader::Token;
using Root = SimpleTree::Root;

// The one order for sorting and for searching entries; the two must agree or look-ups miss.
template <class T> bool byAction(const T& x, const T& y) {
    return x.action < y.action;
}

// A pull parser over the token reader. A method that takes a Token gets the first token of its
// value already read, and the others read on from the reader's position. reader.fail does not
// return, so the code after a check may rely on what it checked.
class DocumentParser {
public:
    DocumentParser(std::istream& in, SimpleTree& tree, Root& root) : reader(in), tree(tree), root(root) {}

    void parse();

private:
    // An inner node whose object is still open. These frames replace recursion, so a deep tree in
    // the file does not use up the call stack.
    struct Frame {
        uint32_t node;
        uint8_t seen;    // members read: 1 var, 2 bound, 4 low, 8 high
        bool pendingKey; // the frame's next member name is already read
    };

    void parseActions();
    void parseNames(std::vector<std::string>& names);
    void parseRegressors();
    void parseKey(std::vector<double>& values);
    Root::Regressor parseRegressor();
    Root::Regressor parseActionTrees(Token first);
    uint32_t parseTree(Token first, bool weightLeaves);
    uint32_t beginNode(Token first, bool weightLeaves);
    void innerMember(bool weightLeaves);
    void parseWeights(uint32_t node);
    void parseValueObject(uint32_t node);
    uint32_t newNode();
    uint32_t actionNumber();
    double valueOf(Token token);
    std::string text(Token expected, const char* what);
    // Sorts the entries from `start` by action and fails on a repeated one.
    template <class T> void sortDistinct(std::vector<T>& entries, size_t start);
    [[noreturn]] void repeated(const std::string& name) { reader.fail("a single \"" + name + "\" member"); }

    JsonStreamReader reader;
    SimpleTree& tree;
    Root& root;
    std::vector<Frame> frames;
    std::vector<Root::Weight> leaf; // the weights of the leaf being read
    bool minimizeSeen = false;
};

// Members may come in any order, except that the regressors need three others before them. Unknown
// members are skipped, and a repeated known one fails.
void DocumentParser::parse() {
    reader.expect(Token::BeginObject, "'{' opening a strategy");
    enum : unsigned {
        Version = 1,
        Type = 2,
        Representation = 4,
        Actions = 8,
        State = 16,
        Point = 32,
        Regressors = 64
    };
    unsigned seen = 0;
    auto once = [&](unsigned bit) {
        if (seen & bit) repeated(reader.text());
        seen |= bit;
    };
    for (Token t = reader.next(); t != Token::EndObject; t = reader.next()) {
        const std::string name = reader.text();
        if (name == "version") {
            once(Version);
            reader.expect(Token::Number, "a version number");
        } else if (name == "type") {
            once(Type);
            if (text(Token::String, "\"state->regressor\"") != "state->regressor")
                reader.fail("\"state->regressor\"");
        } else if (name == "representation") {
            once(Representation);
            if (text(Token::String, "\"map\"") != "map") reader.fail("\"map\"");
        } else if (name == "actions") {
            once(Actions);
            parseActions();
        } else if (name == "statevars") {
            once(State);
            parseNames(tree.stateNames);
        } else if (name == "pointvars") {
            once(Point);
            parseNames(tree.pointNames);
        } else if (name == "regressors") {
            once(Regressors);
            // The regressors are checked against these as they are read: action numbers against
            // the actions, key widths against the state variables, split indices against the point
            // variables.
            if ((seen & (Actions | State | Point)) != (Actions | State | Point))
                reader.fail("\"actions\", \"statevars\" and \"pointvars\" before \"regressors\"");
            parseRegressors();
        } else {
            reader.skipValue(reader.next());
        }
    }
    // Of the known members this one is required, and through the check above also the three it
    // depends on; version, type and representation may be missing.
    if (!(seen & Regressors)) reader.fail("a \"regressors\" member");
    reader.expect(Token::End, "the end of the file");
}

std::string DocumentParser::text(Token expected, const char* what) {
    reader.expect(expected, what);
    return reader.text();
}

void DocumentParser::parseActions() {
    reader.expect(Token::BeginObject, "'{' opening the actions");
    for (Token t = reader.next(); t != Token::EndObject; t = reader.next()) {
        // Action numbers must run 0, 1, 2 and so on in file order, so that an action's number is
        // its index in actionNames.
        const std::string number = std::to_string(tree.actionNames.size());
        if (reader.text() != number) reader.fail("action number " + number);
        if (tree.actionNames.size() == std::numeric_limits<uint32_t>::max()) reader.fail("fewer actions");
        tree.actionNames.push_back(text(Token::String, "an action's text"));
    }
}

void DocumentParser::parseNames(std::vector<std::string>& names) {
    reader.expect(Token::BeginArray, "'[' opening a list of names");
    for (Token t = reader.next(); t != Token::EndArray; t = reader.next()) {
        if (t != Token::String) reader.fail("a name or ']'");
        names.push_back(reader.text());
    }
}

void DocumentParser::parseRegressors() {
    reader.expect(Token::BeginObject, "'{' opening the regressors");
    root.width = std::max<uint64_t>(1, tree.stateNames.size());
    root.text.reserve(reader.remainingHint());
    // The capture starts after the opening brace, so the kept text holds the members without it.
    reader.startCapture(root.text);
    std::vector<double> key;
    for (Token t = reader.next(); t != Token::EndObject; t = reader.next()) {
        parseKey(key);
        const uint64_t hash = hashFeatureValues(key.data(), key.size());
        // insert does not check for an equal key, so a repeated situation has to be caught here.
        if (root.find(key.data(), hash) != nullptr) reader.fail("a situation not listed before");
        const Root::Regressor regressor = parseRegressor();
        const uint64_t offset = root.records.size();
        // The order key values, header, `first`, then weights is what SimpleTree::value reads
        // back. The count sits in the upper half of the header: PointLeaf is 2, so three weights
        // give 2 | 3 << 32.
        for (double v : key) root.records.push_back(std::bit_cast<uint64_t>(v));
        root.records.push_back(uint64_t(regressor.kind) | uint64_t(regressor.count) << 32);
        root.records.push_back(regressor.first);
        if (regressor.kind == Root::PointLeaf) {
            // The leaf's weights were read last: they move into the record.
            const auto start = root.weights.begin() + std::ptrdiff_t(Root::weightWords * regressor.first);
            root.records.insert(root.records.end(), start, root.weights.end());
            root.weights.erase(start, root.weights.end());
        }
        root.insert(hash, offset);
        // Only the first situation without values is kept, as an example for
        // situationWithoutValues.
        if (regressor.kind == Root::NoValues && root.valueless == 0) root.valueless = offset + 1;
    }
    reader.stopCapture();
    // The closing brace and the white space before it belong to the document around the regressors.
    root.text.pop_back();
    while (!root.text.empty() && std::string(" \t\n\r").find(root.text.back()) != std::string::npos)
        root.text.pop_back();
}

// Reads a name such as "(1,0.5)" at width 2: 1 stops at the comma, 0.5 stops at the closing
// parenthesis and ends the loop. "()" fails because from_chars finds no number.
void DocumentParser::parseKey(std::vector<double>& values) {
    const std::string& name = reader.text();
    const std::string expected = "a situation such as \"(" + std::string(root.width > 1 ? "1,0,..." : "1") +
                                 ")\" with " + std::to_string(root.width) +
                                 (root.width == 1 ? " value" : " values");
    values.clear();
    if (name.size() < 2 || name.front() != '(' || name.back() != ')') reader.fail(expected);
    const char* p = name.data() + 1;
    const char* end = name.data() + name.size() - 1;
    for (;;) {
        double v;
        const auto [next, error] = std::from_chars(p, end, v);
        // The size test comes before the push, so a value too many fails here; too few fail after
        // the loop.
        if (error != std::errc() || values.size() == root.width) reader.fail(expected);
        values.push_back(v);
        if (next == end) break;
        if (*next != ',') reader.fail(expected);
        p = next + 1;
    }
    if (values.size() != root.width) reader.fail(expected);
}

Root::Regressor DocumentParser::parseRegressor() {
    reader.expect(Token::BeginObject, "'{' opening a regressor");
    enum : unsigned { Type = 1, Representation = 2, Minimize = 4, Body = 8 };
    unsigned seen = 0;
    bool pointFirst = false;
    bool values = false;
    // Remains as it is for the covariance and logistic kinds, whose bodies are skipped, so
    // look-ups in their situations answer NaN.
    Root::Regressor regressor{Root::NoValues, 0, 0};
    for (Token t = reader.next(); t != Token::EndObject; t = reader.next()) {
        const std::string name = reader.text();
        // An unknown name gets 0, which passes the repetition test, leaves `seen` unchanged and
        // has its value skipped.
        const unsigned bit = name == "type"             ? unsigned(Type)
                             : name == "representation" ? unsigned(Representation)
                             : name == "minimize"       ? unsigned(Minimize)
                             : name == "regressor"      ? unsigned(Body)
                                                        : 0u;
        if (bit & seen) repeated(name);
        seen |= bit;
        if (bit == Type) {
            const std::string type = text(Token::String, "\"point->act->val\" or \"act->point->val\"");
            if (type != "point->act->val" && type != "act->point->val")
                reader.fail("\"point->act->val\" or \"act->point->val\"");
            pointFirst = type == "point->act->val";
        } else if (bit == Representation) {
            const char* kinds = "\"simpletree\", \"covariance\" or \"logistic\"";
            const std::string representation = text(Token::String, kinds);
            if (representation != "simpletree" && representation != "covariance" &&
                representation != "logistic")
                reader.fail(kinds);
            values = representation == "simpletree";
        } else if (bit == Minimize) {
            reader.expect(Token::Number, "0 or 1");
            const double flag = reader.number();
            if (flag != 0 && flag != 1) reader.fail("0 or 1");
            // The strategy has a single flag: the first regressor sets it and the later ones must
            // agree.
            if (minimizeSeen && tree.minimize != (flag == 1))
                reader.fail("the minimize flag of the other regressors");
            tree.minimize = flag == 1;
            minimizeSeen = true;
        } else if (bit == Body) {
            // These two decide how the body is read, so they must come first; "minimize" may
            // follow the body.
            if ((seen & (Type | Representation)) != (Type | Representation))
                reader.fail("\"type\" and \"representation\" before \"regressor\"");
            const Token first = reader.next();
            if (!values) {
                reader.skipValue(first);
            } else if (pointFirst) {
                const uint32_t top = parseTree(first, true);
                // A copy, because the node may be popped below.
                const Root::Node node = root.nodes[top];
                // The whole tree is one leaf and the last node added, so the node can go. Its
                // weight range passes to the regressor, and parseRegressors then moves the weights
                // into the record, which saves look-ups the detour through `nodes` and `weights`.
                if (node.kind == Root::Weights && top + 1 == root.nodes.size()) {
                    root.nodes.pop_back();
                    regressor = {Root::PointLeaf, node.a, node.b};
                } else {
                    regressor = {Root::PointTree, top, 0};
                }
            } else {
                regressor = parseActionTrees(first);
            }
        } else {
            reader.skipValue(reader.next());
        }
    }
    // Unknown names set no bit, so equality means exactly the four required members were read.
    if (seen != (Type | Representation | Minimize | Body))
        reader.fail("\"type\", \"representation\", \"minimize\" and \"regressor\" in a regressor");
    return regressor;
}

Root::Regressor DocumentParser::parseActionTrees(Token first) {
    if (first != Token::BeginObject) reader.fail("'{' opening the actions' values");
    const size_t start = root.actionRoots.size();
    for (Token t = reader.next(); t != Token::EndObject; t = reader.next()) {
        const uint32_t action = actionNumber();
        // parseTree adds no action roots, so the roots of this situation stay next to each other
        // and a start and a count describe them.
        root.actionRoots.push_back({action, parseTree(reader.next(), false)});
    }
    // Sorts from `start` on, which leaves the ranges of earlier situations as they were.
    sortDistinct(root.actionRoots, start);
    return {Root::ActionTrees, uint32_t(start), uint32_t(root.actionRoots.size() - start)};
}

template <class T> void DocumentParser::sortDistinct(std::vector<T>& entries, size_t start) {
    std::sort(entries.begin() + std::ptrdiff_t(start), entries.end(), byAction<T>);
    // After sorting, equal actions are neighbours. The numbers are compared, not their spelling,
    // so "3" and "03" count as a repetition.
    for (size_t i = start + 1; i < entries.size(); ++i)
        if (entries[i - 1].action == entries[i].action) reader.fail("each action number once in an object");
    if (entries.size() >= std::numeric_limits<uint32_t>::max()) reader.fail("a smaller strategy");
}

uint32_t DocumentParser::actionNumber() {
    const std::string& name = reader.text();
    uint32_t action = 0;
    // The whole name must be digits that fit: "3x" stops before the end, "-1" is no unsigned
    // number, and one too large for 32 bits reports an error.
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), action);
    if (name.empty() || error != std::errc() || end != name.data() + name.size() ||
        action >= tree.actionNames.size())
        reader.fail("an action number below " + std::to_string(tree.actionNames.size()));
    return action;
}

// JSON has no infinities or NaN, so these three strings stand for them, as writeJsonNumber writes
// them.
double DocumentParser::valueOf(Token token) {
    if (token == Token::Number) return reader.number();
    if (token == Token::String) {
        const std::string& s = reader.text();
        if (s == "inf") return infinity;
        if (s == "-inf") return -infinity;
        if (s == "nan") return notANumber;
    }
    reader.fail("a number");
}

// Returns an index rather than a reference, because a later push can move the array. The node
// starts as a Value of 0 and the caller changes its kind when needed.
uint32_t DocumentParser::newNode() {
    if (root.nodes.size() >= std::numeric_limits<uint32_t>::max()) reader.fail("a smaller strategy");
    root.nodes.push_back({0.0, 0, 0, 0, Root::Value});
    return uint32_t(root.nodes.size() - 1);
}

// Each turn reads one member of the innermost open node or closes it. For
// {"var":0,"bound":2,"low":{},"high":{}} `seen` goes 1, 3, 7, 15, and the closing brace then pops
// the frame. A child that is an inner node pushes its own frame, which is finished before its
// parent goes on. A lone leaf pushes no frame and returns at once.
uint32_t DocumentParser::parseTree(Token first, bool weightLeaves) {
    const uint32_t top = beginNode(first, weightLeaves);
    while (!frames.empty()) {
        if (frames.back().pendingKey) {
            frames.back().pendingKey = false;
        } else if (reader.next() == Token::EndObject) {
            if (frames.back().seen != 15)
                reader.fail("\"var\", \"bound\", \"low\" and \"high\" in a split node");
            frames.pop_back();
            continue;
        }
        innerMember(weightLeaves);
    }
    return top;
}

// Tells the node's kind from its first member: a split member opens an inner node, anything else a
// leaf. With weightLeaves a leaf maps action numbers to weights; without it a leaf is a bare value
// or an object holding one.
uint32_t DocumentParser::beginNode(Token first, bool weightLeaves) {
    const uint32_t node = newNode();
    if (!weightLeaves && (first == Token::Number || first == Token::String)) {
        root.nodes[node].number = valueOf(first);
        return node;
    }
    if (first != Token::BeginObject)
        reader.fail(weightLeaves ? "'{' opening a node" : "a value or '{' opening a node");
    // An empty object is a leaf without weights, and each action then answers NaN. A value leaf
    // has to hold a value, so there it is an error.
    if (reader.next() == Token::EndObject) {
        if (!weightLeaves) reader.fail("an \"average\" or \"return\" member");
        root.nodes[node] = {0.0, 0, uint32_t(root.weights.size() / Root::weightWords), 0, Root::Weights};
        return node;
    }
    const std::string& name = reader.text();
    if (name == "var" || name == "bound" || name == "low" || name == "high") {
        root.nodes[node].kind = Root::Inner;
        // Telling the kinds apart used up the first member's name, so the frame marks it as
        // pending and parseTree does not read another.
        frames.push_back({node, 0, true});
    } else if (weightLeaves) {
        parseWeights(node);
    } else {
        parseValueObject(node);
    }
    return node;
}

void DocumentParser::innerMember(bool weightLeaves) {
    const std::string& name = reader.text();
    const uint8_t bit = name == "var" ? 1 : name == "bound" ? 2 : name == "low" ? 4 : name == "high" ? 8 : 0;
    if (bit == 0) reader.fail("\"var\", \"bound\", \"low\" or \"high\"");
    Frame& frame = frames.back();
    if (frame.seen & bit) repeated(name);
    frame.seen |= bit;
    // Copied out because reading a child may grow `frames`, and with it move the frame. The node
    // is likewise reached by index each time, since `nodes` may grow too.
    const uint32_t node = frame.node;
    if (bit == 1) {
        reader.expect(Token::Number, "a point variable's index");
        const double var = reader.number();
        // Written so that NaN fails as well. With 3 point variables 2 passes, while 3, -1 and 1.5
        // fail.
        if (!(var >= 0 && var < double(tree.pointNames.size()) && var == std::floor(var)))
            reader.fail("a point variable's index below " + std::to_string(tree.pointNames.size()));
        root.nodes[node].var = uint32_t(var);
    } else if (bit == 2) {
        root.nodes[node].number = valueOf(reader.next());
    } else {
        // May open a new frame; `frame` is not used after this.
        const uint32_t child = beginNode(reader.next(), weightLeaves);
        (bit == 4 ? root.nodes[node].a : root.nodes[node].b) = child;
    }
}

// On entry the first action number has already been read as a member name, hence a loop that tests
// at its end. The weights pass through `leaf` so that they can be sorted as pairs before they
// become plain words.
void DocumentParser::parseWeights(uint32_t node) {
    leaf.clear();
    do {
        const uint32_t action = actionNumber();
        leaf.push_back({action, valueOf(reader.next())});
    } while (reader.next() != Token::EndObject);
    sortDistinct(leaf, 0);
    // Counted in weights, not words; readers multiply by weightWords.
    const size_t start = root.weights.size() / Root::weightWords;
    if (start + leaf.size() >= std::numeric_limits<uint32_t>::max()) reader.fail("a smaller strategy");
    for (const Root::Weight& w : leaf) {
        root.weights.push_back(w.action);
        root.weights.push_back(std::bit_cast<uint64_t>(w.value));
    }
    root.nodes[node] = {0.0, 0, uint32_t(start), uint32_t(leaf.size()), Root::Weights};
}

// Takes the value from "average" or "return", whichever is there, and skips the other members,
// such as the count and variance that RefinementTree::print writes.
void DocumentParser::parseValueObject(uint32_t node) {
    bool found = false;
    do {
        const std::string& name = reader.text();
        if (name == "average" || name == "return") {
            if (found) reader.fail("one \"average\" or \"return\" member");
            found = true;
            root.nodes[node].number = valueOf(reader.next());
        } else {
            reader.skipValue(reader.next());
        }
    } while (reader.next() != Token::EndObject);
    if (!found) reader.fail("an \"average\" or \"return\" member");
}

} // namespace

SimpleTree::~SimpleTree() = default;

// The three unnamed arguments have no effect. The tree gets its root only after the whole document
// has been read, so a look-up does not see a half-filled one.
SimpleTree SimpleTree::parse(std::istream& in, bool, bool, double) {
    SimpleTree tree;
    auto root = std::make_shared<Root>();
    DocumentParser(in, tree, *root).parse();
    tree.root = std::move(root);
    return tree;
}

// Without a root, falls back to the rule by which parseRegressors sets the width.
uint64_t SimpleTree::keyWidth() const {
    return root ? root->width : std::max<uint64_t>(1, stateNames.size());
}

// `state` must hold keyWidth() values. The answer is NaN for an unknown action, an unlisted
// situation, a regressor without values, and an action that the regressor does not list.
double SimpleTree::value(const double* state, const double* point, uint32_t action) const {
    if (!root || action >= actionNames.size()) return notANumber;
    const uint64_t* record = root->find(state, hashFeatureValues(state, root->width));
    if (record == nullptr) return notANumber;
    // The header follows the key values; `first` is the word after it.
    const uint64_t header = record[root->width];
    const uint32_t count = uint32_t(header >> 32);
    const uint32_t first = uint32_t(record[root->width + 1]);
    switch (Root::Kind(header & 0xff)) {
    case Root::PointLeaf:
        // The weights start after the key values and the two header words, so `first` is not used
        // for this kind.
        return Root::weightOf(record + root->width + 2, count, action);
    case Root::PointTree: {
        const Root::Node& leaf = root->nodes[root->leafFor(first, point)];
        return Root::weightOf(root->weights.data() + Root::weightWords * leaf.a, leaf.b, action);
    }
    case Root::ActionTrees: {
        const auto begin = root->actionRoots.begin() + first;
        const auto end = begin + count;
        // The 0 is a filler: byAction compares the actions and ignores the node.
        const auto it = std::lower_bound(begin, end, Root::ActionRoot{action, 0}, byAction<Root::ActionRoot>);
        if (it == end || it->action != action) return notANumber;
        return root->nodes[root->leafFor(it->node, point)].number;
    }
    case Root::NoValues:
        break;
    }
    return notANumber;
}

// Writes the members as they stood in the file, so numbers keep their spelling. The enclosing
// braces are left to the caller.
void SimpleTree::print_c(std::ostream& out, const std::string&) const {
    if (root) out << root->text;
}

// Names the first situation in the file whose regressor gives no values; an empty string means
// that there is none.
std::string SimpleTree::situationWithoutValues() const {
    if (!root || root->valueless == 0) return {};
    // The shortest exact form of each value, as the writers name situations.
    std::string name = "(";
    for (uint64_t i = 0; i < root->width; ++i) {
        char text[32];
        // `valueless` is the record's offset plus 1, so taking 1 off gives the first key value.
        const double v = std::bit_cast<double>(root->records[root->valueless - 1 + i]);
        if (i > 0) name += ',';
        name.append(text, std::to_chars(text, text + sizeof text, v).ptr);
    }
    return name + ")";
}
