#pragma once
// The seam between the HTTP protocol code and the transport: the reply reader and the request
// writer only see a ByteStream, so they run the same over a socket and over bytes in memory.

#include <cstddef>
#include <string>

// The failure of a connection that ends where the reply cannot: before a complete status line,
// short of an announced length, inside the chunks, without the TLS close that proves a body read
// to the end is whole, or under a request that Disconnect ended.
inline constexpr const char* kCutShort = "Connection Closed Gracefully.";

class ByteStream {
public:
    virtual ~ByteStream() = default;

    // Reads at most `len` bytes into `buf`; returns 0 at the end of the stream. `waitLimitMs`
    // bounds each wait for data (negative: no bound); when it expires the read throws
    // ZorviaError("Read Timeout"). Transport failures throw ZorviaError as well.
    virtual std::size_t Read(char* buf, std::size_t len, int waitLimitMs) = 0;

    // Writes all of the bytes or throws.
    virtual void Write(const char* data, std::size_t len) = 0;

    // Whether the end of the stream (a Read that gave 0) was the peer's own word. A plain
    // connection's end always is; over TLS only the server's close_notify is, since anyone on
    // the path can end the TCP stream under it.
    virtual bool EndConfirmed() const { return true; }
};

// Replays fixed bytes and records what is written. `pieceSize` splits the reads, so that tests
// and the fuzzer see replies arrive in small pieces as they would from a network.
class MemoryStream : public ByteStream {
public:
    explicit MemoryStream(std::string input, std::size_t pieceSize = 0)
        : m_input(std::move(input)), m_pieceSize(pieceSize) {}

    std::size_t Read(char* buf, std::size_t len, int waitLimitMs) override;
    void Write(const char* data, std::size_t len) override;

    const std::string& written() const { return m_written; }
    std::size_t consumed() const { return m_pos; }

private:
    std::string m_input;
    std::size_t m_pieceSize;
    std::size_t m_pos = 0;
    std::string m_written;
};
