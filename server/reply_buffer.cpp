/*
 * Gathers reply text in a fixed block and passes it to emit(), which holds it in a string until
 * the limit is reached and from then on writes straight to the output. The started flag makes the
 * reply's head go out once, ahead of any text. finish() has to follow the last write, as
 * destroying the buffer writes nothing out.
 */
#include "server/reply_buffer.h"

#include <cstring>

ReplyBuffer::ReplyBuffer(json_writer& output, std::size_t heldLimit) : output(output), heldLimit(heldLimit) {
    setp(block.data(), block.data() + block.size());
}

void ReplyBuffer::finish() {
    drain();
    if (started) return;
    output.begin_success_reply();
    output.stream().write(held.data(), static_cast<std::streamsize>(held.size()));
    held.clear();
}

ReplyBuffer::int_type ReplyBuffer::overflow(int_type c) {
    drain();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize ReplyBuffer::xsputn(const char* text, std::streamsize n) {
    if (n > epptr() - pptr()) {
        // Earlier text leaves first, which keeps the order when a long text bypasses the block.
        drain();
        if (n >= epptr() - pptr()) {
            emit(text, static_cast<std::size_t>(n));
            return n;
        }
    }
    std::memcpy(pptr(), text, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
}

void ReplyBuffer::drain() {
    emit(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(block.data(), block.data() + block.size());
}

void ReplyBuffer::emit(const char* text, std::size_t n) {
    if (started) {
        output.stream().write(text, static_cast<std::streamsize>(n));
        return;
    }
    held.append(text, n);
    // With the default limit of 1048576 bytes, sixteen full blocks of 65536 reach it exactly and
    // start the output.
    if (held.size() < heldLimit) return;
    started = true;
    output.begin_success_reply();
    output.stream().write(held.data(), static_cast<std::streamsize>(held.size()));
    std::string().swap(held);
}
