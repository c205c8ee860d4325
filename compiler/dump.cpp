/*
 * Reads the diagnostic switches into one object at start-up and writes a compiled model as text.
 * The System and the Program print their own parts, while locations, edges and expressions come
 * from strings gathered in the one DumpState during compilation. The dump is therefore complete
 * only once compilation has ended. The writers take any stream; the two print functions send the
 * same text to standard output.
 */
#include "compiler/dump.h"

#include <cstdlib>
#include <iostream>

#include "compiler/symbol_table.h"
#include "runtime/system.h"
#include "vm/program.h"

namespace {

CompilerSwitches readSwitches() {
    return {std::getenv("KAVREL_DEBUG_VM") != nullptr, std::getenv("KAVREL_COMPILE_ONLY") != nullptr,
            std::getenv("KAVREL_FORCE_FULL_PRIORITY_ORDER") != nullptr};
}

// Read when the engine starts, before any compilation.
CompilerSwitches switchesAtStartUp = readSwitches();

} // namespace

CompilerSwitches& compilerSwitches() {
    return switchesAtStartUp;
}

DumpState& dumpState() {
    static DumpState state;
    return state;
}

void writeDebugText(std::ostream& os, const Symbol& scope, const System& system, const Program& program) {
    scope.print("", os);
    system.printVariables(os);
    os << std::endl;
    os << program << std::endl;
}

void printDebugText(const Symbol& scope, const System& system, const Program& program) {
    writeDebugText(std::cout, scope, system, program);
}

void writeCompiledProgramDump(std::ostream& os, const System& system, const Program& program,
                              const DumpState& state) {
    os << "layout" << std::endl;
    for (const char* header : {"#index:const:value", "#index:clock:nr:name",
                               "#index:var:min:max:init:nr:name", "#index:meta:min:max:init:nr:name",
                               "#index:cost", "#index:location:flags:name", "#index:meta:min:max:name"})
        os << header << std::endl;
    system.printVariables(os);
    os << std::endl;
    os << "instructions" << std::endl << "#address: opcode" << std::endl << program << std::endl;
    os << "processes" << std::endl << "#index:initial:name" << std::endl;
    for (size_t i = 0; i < system.processes.size(); ++i) {
        // A process beyond the end of the recorded list is shown with 0, which looks the same as a
        // recorded offset of 0.
        os << i << ":" << (i < state.initialLocations.size() ? state.initialLocations[i] : 0) << ":"
           << system.processes[i]->name << std::endl;
    }
    os << std::endl;
    os << "locations" << std::endl << "#index:process:invariant" << std::endl << state.locations << std::endl;
    os << "edges" << std::endl
       << "#process:source:target:guard:sync:update" << std::endl
       << state.edges << std::endl;
    os << "expressions" << std::endl << "#address:reads:writes:text" << std::endl << state.expressions;
}

void printCompiledProgramDumpAndExit(const System& system, const Program& program) {
    // Seventeen significant digits are enough to read every double back unchanged. The setting
    // stays on the stream, which does no harm because the process ends below.
    std::cout.precision(17);
    writeCompiledProgramDump(std::cout, system, program, dumpState());
    std::cout.flush();
    std::exit(0);
}
