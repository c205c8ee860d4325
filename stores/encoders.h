#pragma once
// How the discrete storage turns the vectors of a state into bytes and back: plain copies, or bit-packed
// location positions and a 4-bit code per integer value.

#include <cstdint>
#include <memory>
#include <vector>

class System;
class DiscreteState;
class Location;

namespace storage {

// A byte string handed from an encoder to the storage; it points into the encoder's buffer or the state.
struct Bytes {
    const uint8_t* data;
    uint32_t length;
};

// Size of the code buffer of the integer codec for c values, as the compressed storage sizes it for the
// integer vector; stored strings never exceed it.
inline uint64_t integerCodeBufferSize(uint64_t c) {
    return 2 * ((c + 1) / 2) + 4 * c + 4;
}
inline uint64_t metaCodeBufferSize(uint64_t c) {
    return (c + 1) / 2 + 4 * c + 4;
}

// Encodes c values into `buffer` (of `capacity` bytes, plus 8 bytes of slack the encoder may touch) and
// returns the stored string: the coded bytes when shorter than 4c, else the raw little-endian values.
// Throws Bug "State variable compression overflow" when the data end reaches the capacity.
Bytes encodeIntegers(const int32_t* values, uint32_t c, uint8_t* buffer, uint32_t capacity);
// Decodes a stored string of c values.
void decodeIntegers(const uint8_t* bytes, uint32_t length, int32_t* out, uint32_t c);

// Refuses sizes that the compressed storage cannot index (Bug, with the message of the vector kind).
void checkCompressedLimits(uint64_t processes, uint64_t integers, uint64_t metas);

// What both encoders share: the sizes of the system and each process's first location.
class EncoderBase {
public:
    explicit EncoderBase(System& system);

    uint32_t processes() const { return processCount; }
    uint32_t integers() const { return integerCount; }
    uint32_t metas() const { return metaCount; }

protected:
    // Position of the current location of process p among that process's locations.
    uint32_t positionOf(const DiscreteState& s, uint32_t p) const;
    void setPosition(DiscreteState& s, uint32_t p, uint32_t position) const;
    // Copy form of the location vector: one little-endian 32-bit position per process.
    Bytes copyLocations(const DiscreteState& s);
    void loadCopiedLocations(DiscreteState& s, const uint8_t* bytes, uint32_t length) const;
    // Grows the state's vectors to the sizes this encoder stores.
    void fitLocations(DiscreteState& s) const;

    System* system;
    uint32_t processCount;
    uint32_t integerCount;
    uint32_t metaCount;
    std::vector<uint32_t> baseLocation;  // location-table id of each process's first location
    std::vector<uint32_t> locationCount; // locations of each process
    std::vector<uint8_t> locationBuffer; // 4 bytes per process
};

// Keeps each vector as plain bytes.
class CopyEncoder : public EncoderBase {
public:
    explicit CopyEncoder(System& system) : EncoderBase(system) {}

    Bytes encodeLocations(const DiscreteState& s) { return copyLocations(s); }
    void decodeLocations(DiscreteState& s, const uint8_t* bytes, uint32_t length) const {
        loadCopiedLocations(s, bytes, length);
    }
    Bytes encodeIntegers(const DiscreteState& s);
    Bytes encodeMetas(const DiscreteState& s);
    void decodeIntegers(DiscreteState& s, const uint8_t* bytes, uint32_t length) const;
    void decodeMetas(DiscreteState& s, const uint8_t* bytes, uint32_t length) const;
};

// Packs location positions into ceil(log2 n) bits per process and compresses variable vectors.
class AlignedEncoder : public EncoderBase {
public:
    explicit AlignedEncoder(System& system);

    Bytes encodeLocations(const DiscreteState& s);
    void decodeLocations(DiscreteState& s, const uint8_t* bytes, uint32_t length) const;
    Bytes encodeIntegers(const DiscreteState& s);
    Bytes encodeMetas(const DiscreteState& s);
    void decodeIntegers(DiscreteState& s, const uint8_t* bytes, uint32_t length) const;
    void decodeMetas(DiscreteState& s, const uint8_t* bytes, uint32_t length) const;

private:
    std::vector<uint32_t> fieldEnd; // end bit of each process's field
    // The processes with a field (more than one location) and the start bit of each field.
    std::vector<uint32_t> fielded;
    std::vector<uint32_t> fieldStart;
    // The other processes and the location each of them always has.
    std::vector<uint32_t> unfielded;
    std::vector<Location*> onlyLocation;
    bool wideLocations = false; // some process has 2^24 locations or more: copy form
    uint32_t packedBytes = 0;       // bytes of the packed location vector
    std::vector<uint8_t> packedBuffer;
    uint32_t integerCapacity;
    uint32_t metaCapacity;
    std::vector<uint8_t> integerBuffer;
    std::vector<uint8_t> metaBuffer;
};

} // namespace storage
