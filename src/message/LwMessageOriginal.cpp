/*
 * Feeds received bytes through a small state machine that undoes dot-stuffing and collects the
 * result in a buffer, which goes to a temporary file in blocks. The state lives between calls, so
 * a line may be cut anywhere. Finish closes the file and makes the capture available for reading,
 * copying and saving. Discard deletes the file and brings the object back to its starting state,
 * which is why Begin and CopyFrom call it first.
 */
#include "message/LwMessageOriginal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "rtl/LwException.h"
#include "rtl/LwStreams.h"
#include "rtl/LwTempFile.h"

namespace lw {

namespace {

constexpr std::size_t kWriteBlock = 64 * 1024;

}  // namespace

// Defined here, where TFileStream is a complete type, as the unique_ptr member needs.
TLwMessageOriginal::TLwMessageOriginal() = default;

TLwMessageOriginal::~TLwMessageOriginal()
{
    Discard();
}

void TLwMessageOriginal::Begin()
{
    Discard();
    FPath = CreateTempFile(TempFolder(), "Lw");
    FFile = std::make_unique<TFileStream>(FPath, TFileMode::fmOpenWrite);
}

void TLwMessageOriginal::Append(std::string_view received)
{
    if (!Capturing()) return;
    std::size_t i = 0;
    // A continue that leaves i alone hands the same byte to the new state.
    while (i < received.size() && FState != TState::Ended) {
        const char c = received[i];
        switch (FState) {
            case TState::LineStart:
                if (c == '.') {
                    FState = TState::AfterLeadingDot;
                    ++i;
                    continue;
                }
                FState = TState::InLine;
                continue;
            case TState::AfterLeadingDot:
                // Decided by the byte after the dot, perhaps in the next piece: "..a" gives ".a",
                // and ".a" stays ".a".
                if (c == '\r' || c == '\n') {
                    FState = TState::Ended;  // the line "." ends the message
                    continue;
                }
                if (c != '.') Write(".");  // a single leading dot is part of the line
                FState = TState::InLine;
                continue;
            case TState::InLine: {
                // Only an LF ends a line here; a lone CR stays inside it.
                const std::size_t end = received.find('\n', i);
                const std::size_t stop = end == std::string_view::npos ? received.size() : end + 1;
                Write(received.substr(i, stop - i));
                i = stop;
                if (end != std::string_view::npos) FState = TState::LineStart;
                continue;
            }
            case TState::Ended:
                break;
        }
    }
}

void TLwMessageOriginal::Write(std::string_view bytes)
{
    FBuffer.append(bytes);
    // Counts the bytes still in the buffer too.
    FSize += static_cast<std::int64_t>(bytes.size());
    if (FBuffer.size() >= kWriteBlock) FlushBuffer();
}

void TLwMessageOriginal::FlushBuffer()
{
    if (FFile && !FBuffer.empty()) FFile->WriteBuffer(FBuffer.data(), FBuffer.size());
    FBuffer.clear();
}

void TLwMessageOriginal::Finish()
{
    if (!Capturing()) return;
    // Must come before the file is closed: without a file, FlushBuffer just drops the bytes.
    FlushBuffer();
    FFile.reset();
    FAvailable = true;
}

void TLwMessageOriginal::CopyFrom(const TLwMessageOriginal& source)
{
    // Discard would delete the very file to be copied.
    if (&source == this) return;
    Discard();
    if (!source.FAvailable) return;
    FPath = CreateTempFile(TempFolder(), "Lw");
    try {
        TFileStream from(source.FPath, TFileMode::fmOpenRead);
        TFileStream to(FPath, TFileMode::fmOpenWrite);
        to.CopyFrom(from, 0);
    } catch (...) {
        Discard();
        throw;
    }
    FSize = source.FSize;
    FState = TState::Ended;
    FAvailable = true;
}

void TLwMessageOriginal::Discard() noexcept
{
    FFile.reset();
    FBuffer.clear();
    if (!FPath.empty()) ::unlink(FPath.c_str());
    FPath.clear();
    FState = TState::LineStart;
    FSize = 0;
    FAvailable = false;
}

std::string TLwMessageOriginal::ReadBytes(std::size_t maxBytes) const
{
    if (!FAvailable) return {};
    TFileStream file(FPath, TFileMode::fmOpenRead);
    std::string bytes(std::min<std::size_t>(maxBytes, static_cast<std::size_t>(FSize)), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const std::size_t n = file.Read(bytes.data() + got, bytes.size() - got);
        // A file shorter than FSize gives a shorter result.
        if (n == 0) break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

void TLwMessageOriginal::SaveToFile(const std::string& fileName) const
{
    if (!FAvailable) throw ELwException("The message as received is not available.");
    TFileStream source(FPath, TFileMode::fmOpenRead);
    // An old file is unlinked, not overwritten, and only after the source was opened, so a missing
    // capture file leaves it in place.
    if (::unlink(fileName.c_str()) != 0 && errno != ENOENT)
        throw EStreamError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    TFileStream target(fileName, TFileMode::fmCreateNew);
    target.CopyFrom(source, 0);
}

}  // namespace lw
