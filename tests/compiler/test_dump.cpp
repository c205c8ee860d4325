// The compiled-program dump and the debug text, printed from a hand-built System and Program.

#include <sstream>

#include "compiler/dump.h"
#include "runtime/model.h"
#include "tests/compiler/compiler_fixture.h"

namespace kavrel::test {
namespace {

// Prints a small hand-made system and program and compares the text with what is expected,
// character by character. The constructor adds clocks, a constant, a process and two instructions,
// and the order of those calls fixes the indexes in the expected rows. Locations, edges and
// expressions reach the dump through a DumpState, already written as text. A new variable here
// changes the expected text of both printing tests.
struct HandBuilt {
    std::shared_ptr<System> system = std::make_shared<System>();
    std::shared_ptr<Program> program;

    HandBuilt() {
        system->addClockVariable("#t(0)", 0.0, false, false);
        system->addClockVariable("#time", 0.0, false, false);
        // Follows two clocks, so it becomes index 2 in the expected rows.
        system->addConstantVariable(5, false);
        auto p = std::make_shared<Process>(1);
        p->name = "P";
        system->addProcess(p, false);
        program = std::make_shared<Program>(system);
        program->emit(ZOLT::position_t(), Opcode::push, 7);
        program->emit(ZOLT::position_t(), Opcode::halt);
    }
};

TEST(Dump, SectionsAndHeaders) {
    HandBuilt h;
    DumpState state;
    // The entry at place 0 belongs to process 0 and shows up in its row as 0:4:P.
    state.initialLocations = {4};
    state.locations = "4:0:0\n";
    state.edges = "0:4:4:0:0:2\n";
    state.expressions = "2:::true\n9:2,3,4,7:5:x = y\n";
    std::ostringstream listing;
    // The listing comes from the program's own output operator, so the test fixes where it stands
    // in the dump and not how instructions are written.
    listing << *h.program;
    std::ostringstream out;
    writeCompiledProgramDump(out, *h.system, *h.program, state);
    EXPECT_EQ(out.str(), "layout\n"
                         "#index:const:value\n"
                         "#index:clock:nr:name\n"
                         "#index:var:min:max:init:nr:name\n"
                         "#index:meta:min:max:init:nr:name\n"
                         "#index:cost\n"
                         "#index:location:flags:name\n"
                         "#index:meta:min:max:name\n"
                         "0:clock:0:#t(0)\n"
                         "1:clock:1:#time\n"
                         "2:const:5\n"
                         "3:const:0\n"
                         "\n"
                         "instructions\n"
                         "#address: opcode\n" +
                             listing.str() +
                             "\n"
                             "processes\n"
                             "#index:initial:name\n"
                             "0:4:P\n"
                             "\n"
                             "locations\n"
                             "#index:process:invariant\n"
                             "4:0:0\n"
                             "\n"
                             "edges\n"
                             "#process:source:target:guard:sync:update\n"
                             "0:4:4:0:0:2\n"
                             "\n"
                             "expressions\n"
                             "#address:reads:writes:text\n"
                             "2:::true\n9:2,3,4,7:5:x = y\n");
    // Both ends of an interval belong to it: [2, 4] gives 2,3,4 and [7, 7] gives 7.
    EXPECT_EQ(listMembers(IntervalSet<int32_t>{{2, 4}, {7, 7}}), "2,3,4,7");
}

TEST(Dump, DebugTextHasTheSymbolTableTheVariablesAndTheListing) {
    HandBuilt h;
    // A fresh root has no children, so the symbol table is a single line.
    SymbolPtr root = Symbol::create();
    std::ostringstream listing;
    listing << *h.program;
    std::ostringstream out;
    writeDebugText(out, *root, *h.system, *h.program);
    EXPECT_EQ(out.str(), "name: '', array: 0 to 0, size: 0, offset: 0, ref: 0, type: unknown\n"
                         "0:clock:0:#t(0)\n1:clock:1:#time\n2:const:5\n3:const:0\n\n" +
                             listing.str() + "\n");
}

TEST(Dump, DumpEndsTheEngineWithStatusZero) {
    HandBuilt h;
    // The call ends its process, so it runs as a death test in a child process. Only the exit
    // status is checked here.
    EXPECT_EXIT(printCompiledProgramDumpAndExit(*h.system, *h.program), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace kavrel::test
