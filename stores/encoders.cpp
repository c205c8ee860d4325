/*
 * Turns the location, integer and meta vectors of a state into byte strings and restores them. The
 * integer codec interleaves 4-bit codes with their data bytes in one buffer, and the decoder works
 * out the same positions from the codes alone, so the two must change together. The encoders fix
 * sizes and field positions at construction. Their encoding methods return pointers into member
 * buffers or into the state, so a string must be used or copied before the next encoding of the
 * same kind.
 */
#include "stores/encoders.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/exceptions.h"
#include "runtime/states.h"
#include "runtime/system.h"

static_assert(std::endian::native == std::endian::little, "stored vectors are little-endian byte strings");

namespace storage {

namespace {

// Codes of the integer codec.
enum : uint8_t {
    // Codes 0 to 3 stand for themselves and 5 to 7 for -1 to -3, so these names fill the rest of
    // the four bits.
    kRepeatOnce = 0x4,
    kLiteral = 0x8,
    kByte = 0x9,
    kShort = 0xA,
    kIncrement = 0xB,
    kRun = 0xC,
    kNegativeByte = 0xD,
    kNegativeShort = 0xE,
    kDecrement = 0xF,
};

// The repeat and literal codes (0100, 1000, 1001, 1010, 1100, 1101, 1110) start their data after their own
// code byte, even 0100, which has none.
constexpr uint16_t kMovesDataEnd = 0x7710;

// Codes must be written in order: the one in the high half overwrites the byte, and the one in the
// low half is OR-ed into the zeros it left.
inline void putNibble(uint8_t* buffer, uint64_t bit, uint8_t code) {
    uint8_t& byte = buffer[bit >> 3];
    if ((bit & 7) == 0)
        byte = uint8_t(code << 4); // the first code of a byte also clears what a previous use left
    else
        byte = uint8_t(byte | code);
}

} // namespace

// The values 5, 5, 5, 5 become the hex bytes 9C 02 03 00: the byte code with 5 - 3 = 2, a run of
// three more, and a closing zero byte.
Bytes encodeIntegers(const int32_t* values, uint32_t c, uint8_t* buffer, uint32_t capacity) {
    uint64_t a = 0;       // code cursor, in bits
    uint64_t d = 0;       // data end, in bytes
    uint64_t f = 0;       // bit of the last code
    uint64_t written = 0; // bytes written so far, code bytes included
    for (uint32_t i = 0; i < c;) {
        if (d >= capacity) throw Bug("State variable compression overflow");
        // Held in 64 bits so that u + 1 and u - 1 cannot overflow at the ends of the 32-bit range.
        const int64_t v = values[i];
        uint8_t code;
        uint32_t dataBytes = 0;
        uint32_t data = 0;
        uint32_t consumed = 1;
        const bool hasPrevious = i > 0;
        const int64_t u = hasPrevious ? values[i - 1] : 0;
        if (hasPrevious && v == u) {
            // The count includes the current value and must fit one data byte. After a first
            // value, 300 equal ones become runs of 255 and 45, since the comparison with the
            // previous value holds again.
            uint32_t k = 1;
            while (i + k < c && k < 255 && values[i + k] == values[i - 1]) ++k;
            if (k == 1) {
                code = kRepeatOnce;
            } else {
                code = kRun;
                dataBytes = 1;
                data = k;
            }
            consumed = k;
        } else if (hasPrevious && v == u + 1) {
            code = kIncrement;
        } else if (hasPrevious && v == u - 1) {
            code = kDecrement;
        } else if (v >= 0 && v <= 3) {
            code = uint8_t(v);
        } else if (v >= -3 && v <= -1) {
            code = uint8_t(4 - v);
        } else if (v < -32768 || v > 32767) {
            code = kLiteral;
            dataBytes = 4;
            data = uint32_t(int32_t(v));
        } else if (v >= 4) {
            // Offset by 3 because smaller values have codes of their own: 258 gives 255 and one
            // byte, 259 gives 256 and two.
            data = uint32_t(v - 3);
            code = data <= 255 ? kByte : kShort;
            dataBytes = data <= 255 ? 1 : 2;
        } else {
            data = uint32_t(-v - 4);
            code = data <= 255 ? kNegativeByte : kNegativeShort;
            dataBytes = data <= 255 ? 1 : 2;
        }
        // A code in the low half stays in its byte even when data already follows it; a new code
        // byte starts behind that data.
        f = (a & 7) != 0 ? a : std::max(a, 8 * d);
        if ((kMovesDataEnd >> code) & 1) d = std::max(d, (f >> 3) + 1);
        putNibble(buffer, f, code);
        for (uint32_t k = 0; k < dataBytes; ++k) buffer[d + k] = uint8_t(data >> (8 * k));
        d += dataBytes;
        written = std::max({written, (f >> 3) + 1, d});
        a = f + 4;
        i += consumed;
    }
    // Covers the byte of the last code and at least one byte past the data end.
    const uint64_t length = c == 0 ? 0 : std::max((f + 12) >> 3, d + 1);
    // Length alone tells the two forms apart, so a coded string must stay below 4c: a lone 100000
    // would take 6 bytes and is kept raw in 4, while a lone 5 is coded in 3.
    if (length >= 4 * uint64_t(c)) return Bytes{reinterpret_cast<const uint8_t*>(values), 4 * c};
    // Bytes no code or data reached still belong to the string: they must read as zero.
    for (uint64_t k = written; k < length; ++k) buffer[k] = 0;
    return Bytes{buffer, uint32_t(length)};
}

void decodeIntegers(const uint8_t* bytes, uint32_t length, int32_t* out, uint32_t c) {
    if (uint64_t(length) == 4 * uint64_t(c)) {
        if (length != 0) std::memcpy(out, bytes, length);
        return;
    }
    // Values not reached before the string ends keep this zero.
    std::fill(out, out + c, 0);
    // Reads n bytes little-endian from byte p, only those the string holds.
    auto read = [&](uint64_t p, uint32_t n) {
        uint32_t value = 0;
        for (uint32_t k = 0; k < n && p + k < length; ++k) value |= uint32_t(bytes[p + k]) << (8 * k);
        return value;
    };
    int32_t u = 0;
    uint64_t a = 0, dc = 0;
    for (uint32_t i = 0; i < c;) {
        if ((a & 7) == 0 && a < 8 * dc) a = 8 * dc;
        const uint64_t at = a >> 3;
        if (at >= length) break;
        const uint8_t code = (a & 7) == 0 ? uint8_t(bytes[at] >> 4) : uint8_t(bytes[at] & 0xF);
        const uint64_t from = std::max(dc, at + 1);
        int32_t v;
        switch (code) {
        case 0x0:
        case 0x1:
        case 0x2:
        case 0x3:
            v = code;
            break;
        case kRepeatOnce:
            // No data follows, so dc stays. Later positions still agree with the encoder, because
            // both place data behind the code byte as well as behind earlier data.
            v = u;
            break;
        case 0x5:
        case 0x6:
        case 0x7:
            v = 4 - code;
            break;
        case kLiteral:
            v = int32_t(read(from, 4));
            dc = from + 4;
            break;
        case kByte:
            v = int32_t(read(from, 1)) + 3;
            dc = from + 1;
            break;
        case kShort:
            v = int32_t(read(from, 2)) + 3;
            dc = from + 2;
            break;
        case kIncrement:
            v = int32_t(uint32_t(u) + 1);
            break;
        case kRun: {
            // The run is cut to the values still missing, so a count cannot write past the end of
            // out.
            const uint32_t k = std::min(read(from, 1), c - i);
            dc = from + 1;
            for (uint32_t j = 0; j < k; ++j) out[i + j] = u;
            // Advances by at least one even for a count of 0, so that the loop ends.
            i += std::max(k, 1u);
            a += 4;
            continue;
        }
        case kNegativeByte:
            v = -int32_t(read(from, 1)) - 4;
            dc = from + 1;
            break;
        case kNegativeShort:
            v = -int32_t(read(from, 2)) - 4;
            dc = from + 2;
            break;
        default: // kDecrement
            v = int32_t(uint32_t(u) - 1);
            break;
        }
        out[i++] = v;
        u = v;
        a += 4;
    }
}

// An entry keeps its length in 31 bits. 536870911 processes take 2147483644 bytes at 4 each, and
// one more would need bit 31.
void checkCompressedLimits(uint64_t processes, uint64_t integers, uint64_t metas) {
    if (processes > 536870911) throw Bug("Location vector could not fit into compressed node");
    if (integerCodeBufferSize(integers) > 2147483647)
        throw Bug("State variables could not fit into compressed node");
    if (metaCodeBufferSize(metas) > 2147483647)
        throw Bug("Meta variables could not fit into compressed node");
}

// ---- Sizes and locations shared by both encoders ----

EncoderBase::EncoderBase(System& system)
    : system(&system), processCount(uint32_t(system.processes.size())),
      integerCount(uint32_t(system.integerCount + system.dynamicIntegerCount)),
      metaCount(uint32_t(system.metaCount)), baseLocation(processCount, 0), locationCount(processCount, 0),
      locationBuffer(4 * size_t(processCount), 0) {
    // The locations of one process lie together in the table, in their order.
    for (const Location& l : system.locations.statics) {
        if (l.processIndex < 0 || uint32_t(l.processIndex) >= processCount) continue;
        if (locationCount[l.processIndex]++ == 0) baseLocation[l.processIndex] = l.id;
    }
}

uint32_t EncoderBase::positionOf(const DiscreteState& s, uint32_t p) const {
    return s.locations[p]->id - baseLocation[p];
}

void EncoderBase::setPosition(DiscreteState& s, uint32_t p, uint32_t position) const {
    s.locations[p] = system->locations.get(baseLocation[p] + position);
}

// Only grows the vector; new slots are null, and those of dynamic processes are not filled by the
// encoders here.
void EncoderBase::fitLocations(DiscreteState& s) const {
    const size_t slots = system->processes.size() + system->dynamicProcesses.size();
    if (s.locations.size() < slots) s.locations.resize(slots, nullptr);
}

Bytes EncoderBase::copyLocations(const DiscreteState& s) {
    for (uint32_t p = 0; p < processCount; ++p) {
        const uint32_t position = positionOf(s, p);
        std::memcpy(&locationBuffer[4 * size_t(p)], &position, 4);
    }
    return Bytes{locationBuffer.data(), 4 * processCount};
}

void EncoderBase::loadCopiedLocations(DiscreteState& s, const uint8_t* bytes, uint32_t length) const {
    fitLocations(s);
    const uint32_t n = std::min(processCount, length / 4);
    for (uint32_t p = 0; p < n; ++p) {
        uint32_t position;
        std::memcpy(&position, bytes + 4 * size_t(p), 4);
        setPosition(s, p, position);
    }
}

namespace {
void fitIntegers(std::vector<int32_t>& values, uint32_t count) {
    if (values.size() < count) values.resize(count, 0);
}
} // namespace

// ---- Copying encoder ----

Bytes CopyEncoder::encodeIntegers(const DiscreteState& s) {
    // Points straight into the state, which must hold at least integerCount values and stay
    // unchanged while the bytes are in use.
    return Bytes{reinterpret_cast<const uint8_t*>(s.integers.data()), 4 * integerCount};
}

Bytes CopyEncoder::encodeMetas(const DiscreteState& s) {
    return Bytes{reinterpret_cast<const uint8_t*>(s.metas.data()), 4 * metaCount};
}

void CopyEncoder::decodeIntegers(DiscreteState& s, const uint8_t* bytes, uint32_t length) const {
    fitIntegers(s.integers, integerCount);
    std::memcpy(s.integers.data(), bytes, std::min(length, 4 * integerCount));
}

void CopyEncoder::decodeMetas(DiscreteState& s, const uint8_t* bytes, uint32_t length) const {
    fitIntegers(s.metas, metaCount);
    std::memcpy(s.metas.data(), bytes, std::min(length, 4 * metaCount));
}

// ---- Compressing encoder ----

AlignedEncoder::AlignedEncoder(System& system) : EncoderBase(system) {
    // Must come before the buffer sizes are narrowed to 32 bits below.
    checkCompressedLimits(processCount, integerCount, metaCount);
    fieldEnd.resize(processCount);
    uint64_t end = 0;
    for (uint32_t p = 0; p < processCount; ++p) {
        const uint32_t n = locationCount[p];
        // Below this a field has at most 24 bits, so with a start offset of up to 7 it lies within
        // the 32-bit word that packing and unpacking use.
        if (n >= (1u << 24)) wideLocations = true;
        if (n > 1) {
            fielded.push_back(p);
            fieldStart.push_back(uint32_t(end));
        } else {
            unfielded.push_back(p);
            onlyLocation.push_back(system.locations.get(baseLocation[p]));
        }
        // Width of the highest position: 5 locations need bit_width(4) = 3 bits, 2 need 1.
        end += n <= 1 ? 0 : std::bit_width(n - 1);
        fieldEnd[p] = uint32_t(end);
    }
    packedBytes = uint32_t((end + 7) / 8);
    packedBuffer.assign(4 * size_t(processCount) + 8, 0);
    integerCapacity = uint32_t(integerCodeBufferSize(integerCount));
    metaCapacity = uint32_t(metaCodeBufferSize(metaCount));
    integerBuffer.assign(size_t(integerCapacity) + 8, 0);
    metaBuffer.assign(size_t(metaCapacity) + 8, 0);
}

Bytes AlignedEncoder::encodeLocations(const DiscreteState& s) {
    if (wideLocations) return copyLocations(s);
    // Fields are OR-ed in, so old bits must go first, also in the slack that the 4-byte word of
    // the last field reaches.
    std::memset(packedBuffer.data(), 0, packedBytes + 4);
    // Processes of one location have no field and are not looked at.
    for (size_t k = 0; k < fielded.size(); ++k) {
        const uint32_t start = fieldStart[k];
        uint32_t word;
        uint8_t* at = packedBuffer.data() + start / 8;
        std::memcpy(&word, at, 4);
        // With 5 and 3 locations the fields start at bits 0 and 3; positions 4 and 2 give 4 + (2
        // << 3) = 20, in one byte.
        word |= positionOf(s, fielded[k]) << (start % 8);
        std::memcpy(at, &word, 4);
    }
    return Bytes{packedBuffer.data(), packedBytes};
}

void AlignedEncoder::decodeLocations(DiscreteState& s, const uint8_t* bytes, uint32_t length) const {
    if (wideLocations) {
        loadCopiedLocations(s, bytes, length);
        return;
    }
    fitLocations(s);
    for (size_t k = 0; k < fielded.size(); ++k) {
        const uint32_t p = fielded[k], start = fieldStart[k], width = fieldEnd[p] - start;
        uint32_t word = 0;
        // The stored string has no slack, so bytes past its end are taken as zero rather than
        // read.
        for (uint32_t b = 0; b < 4 && start / 8 + b < length; ++b)
            word |= uint32_t(bytes[start / 8 + b]) << (8 * b);
        setPosition(s, p, (word >> (start % 8)) & ((1u << width) - 1));
    }
    for (size_t k = 0; k < unfielded.size(); ++k) s.locations[unfielded[k]] = onlyLocation[k];
}

Bytes AlignedEncoder::encodeIntegers(const DiscreteState& s) {
    // The qualifier picks the codec function; unqualified, the name would find this member.
    return storage::encodeIntegers(s.integers.data(), integerCount, integerBuffer.data(), integerCapacity);
}

Bytes AlignedEncoder::encodeMetas(const DiscreteState& s) {
    return storage::encodeIntegers(s.metas.data(), metaCount, metaBuffer.data(), metaCapacity);
}

void AlignedEncoder::decodeIntegers(DiscreteState& s, const uint8_t* bytes, uint32_t length) const {
    fitIntegers(s.integers, integerCount);
    storage::decodeIntegers(bytes, length, s.integers.data(), integerCount);
}

void AlignedEncoder::decodeMetas(DiscreteState& s, const uint8_t* bytes, uint32_t length) const {
    fitIntegers(s.metas, metaCount);
    storage::decodeIntegers(bytes, length, s.metas.data(), metaCount);
}

} // namespace storage
