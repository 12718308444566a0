// Reading a message file into a TLwMessage through the same reader that reads
// messages from the server. A saved message file (.msg) is in transmission form
// (dot-stuffed, ending with a line holding "."); a plain .eml is not, and is
// brought into that form while it is read, so a line "." or ".." in it keeps its
// meaning. Stuffing goes by LF line ends, as a server's does; the reader doubles
// a leading dot itself after a line that a lone CR ended (old Mac mailers), so
// such lines read the same from a file and from a server. The file is read in
// pieces: memory does not grow with its size.
#pragma once

#include <cstddef>
#include <string>

#include "rtl/LwStreams.h"

namespace lw {

class TLwMessage;

// A message file as the reader wants it, read piece by piece: unchanged when it is
// already in transmission form (its last non-empty line is "."), else dot-stuffed,
// with a line break added after an unfinished last line (an LF after a last lone
// CR) and a "." line at the end.
// Only reading is offered.
class TTransmissionFormFileStream : public TStream {
public:
    static constexpr std::size_t ChunkSize = 64 * 1024;

    // Raises EStreamError when the file cannot be opened or read.
    explicit TTransmissionFormFileStream(const std::string& fileName);

    [[nodiscard]] bool Stuffing() const noexcept { return FStuffing; }

    std::size_t Read(void* buffer, std::size_t count) override;
    // Writing, resizing and moving raise EStreamError; Position() works.
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;

private:
    // Refills FPiece from the file; false once everything, the end line included, was given.
    bool Fill();

    TFileStream FFile;
    bool FStuffing;
    bool FLineStart = true;
    bool FAnyData = false;
    char FLastByte = '\n';
    bool FEnded = false;
    std::string FPiece;
    std::size_t FPieceUsed = 0;
    std::int64_t FPosition = 0;
};

// Reads the file into msg (which the caller has reset). Attachments go to new
// temporary files as when reading from the server. Raises EStreamError when the
// file cannot be read, and the reader's errors otherwise.
void LoadMessageFile(const std::string& fileName, TLwMessage& msg);

}  // namespace lw
