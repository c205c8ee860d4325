/*
 * Turns a character stream into JSON tokens on demand, holding one block of input at a time. Each
 * call of next reads one token; a stack with one state per open container says what may follow,
 * and reading keys, values and closing brackets moves that state on. Decoded strings and keys are
 * left in textBuffer and numbers in numberValue, so a caller must take them before asking for the
 * next token. Input that breaks the grammar throws, with the byte offset in the message. An
 * optional capture copies the raw bytes passed over, across block borders.
 */
#include "learning/json_stream_reader.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace {

constexpr size_t blockSize = 1 << 16;

bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

int hexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

JsonStreamReader::JsonStreamReader(std::istream& input) : in(input), buffer(blockSize) {}

void JsonStreamReader::failAt(uint64_t at, const std::string& expected) const {
    throw std::runtime_error("Invalid strategy file at byte " + std::to_string(at) + ": expected " +
                             expected);
}

// peekByte calls this only when the block is used up, so no unread byte is lost. Once the source
// gives nothing, exhausted keeps it from being asked again.
bool JsonStreamReader::refill() {
    if (exhausted) return false;
    // The captured bytes of this block must be saved before sgetn overwrites them; capture then
    // goes on from the start of the new block.
    if (capture != nullptr) {
        capture->append(buffer.data() + captureFrom, filled - captureFrom);
        captureFrom = 0;
    }
    consumed += filled;
    position = 0;
    // Reading through the stream buffer bypasses the stream's own state, which is why eofbit is
    // set by hand below.
    filled = size_t(in.rdbuf() == nullptr ? 0 : in.rdbuf()->sgetn(buffer.data(), std::streamsize(blockSize)));
    if (filled == 0) {
        exhausted = true;
        in.setstate(std::ios::eofbit);
        return false;
    }
    return true;
}

int JsonStreamReader::peekByte() {
    if (position == filled && !refill()) return -1;
    // The cast keeps byte 0xFF apart from the -1 that means end of input.
    return static_cast<unsigned char>(buffer[position]);
}

int JsonStreamReader::takeByte() {
    const int c = peekByte();
    if (c >= 0) ++position;
    return c;
}

void JsonStreamReader::skipWhiteSpace() {
    for (;;) {
        const int c = peekByte();
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++position;
    }
}

// Capture begins at the next unread byte, so a token already returned, such as an opening brace,
// is not included. Only a pointer is kept: the string must live until stopCapture.
void JsonStreamReader::startCapture(std::string& into) {
    capture = &into;
    captureFrom = position;
}

void JsonStreamReader::stopCapture() {
    if (capture == nullptr) return;
    capture->append(buffer.data() + captureFrom, position - captureFrom);
    capture = nullptr;
}

// Estimates the unread bytes by seeking to the end and back: 1000 bytes left in the source and 200
// in the buffer give 1200. A source that cannot tell its position gives 0.
uint64_t JsonStreamReader::remainingHint() {
    std::streambuf* source = in.rdbuf();
    if (source == nullptr) return 0;
    const std::streamoff here = source->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here < 0) return 0;
    const std::streamoff end = source->pubseekoff(0, std::ios::end, std::ios::in);
    source->pubseekoff(here, std::ios::beg, std::ios::in);
    return end > here ? uint64_t(end - here) + (filled - position) : filled - position;
}

