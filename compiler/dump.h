#pragma once
// The compiler's diagnostic switches and the texts they print: the debug text (symbol table, variables,
// program listing) and the compiled-program dump, a sectioned description of the compiled model.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class Symbol;
class System;
class Program;

// Each true when the environment variable of that name existed at start-up, whatever its value.
struct CompilerSwitches {
    bool debugVm;                // KAVREL_DEBUG_VM
    bool compileOnly;            // KAVREL_COMPILE_ONLY
    bool forceFullPriorityOrder; // KAVREL_FORCE_FULL_PRIORITY_ORDER
};

// The switches as read at start-up. Writable only so that tests can exercise both settings.
CompilerSwitches& compilerSwitches();

// Text the compilers of locations, edges and expressions collect while KAVREL_COMPILE_ONLY is set, and
// the entry offset of each compiled instance's initial location; one instance for the engine.
struct DumpState {
    std::string locations;
    std::string edges;
    std::string expressions;
    std::vector<int32_t> initialLocations;
};

DumpState& dumpState();

// The debug text: the symbol table from the scope, the System's variables, a line end, the listing.
void writeDebugText(std::ostream& os, const Symbol& scope, const System& system, const Program& program);
void printDebugText(const Symbol& scope, const System& system, const Program& program);

// The compiled-program dump with the collected sections.
void writeCompiledProgramDump(std::ostream& os, const System& system, const Program& program,
                              const DumpState& state);
// Writes the dump to standard output with precision 17 and ends the engine with exit status 0.
[[noreturn]] void printCompiledProgramDumpAndExit(const System& system, const Program& program);
