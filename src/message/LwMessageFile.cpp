#include "message/LwMessageFile.h"

#include <algorithm>
#include <cstring>

#include "message/LwMessage.h"
#include "message/LwMessageClient.h"
#include "net/LwIOHandlerStream.h"

namespace lw {

namespace {

// Position of the file's last byte that is not CR or LF, or -1; reads only the tail.
std::int64_t LastContentByte(TFileStream& file)
{
    char block[4096];
    for (std::int64_t end = file.Size(); end > 0;) {
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(end, sizeof block));
        end -= static_cast<std::int64_t>(length);
        file.SetPosition(end);
        file.ReadBuffer(block, length);
        for (std::size_t i = length; i > 0; --i)
            if (block[i - 1] != '\r' && block[i - 1] != '\n') return end + static_cast<std::int64_t>(i) - 1;
    }
    return -1;
}

char ByteAt(TFileStream& file, std::int64_t position)
{
    char c = 0;
    file.SetPosition(position);
    file.ReadBuffer(&c, 1);
    return c;
}

// Whether the file's last non-empty line is ".". An empty file, or one whose size is
// unknown (a pipe), is not in transmission form.
bool EndsWithDotLine(TFileStream& file)
{
    if (file.Size() == 0) return false;
    const std::int64_t last = LastContentByte(file);
    const bool result = last >= 0 && ByteAt(file, last) == '.' && (last == 0 || ByteAt(file, last - 1) == '\n');
    file.SetPosition(0);
    return result;
}

}  // namespace

TTransmissionFormFileStream::TTransmissionFormFileStream(const std::string& fileName)
    : FFile(fileName, TFileMode::fmOpenRead), FStuffing(!EndsWithDotLine(FFile))
{
}

bool TTransmissionFormFileStream::Fill()
{
    if (FEnded) return false;
    FPiece.clear();
    FPieceUsed = 0;
    char raw[ChunkSize];
    const std::size_t got = FFile.Read(raw, sizeof raw);
    if (got > 0) {
        FAnyData = true;
        if (!FStuffing) {
            FPiece.assign(raw, got);
            return true;
        }
        FPiece.reserve(got + got / 64 + 8);
        for (std::size_t i = 0; i < got; ++i) {
            if (FLineStart && raw[i] == '.') FPiece += '.';
            FPiece += raw[i];
            FLineStart = raw[i] == '\n';
        }
        FLastByte = raw[got - 1];
        return true;
    }
    FEnded = true;
    if (!FStuffing) return false;
    // An unfinished last line is ended; a last line ended by a lone CR gets the
    // LF after it, so that the "." line comes after a CR LF as the end line must.
    if (FAnyData && FLastByte != '\n') FPiece = FLastByte == '\r' ? "\n" : "\r\n";
    FPiece += ".\r\n";
    return true;
}

std::size_t TTransmissionFormFileStream::Read(void* buffer, std::size_t count)
{
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
        if (FPieceUsed == FPiece.size() && !Fill()) break;
        const std::size_t n = std::min(count - done, FPiece.size() - FPieceUsed);
        std::memcpy(out + done, FPiece.data() + FPieceUsed, n);
        FPieceUsed += n;
        done += n;
    }
    FPosition += static_cast<std::int64_t>(done);
    return done;
}

std::size_t TTransmissionFormFileStream::Write(const void*, std::size_t)
{
    throw EStreamError("A message file is read only.");
}

std::int64_t TTransmissionFormFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    if (offset == 0 && origin == TSeekOrigin::soCurrent) return FPosition;
    throw EStreamError("A message file is read in one pass.");
}

void TTransmissionFormFileStream::SetSize(std::int64_t)
{
    throw EStreamError("A message file is read only.");
}

void LoadMessageFile(const std::string& fileName, TLwMessage& msg)
{
    TLwIOHandlerStream transport;
    transport.SetInputStream(std::make_unique<TTransmissionFormFileStream>(fileName));
    TLwMessageClient reader;
    reader.SetIOHandler(&transport);
    reader.Connect();
    if (reader.ReadHeaderBlock(msg, "").empty()) reader.ReadBody(msg, ".");
    reader.Disconnect();
}

}  // namespace lw
