// The stream transport: a connection over two byte streams, used to write a
// message to a file and, in tests, to feed a connection prepared server bytes.
// Receives read the input stream, sends write the output stream.
#pragma once

#include <memory>

#include "net/LwTCPConnection.h"
#include "rtl/LwStreams.h"

namespace lw {

class TLwIOHandlerStream : public TLwIOHandler {
public:
    TLwIOHandlerStream() = default;
    ~TLwIOHandlerStream() override = default;

    // A stream is either borrowed (a raw pointer: its owner frees it) or handed
    // over (a unique_ptr). Close releases the handed-over streams and forgets both
    // when FreeStreams is true; with FreeStreams false, close leaves the streams
    // where they are.
    [[nodiscard]] TStream* InputStream() const noexcept { return FInput; }
    void SetInputStream(TStream* stream);
    void SetInputStream(std::unique_ptr<TStream> stream);
    [[nodiscard]] TStream* OutputStream() const noexcept { return FOutput; }
    // Raises ELwException "Cannot set OutputStream while active." while open.
    void SetOutputStream(TStream* stream);
    void SetOutputStream(std::unique_ptr<TStream> stream);
    bool FreeStreams = true;

    // Raises ELwException "No InputStream or OutputStream assigned." without streams.
    void Open() override;
    void Close() override;
    [[nodiscard]] bool IsOpen() const override { return FActive; }
    // Never waits: either the input stream has bytes left, or its end has come,
    // which the next receive reports as a close (0 bytes). So a read past the end
    // of the prepared input ends instead of waiting for bytes that cannot come.
    [[nodiscard]] bool Readable(int timeoutMs) override;
    TLwIOResult Recv(char* buffer, std::size_t count) override;
    // Without an output stream the bytes are dropped and count as sent.
    TLwIOResult Send(const char* buffer, std::size_t count) override;

private:
    void CheckNotActive() const;

    TStream* FInput = nullptr;
    TStream* FOutput = nullptr;
    std::unique_ptr<TStream> FOwnedInput;
    std::unique_ptr<TStream> FOwnedOutput;
    bool FActive = false;
};

}  // namespace lw
