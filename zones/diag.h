// Diagnostic output: a stream buffer over a C FILE, byte counts, the console spinner, and printers and
// generators of bit strings, bit sets and integer arrays (bit k is bit k % 32 of word k / 32).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <streambuf>

namespace io {

// Unbuffered: every character goes to the FILE with fputc. Flushes the FILE (which stays open) when
// destroyed.
class FileStreamBuffer : public std::streambuf {
public:
    explicit FileStreamBuffer(FILE* file) : file_(file) {}
    ~FileStreamBuffer() override;

protected:
    int_type overflow(int_type c) override;

private:
    FILE* file_;
};

} // namespace io

// "512B", "1.5kB", "1.0MB": the whole part and one rounded tenth of the largest unit that keeps the whole
// part at most 999. Values of 1000 TB and more print without unit and fail the stream.
std::ostream& printByteCount(std::ostream& out, uint64_t bytes);

// The spinner writes '|', '/', '-', '\' in turn, each followed by a backspace, unless the terminal is "dumb".
class Spinner {
public:
    // Silent exactly when `term` is given and equals "dumb".
    explicit Spinner(const char* term);
    void tick(FILE* out);
    bool silent() const { return silent_; }

private:
    bool silent_;
    uint64_t ticks_ = 0;
};
// The process's spinner, set up from the environment's TERM at start-up.
void spinnerInit();
void spinnerTick(FILE* out);

std::ostream& printBitString(std::ostream& out, const uint32_t* bits, uint32_t words);
std::ostream& printBitStringDiff(std::ostream& out, const uint32_t* a, const uint32_t* b, uint32_t words);
std::ostream& printBitMatrix(std::ostream& out, const uint32_t* bits, uint32_t dim);
std::ostream& printWord(std::ostream& out, int32_t w);
std::ostream& printWordDiff(std::ostream& out, int32_t w, int32_t v);
std::ostream& printIntArray(std::ostream& out, const int32_t* values, uint32_t count);
std::ostream& printDoubleArray(std::ostream& out, const double* values, uint32_t count);
std::ostream& printIntArrayDiff(std::ostream& out, const int32_t* a, const int32_t* b, uint32_t count);
std::ostream& printBitSet(std::ostream& out, const uint32_t* bits, uint32_t words);

void printBitStringFile(FILE* out, const uint32_t* bits, uint32_t words);
void printBitStringDiffFile(FILE* out, const uint32_t* a, const uint32_t* b, uint32_t words);
void printBitMatrixFile(FILE* out, const uint32_t* bits, uint32_t dim);
void printWordFile(FILE* out, int32_t w);
void printWordDiffFile(FILE* out, int32_t w, int32_t v);
void printIntArrayFile(FILE* out, const int32_t* values, uint32_t count);
void printDoubleArrayFile(FILE* out, const double* values, uint32_t count);
void printIntArrayDiffFile(FILE* out, const int32_t* a, const int32_t* b, uint32_t count);
void printBitSetFile(FILE* out, const uint32_t* bits, uint32_t words);

// Generators and checks (random values from the C library's rand).
void randomIntArray(int32_t* values, uint32_t count);
void randomBitsWithCount(uint32_t* bits, uint32_t words, uint32_t wanted, uint8_t orByte);
void moveBitsBelow(uint32_t* bits, uint32_t words, uint32_t position);
bool isRankTable(const uint32_t* bits, uint32_t words, const int32_t* table, uint32_t count);
// The last two components of a path, or three when the directory's name begins with `prefix`.
const char* shortenSourcePath(const char* path, const char* prefix);