JsonStreamReader::Token JsonStreamReader::next() {
    skipWhiteSpace();
    tokenStart = offset();
    const int c = takeByte();
    if (stack.empty()) {
        // After the top value only white space may follow. At the end of input, further calls keep
        // answering End.
        if (topDone) {
            if (c >= 0) fail("the end of the file");
            return Token::End;
        }
        if (c < 0) fail("a JSON value");
        return value(c);
    }
    // For {"a":1} the state goes from ObjectStart to ObjectValue at the key and to ObjectNext at
    // the number, and '}' then pops it.
    switch (stack.back()) {
    case ObjectStart:
        if (c == '}') return closeContainer(Token::EndObject);
        if (c != '"') fail("a member name or '}'");
        readKey();
        return Token::Key;
    case ObjectNext:
        if (c == '}') return closeContainer(Token::EndObject);
        if (c != ',') fail("',' or '}'");
        // Only a name may follow the comma, so {"a":1,} fails here although '}' was accepted
        // above.
        skipWhiteSpace();
        tokenStart = offset();
        if (takeByte() != '"') fail("a member name");
        readKey();
        return Token::Key;
    case ObjectValue:
        // The state moves on before the value is read, because a nested container pushes its own
        // state and back() would then be that one.
        stack.back() = ObjectNext;
        if (c < 0) fail("a JSON value");
        return value(c);
    case ArrayStart:
        if (c == ']') return closeContainer(Token::EndArray);
        stack.back() = ArrayNext;
        if (c < 0) fail("a JSON value or ']'");
        return value(c);
    case ArrayNext:
        if (c == ']') return closeContainer(Token::EndArray);
        if (c != ',') fail("',' or ']'");
        // A ']' after the comma reaches value, which refuses it, so [1,] fails while [] passes.
        skipWhiteSpace();
        tokenStart = offset();
        {
            const int v = takeByte();
            if (v < 0) fail("a JSON value");
            return value(v);
        }
    }
    fail("a JSON value");
}

JsonStreamReader::Token JsonStreamReader::closeContainer(Token token) {
    stack.pop_back();
    if (stack.empty()) topDone = true;
    return token;
}

JsonStreamReader::Token JsonStreamReader::value(int c) {
    // A scalar at the top completes the document at once. For a container this is taken back
    // below, and closeContainer sets it when the outermost one closes.
    if (stack.empty()) topDone = true;
    switch (c) {
    case '{':
        topDone = false;
        stack.push_back(ObjectStart);
        return Token::BeginObject;
    case '[':
        topDone = false;
        stack.push_back(ArrayStart);
        return Token::BeginArray;
    case '"':
        readString();
        return Token::String;
    case 't':
        readLiteral("rue");
        return Token::True;
    case 'f':
        readLiteral("alse");
        return Token::False;
    case 'n':
        readLiteral("ull");
        return Token::Null;
    default:
        if (c == '-' || isDigit(c)) {
            // The byte was just taken from the current block, so position is at least 1 here.
            --position; // the number's first byte is read again with the rest
            readNumber();
            return Token::Number;
        }
        fail("a JSON value");
    }
}

void JsonStreamReader::readKey() {
    readString();
    skipWhiteSpace();
    const uint64_t at = offset();
    if (takeByte() != ':') failAt(at, "':'");
    stack.back() = ObjectValue;
}

// Matches what follows the first letter, but not where the word ends: in truex the x fails at the
// next token.
void JsonStreamReader::readLiteral(const char* word) {
    for (const char* p = word; *p != '\0'; ++p)
        if (takeByte() != *p) failAt(tokenStart, "a JSON value");
}

void JsonStreamReader::readNumber() {
    textBuffer.clear();
    auto digits = [&] {
        size_t count = 0;
        while (isDigit(peekByte())) {
            textBuffer.push_back(char(takeByte()));
            ++count;
        }
        return count;
    };
    if (peekByte() == '-') textBuffer.push_back(char(takeByte()));
    // A leading 0 ends the integer part, so 012 yields the number 0 and the 1 then fails as the
    // next token.
    if (peekByte() == '0') {
        textBuffer.push_back(char(takeByte()));
    } else if (digits() == 0) {
        failAt(offset(), "a digit");
    }
    if (peekByte() == '.') {
        textBuffer.push_back(char(takeByte()));
        if (digits() == 0) failAt(offset(), "a digit");
    }
    if (peekByte() == 'e' || peekByte() == 'E') {
        textBuffer.push_back(char(takeByte()));
        if (peekByte() == '+' || peekByte() == '-') textBuffer.push_back(char(takeByte()));
        if (digits() == 0) failAt(offset(), "a digit");
    }
    const char* first = textBuffer.data();
    const char* last = first + textBuffer.size();
    // The grammar is checked beforehand because from_chars alone would also take forms such as 012
    // or inf. It reports a value like 1e999 as out of range.
    const auto [end, error] = std::from_chars(first, last, numberValue);
    if (error != std::errc() || end != last || !std::isfinite(numberValue))
        failAt(tokenStart, "a number within the range of doubles");
}

