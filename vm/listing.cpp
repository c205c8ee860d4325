// The listing: each instruction's raw words, then its readable form in a column of its own.
#include <ostream>
#include <sstream>
#include <string>

#include "common/exceptions.h"
#include "vm/program.h"

// Prints one instruction and its operands. The default branch covers opcodes with at most one
// operand; one with more needs its own case, or its operands show only among the raw words.
std::ostream& Program::printInstruction(std::ostream& os, uint32_t address) const {
    const Opcode op = getOpcode(address);
    const uint32_t count = operandCount(op);
    // The last operand must lie inside the code: an instruction at 10 with two operands needs at
    // least 13 words.
    if (address + count >= code.size()) throw Bug("Incomplete instruction at " + std::to_string(address));
    const int32_t* w = code.data() + address + 1;

    std::ostringstream prefix;
    prefix << address << ": " << static_cast<uint32_t>(static_cast<int32_t>(op)) << " ";
    for (uint32_t k = 0; k < count; ++k) prefix << w[k] << " ";
    const std::string text = prefix.str();
    os << text;
    // With tab stops every 8 columns, the readable form starts at column 24. A text of 10
    // characters gets (23 - 10) / 8 + 1 = 2 tabs; one longer than 23 continues on a new line.
    if (text.size() > 23)
        os << "\n\t\t\t";
    else
        os << std::string((23 - text.size()) / 8 + 1, '\t');

    switch (op) {
    case Opcode::call:
        os << "call ";
        break;
    case Opcode::ecall:
        os << "ecall ";
        break;
    case Opcode::storeI:
    case Opcode::storeIPop:
        os << opcodeName(op) << " " << w[0] << " " << w[1];
        break;
    case Opcode::clockCopyN:
        os << "clockCopyN " << w[0];
        break;
    case Opcode::cexpri:
    case Opcode::array:
        os << opcodeName(op) << " " << w[0] << " " << w[1] << " " << w[2];
        break;
    case Opcode::cdexpri:
        // The double fills words w[2] and w[3], so the last operand is w[4].
        os << "cdexpri " << w[0] << " " << w[1] << " " << getDouble(address + 3) << " " << w[4];
        break;
    case Opcode::doublePush:
        os << "doublePush " << getDouble(address + 1);
        break;
    default:
        os << opcodeName(op);
        if (count == 1) os << " " << w[0];
        break;
    }
    return os << "\n";
}

// Stops after the first halt, which is still printed, or at the end of the code.
std::ostream& Program::printFunction(std::ostream& os, uint32_t start) const {
    os << "Function {\n";
    for (uint32_t address = start; address < code.size();) {
        const Opcode op = getOpcode(address);
        printInstruction(os, address);
        if (op == Opcode::halt) break;
        address += 1 + operandCount(op);
    }
    return os << "}\n";
}

std::ostream& operator<<(std::ostream& os, const Program& program) {
    // Unlike printFunction, this goes on past halt and lists the whole code.
    for (uint32_t address = 0; address < program.code.size();
         address += 1 + operandCount(program.getOpcode(address)))
        program.printInstruction(os, address);
    return os;
}
