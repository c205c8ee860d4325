#pragma once
// The scalar-set description that the compiler fills while declarations and processes are compiled and
// that the symmetry reduction reads afterwards: for every scalar set, which processes, variables and clocks
// belong to each of its values, and which variables hold values of it.

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "model/handles.h"

class Compiler;
class Variable;

// What was created while one value of a scalar set was the current index. The lists of all elements of one
// scalar set correspond position by position: the compiler makes the same structure for every value.
struct ScalarsetElement {
    int64_t value = 0;
    std::vector<int32_t> processes;
    std::vector<Variable*> variables;
    std::vector<int32_t> clocks;
};

struct Scalarset {
    int64_t size = 0;
    ZOLT::type_t type;
    // Variables whose values are of this scalar set: a permutation relabels them.
    std::vector<Variable*> data;
    std::vector<ScalarsetElement> elements;
};

class ScalarsetInfo {
public:
    // Larger scalar sets take no part in the reduction: sorting their values would cost more per state than
    // it saves, and their element records alone would fill memory.
    static constexpr int64_t kLargestSize = 65536;

    explicit ScalarsetInfo(Compiler* compiler) : compiler(compiler) {}

    // Opens a level for an array's index type or a process set's parameter type; popScope closes it and
    // hands what it collected to the values of its scalar set.
    void pushType(const ZOLT::type_t& type);
    void popScope();
    // The index compiled now on the innermost level.
    void pushIndex(int64_t index);
    void popIndex();
    // A state variable of the type was created under the indices pushed now.
    void addVariable(const ZOLT::type_t& type, Variable* variable);
    void recordClock(uint32_t clock);
    void recordProcessSlot(int32_t processIndex);

    bool isEmpty() const { return scalarsets.empty(); }
    // In the order of their first use.
    const std::list<Scalarset>& getScalarsets() const { return scalarsets; }
    Compiler* getCompiler() const { return compiler; }

    // The record of a scalar-set type, made at its first use; null for other types.
    Scalarset* getScalarset(const ZOLT::type_t& type);

private:
    int64_t sizeOf(const ZOLT::type_t& type);
    template <class Record> void record(Record add);

    std::vector<int64_t> indexStack;
    std::vector<Scalarset*> typeStack;
    std::vector<std::map<int64_t, ScalarsetElement>> useStack;
    std::list<Scalarset> scalarsets;
    Compiler* compiler;
};
