#pragma once
// SimpleTree: a learned strategy read back from its JSON document. For every discrete situation (the values
// of the state variables, written as a member name such as "(1,0,2)") the document holds a regressor, which
// gives a value per action at a point (the values of the point variables):
//   - "point->act->val": a split tree over the point whose leaves map action numbers to values (an inner
//     node is {"var":i,"bound":b,"low":node,"high":node}; a point goes low when its coordinate i is below b);
//   - "act->point->val": per action number such a tree whose leaves are values: a number, one of the
//     strings "inf", "-inf" and "nan", or an object whose "average" or "return" member is the value;
//   - "covariance" and "logistic" regressors give no values.
// The minimize flag comes from the regressors (they must agree). Everything the values depend on is
// checked while parsing, so that a look-up never reads outside what it was given: every key has as many
// values as there are state variables (one, the constant feature, when there are none), every split
// coordinate names a point variable, every action number names an action.
//
// The situations are found through a hash table, and the nodes of all trees live in flat arrays, so
// looking up, printing and destroying never recurse. The text of the "regressors" member is kept as it was
// read (the one copy of the file's text that is held), and print_c writes it back unchanged.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class SimpleTree {
public:
    struct Root;

    SimpleTree() = default;
    SimpleTree(const SimpleTree&) = default;
    SimpleTree(SimpleTree&&) = default;
    SimpleTree& operator=(const SimpleTree&) = default;
    SimpleTree& operator=(SimpleTree&&) = default;
    virtual ~SimpleTree();

    // Reads a strategy document. The two flags and the number are accepted for compatibility of the call
    // and not used. A malformed document throws std::runtime_error naming the byte offset and what was
    // expected there.
    static SimpleTree parse(std::istream& in, bool, bool, double);

    const std::vector<std::string>& actions() const { return actionNames; }
    // The value of action `action` (an index into actions()) in the situation of the state values at the
    // point; NaN when the tree gives none (an unknown situation or action, an index out of range).
    // `state` holds keyWidth() values and `point` pointWidth() values.
    double value(const double* state, const double* point, uint32_t action) const;
    // Writes the regressors as they were read; the name is not used.
    void print_c(std::ostream& out, const std::string& name) const;
    // The name, such as "(1,0)", of the first situation in the document whose regressor gives no values
    // (covariance and logistic regressors, written by learners that cannot print what they learned); empty
    // when every situation's regressor gives values.
    std::string situationWithoutValues() const;

    uint64_t keyWidth() const;
    uint64_t pointWidth() const { return pointNames.size(); }

    std::vector<std::string> actionNames;
    std::vector<std::string> stateNames;
    std::vector<std::string> pointNames;
    std::shared_ptr<const Root> root;
    bool minimize = false;
};