uint32_t JsonStreamReader::readHex4() {
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        // Peeking before advancing makes the reported offset that of the bad digit itself.
        const int h = hexValue(peekByte());
        if (h < 0) failAt(offset(), "a hexadecimal digit");
        ++position;
        code = code * 16 + uint32_t(h);
    }
    return code;
}

// Each continuation byte carries six bits: U+20AC becomes E2 82 AC.
void JsonStreamReader::appendUtf8(uint32_t code) {
    if (code < 0x80) {
        textBuffer.push_back(char(code));
    } else if (code < 0x800) {
        textBuffer.push_back(char(0xC0 | (code >> 6)));
        textBuffer.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        textBuffer.push_back(char(0xE0 | (code >> 12)));
        textBuffer.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        textBuffer.push_back(char(0x80 | (code & 0x3F)));
    } else {
        textBuffer.push_back(char(0xF0 | (code >> 18)));
        textBuffer.push_back(char(0x80 | ((code >> 12) & 0x3F)));
        textBuffer.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        textBuffer.push_back(char(0x80 | (code & 0x3F)));
    }
}

void JsonStreamReader::readUtf8Sequence(int lead) {
    // The lead byte has already been taken, hence the step back by one.
    const uint64_t start = offset() - 1;
    // The range of the second byte narrows for the leads that could start an overlong form, a surrogate
    // or a code point past U+10FFFF.
    int count;
    int low = 0x80;
    int high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        failAt(start, "UTF-8 text");
    }
    textBuffer.push_back(char(lead));
    for (int i = 0; i < count; ++i) {
        const int c = peekByte();
        // End of input reads as -1, which is below low, so a cut-off sequence fails here too.
        if (c < low || c > high) failAt(start, "UTF-8 text");
        // Only the second byte has a narrowed range; the rest take the full one.
        low = 0x80;
        high = 0xBF;
        textBuffer.push_back(char(takeByte()));
    }
}

void JsonStreamReader::readString() {
    textBuffer.clear();
    for (;;) {
        const int c = takeByte();
        if (c < 0) failAt(offset(), "'\"' closing the string");
        if (c == '"') return;
        if (c < 0x20) failAt(offset() - 1, "an escaped control character");
        if (c >= 0x80) {
            readUtf8Sequence(c);
            continue;
        }
        if (c != '\\') {
            textBuffer.push_back(char(c));
            continue;
        }
        const int e = takeByte();
        switch (e) {
        case '"':
        case '\\':
        case '/':
            textBuffer.push_back(char(e));
            break;
        case 'b':
            textBuffer.push_back('\b');
            break;
        case 'f':
            textBuffer.push_back('\f');
            break;
        case 'n':
            textBuffer.push_back('\n');
            break;
        case 'r':
            textBuffer.push_back('\r');
            break;
        case 't':
            textBuffer.push_back('\t');
            break;
        case 'u': {
            // Both the backslash and the u are consumed, so this is the offset of the backslash.
            const uint64_t escape = offset() - 2;
            uint32_t code = readHex4();
            if (code >= 0xDC00 && code <= 0xDFFF) failAt(escape, "a high surrogate before a low one");
            if (code >= 0xD800 && code <= 0xDBFF) {
                if (takeByte() != '\\' || takeByte() != 'u')
                    failAt(escape, "a low surrogate after a high one");
                const uint32_t second = readHex4();
                if (second < 0xDC00 || second > 0xDFFF) failAt(escape, "a low surrogate after a high one");
                code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
            }
            appendUtf8(code);
            break;
        }
        default:
            // At end of input no byte was taken after the backslash, so the end is reported;
            // otherwise the offset steps back to the backslash.
            failAt(offset() - (e < 0 ? 0 : 2), "an escape sequence");
        }
    }
}

// Expects the token next has just returned. Scalars are consumed already; a container's state is
// on the stack, so reading goes on until the depth falls below it, nested containers included.
void JsonStreamReader::skipValue(Token first) {
    if (first != Token::BeginObject && first != Token::BeginArray) return;
    const size_t level = stack.size() - 1;
    while (stack.size() > level) {
        const Token t = next();
        if (t == Token::End) fail("the end of a value");
    }
}

void JsonStreamReader::expect(Token expected, const char* what) {
    if (next() != expected) fail(what);
}
