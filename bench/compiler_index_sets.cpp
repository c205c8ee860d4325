// The cells a subscripted lvalue may designate: a[i][j].f over an N x N array of three-field records with
// full-range subscripts, against a single-subscript a[i][3].f of the same array as the baseline.
#include <benchmark/benchmark.h>

#include <memory>

#include "compiler/compiler.h"
#include "compiler/symbol_table.h"
#include "runtime/system.h"

using namespace ZOLT;

namespace {

// Nothing here calls compile(): the constructor installs the system, the analyser and the symbol
// scope itself and fills in the layout, all before a benchmark asks for cells.
struct Model {
    frame_t frame = frame_t::createFrame();
    std::unique_ptr<Compiler> compiler;
    SymbolPtr root;
    expression_t both;
    expression_t one;

    // n must be at least 4, because one of the expressions subscripts with the constant 3. The
    // index type runs from 0 to n - 1, so an unknown i or j can take n values.
    explicit Model(int32_t n) {
        auto constant = [](int32_t v) { return expression_t::createConstant(v); };
        const type_t integer =
            type_t::createRange(type_t::createPrimitive(INT), constant(-32768), constant(32767));
        const type_t index = type_t::createRange(type_t::createPrimitive(INT), constant(0), constant(n - 1));
        const type_t record = type_t::createRecord({integer, integer, integer}, {"f", "g", "h"});
        const type_t row = type_t::createArray(record, index);
        const type_t matrix = type_t::createArray(row, index);
        const symbol_t a = frame.addSymbol("a", matrix, position_t());
        const symbol_t i = frame.addSymbol("i", index, position_t());
        const symbol_t j = frame.addSymbol("j", index, position_t());

        compiler = std::make_unique<Compiler>(nullptr);
        compiler->system = std::make_shared<System>();
        compiler->analyser = std::make_unique<ExpressionAnalyser>(compiler.get());
        root = Symbol::create();
        root->addFrame(frame);
        compiler->setScope(root.get());

        // Layout by hand: a from 0, records of 3, then i and j.
        Symbol* entryA = root->lookup(a);
        // An array's entry has its element as first child: a leads to the row, the row to the
        // record, and the record to its fields, which are siblings.
        Symbol* rowEntry = entryA->getFirstChild().get();
        Symbol* recordEntry = rowEntry->getFirstChild().get();
        int32_t field = 0;
        for (Symbol* f = recordEntry->getFirstChild().get(); f; f = f->getNextSibling().get()) {
            f->offset = field++;
            f->size = 1;
        }
        recordEntry->size = 3;
        // Both bounds are inclusive and have to match the index type above.
        rowEntry->arrayLower = entryA->arrayLower = 0;
        rowEntry->arrayUpper = entryA->arrayUpper = n - 1;
        // For n = 100 a row takes 300 cells and the whole array 30000, which puts i at 30000 and j
        // at 30001, just behind it.
        rowEntry->size = 3 * n;
        entryA->size = 3 * n * n;
        root->lookup(i)->setOffset(entryA->size);
        root->lookup(j)->setOffset(entryA->size + 1);

        auto id = [](const symbol_t& s) { return expression_t::createIdentifier(s); };
        auto subscript = [](const expression_t& array, const expression_t& at, const type_t& type) {
            return expression_t::createBinary(ARRAY, array, at, position_t(), type);
        };
        const expression_t rowOfI = subscript(id(a), id(i), row);
        // Field index 0 picks f, so the cell is 3 * (n * i + j): for n = 100, i = 1 and j = 2 that
        // is 306. All pairs together give n * n cells, three apart.
        both = expression_t::createDot(subscript(rowOfI, id(j), record), 0, position_t(), integer);
        // With the second subscript fixed at 3 only i varies: for n = 100 the cells are 9, 309,
        // 609 and so on, 100 in all.
        one = expression_t::createDot(subscript(rowOfI, constant(3), record), 0, position_t(), integer);
    }
};

void BM_CellsOneUnknownSubscript(benchmark::State& state) {
    Model model(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(model.compiler->getAnalyser().getPossibleCells(model.one));
}

// The model does not change between iterations, so the result size kept from the last one stands
// for all of them.
void BM_CellsTwoUnknownSubscripts(benchmark::State& state) {
    Model model(static_cast<int32_t>(state.range(0)));
    size_t intervals = 0;
    for (auto _ : state) {
        auto cells = model.compiler->getAnalyser().getPossibleCells(model.both);
        intervals = cells.size();
        benchmark::DoNotOptimize(cells);
    }
    state.counters["intervals"] = static_cast<double>(intervals);
}

} // namespace

BENCHMARK(BM_CellsOneUnknownSubscript)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
// Going from 100 to 300 raises the number of f cells ninefold here, from 10000 to 90000, while
// with one unknown subscript it only triples.
BENCHMARK(BM_CellsTwoUnknownSubscripts)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
