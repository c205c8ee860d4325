#pragma once
// A pull reader of one JSON document from a stream, for strategy files. It reads the stream in blocks (the
// text is never held whole), checks the grammar as it goes with a stack of its own (one byte per open
// array or object, so nesting is bounded by memory, not by the thread's stack), decodes string escapes and
// checks UTF-8. Every fault throws std::runtime_error naming the byte offset and what was expected there.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

class JsonStreamReader {
public:
    enum class Token {
        BeginObject,
        EndObject,
        BeginArray,
        EndArray,
        Key,
        String,
        Number,
        True,
        False,
        Null,
        End
    };

    explicit JsonStreamReader(std::istream& in);

    // The next token; End once the top-level value and the white space after it are read.
    Token next();
    // A Key or String token's decoded text; a Number token's text.
    const std::string& text() const { return textBuffer; }
    // A Number token's value (it is within the range of doubles).
    double number() const { return numberValue; }
    // Skips the rest of the value that the last token began (nothing more for a scalar).
    void skipValue(Token first);
    // Reads the next token and fails unless it is `expected`; `what` names it in the message.
    void expect(Token expected, const char* what);

    // Copies every byte read from now on into `into`, until stopCapture.
    void startCapture(std::string& into);
    void stopCapture();
    // The number of bytes left in the stream when it can tell, else 0.
    uint64_t remainingHint();

    // Fails at the start of the last token.
    [[noreturn]] void fail(const std::string& expected) const { failAt(tokenStart, expected); }
    [[noreturn]] void failAt(uint64_t offset, const std::string& expected) const;

private:
    enum State : uint8_t { ObjectStart, ObjectNext, ObjectValue, ArrayStart, ArrayNext };

    int peekByte();
    int takeByte();
    bool refill();
    void skipWhiteSpace();
    uint64_t offset() const { return consumed + position; }
    Token value(int c);
    Token closeContainer(Token token);
    void readString();
    void readKey();
    void readNumber();
    void readLiteral(const char* word);
    uint32_t readHex4();
    void appendUtf8(uint32_t code);
    void readUtf8Sequence(int lead);

    std::istream& in;
    std::vector<char> buffer;
    size_t position = 0;
    size_t filled = 0;
    uint64_t consumed = 0; // bytes before buffer[0]
    bool exhausted = false;
    std::vector<State> stack;
    bool topDone = false;
    std::string textBuffer;
    double numberValue = 0.0;
    uint64_t tokenStart = 0;
    std::string* capture = nullptr;
    size_t captureFrom = 0;
};
