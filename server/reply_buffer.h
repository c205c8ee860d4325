#pragma once
// The text of one success reply on its way to the output. Its start is held back, so that a writer that
// fails early leaves nothing on the output but the error reply that follows; once the text passes the held
// limit, it goes out in blocks as it is written, so that a large reply (the runs of a simulation) never
// exists twice in memory and leaves as fast as the output takes it.
#include <array>
#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>

#include "server/json_writer.h"

class ReplyBuffer : public std::streambuf {
public:
    static constexpr std::size_t defaultHeldLimit = std::size_t{1} << 20;

    // The reply's head goes to `output` right before the first text does.
    explicit ReplyBuffer(json_writer& output, std::size_t heldLimit = defaultHeldLimit);
    ReplyBuffer(const ReplyBuffer&) = delete;
    ReplyBuffer& operator=(const ReplyBuffer&) = delete;

    // Writes out all that is still held, the head first if it has not gone out yet.
    void finish();
    // The held limit was passed: the head and some text are on the output.
    bool streaming() const { return started; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize n) override;

private:
    // Hands the block written so far on and starts a new one.
    void drain();
    // Holds the text or, past the limit, writes it out.
    void emit(const char* text, std::size_t n);

    json_writer& output;
    std::size_t heldLimit;
    std::string held;
    bool started = false;
    std::array<char, std::size_t{1} << 16> block;
};

// Writes {"res":"ok","info": value} with a line end and flushes; writeValue(json_writer&) writes the value
// with the output's number format.
template <typename WriteValue>
void writeSuccessReply(json_writer& output, WriteValue writeValue,
                       std::size_t heldLimit = ReplyBuffer::defaultHeldLimit) {
    ReplyBuffer buffer(output, heldLimit);
    std::ostream text(&buffer);
    text.copyfmt(output.stream());
    json_writer value(text);
    writeValue(value);
    buffer.finish();
    output.end_success_reply();
}
