/*
 * Serves a connection from two byte streams instead of a socket. Receives and sends go through the
 * raw pointers; the owning pointers are filled only for streams handed over, so a borrowed stream
 * is never deleted here. Open needs at least one stream and only raises the active flag, which
 * locks the output stream until Close.
 */
#include "net/LwIOHandlerStream.h"

#include "rtl/LwException.h"

namespace lw {

void TLwIOHandlerStream::SetInputStream(TStream* stream)
{
    FOwnedInput.reset();
    FInput = stream;
}

void TLwIOHandlerStream::SetInputStream(std::unique_ptr<TStream> stream)
{
    FOwnedInput = std::move(stream);
    FInput = FOwnedInput.get();
}

void TLwIOHandlerStream::CheckNotActive() const
{
    if (FActive) throw ELwException("Cannot set OutputStream while active.");
}

void TLwIOHandlerStream::SetOutputStream(TStream* stream)
{
    CheckNotActive();
    FOwnedOutput.reset();
    FOutput = stream;
}

void TLwIOHandlerStream::SetOutputStream(std::unique_ptr<TStream> stream)
{
    CheckNotActive();
    FOwnedOutput = std::move(stream);
    FOutput = FOwnedOutput.get();
}

void TLwIOHandlerStream::Open()
{
    if (FInput == nullptr && FOutput == nullptr) throw ELwException("No InputStream or OutputStream assigned.");
    FActive = true;
}

void TLwIOHandlerStream::Close()
{
    FActive = false;
    if (!FreeStreams) return;
    // The raw pointers are cleared before the owners free their streams, so neither is left
    // pointing at freed memory.
    FInput = nullptr;
    FOutput = nullptr;
    FOwnedInput.reset();
    FOwnedOutput.reset();
}

bool TLwIOHandlerStream::Readable(int timeoutMs)
{
    (void)timeoutMs;
    return true;
}

TLwIOResult TLwIOHandlerStream::Recv(char* buffer, std::size_t count)
{
    if (FInput == nullptr) return {0, 0};
    return {FInput->Read(buffer, count), 0};
}

TLwIOResult TLwIOHandlerStream::Send(const char* buffer, std::size_t count)
{
    if (FOutput == nullptr) return {count, 0};
    return {FOutput->Write(buffer, count), 0};
}

}  // namespace lw
