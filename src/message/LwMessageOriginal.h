// The message exactly as the server sent it (dot-stuffing undone, the final "."
// line left out), captured while the reader reads it. The bytes go to a
// temporary file (0600) so that memory does not grow with the message; the
// capture owns that file and deletes it when it is discarded or destroyed.
//
// Use (the reader): Begin before the first header line, Append with every byte
// the connection consumes (in order, in any pieces), Finish once the end line
// was read, or Discard when the read broke off.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lw {

class TFileStream;

class TLwMessageOriginal {
public:
    TLwMessageOriginal();
    ~TLwMessageOriginal();
    TLwMessageOriginal(const TLwMessageOriginal&) = delete;
    TLwMessageOriginal& operator=(const TLwMessageOriginal&) = delete;

    // Drops any earlier capture and starts a new one in a new temporary file.
    void Begin();
    // Bytes as received, in transmission form. A line that begins with two dots
    // loses one; the line "." ends the message and nothing after it is kept.
    void Append(std::string_view received);
    // Closes the capture; Available() is true from now on.
    void Finish();
    // Replaces this capture by a copy of source's finished one (a file of its own);
    // nothing is kept when source has none. EStreamError when the copy fails.
    void CopyFrom(const TLwMessageOriginal& source);
    // Deletes the capture (also the file of a finished one).
    void Discard() noexcept;

    [[nodiscard]] bool Capturing() const noexcept { return FFile != nullptr; }
    // The end line was seen: the capture holds the whole message.
    [[nodiscard]] bool Ended() const noexcept { return FState == TState::Ended; }
    [[nodiscard]] bool Available() const noexcept { return FAvailable; }
    // Bytes captured so far.
    [[nodiscard]] std::int64_t Size() const noexcept { return FSize; }
    // The file of a finished capture.
    [[nodiscard]] const std::string& Path() const noexcept { return FPath; }

    // The first maxBytes bytes of a finished capture; EStreamError when the file is gone.
    [[nodiscard]] std::string ReadBytes(std::size_t maxBytes) const;
    // Writes a finished capture to a new file that replaces one of that name (0600).
    // Raises ELwException when there is no finished capture, EStreamError on file errors.
    void SaveToFile(const std::string& fileName) const;

private:
    enum class TState { LineStart, AfterLeadingDot, InLine, Ended };
    void Write(std::string_view bytes);
    void FlushBuffer();

    std::string FPath;
    std::unique_ptr<TFileStream> FFile;
    std::string FBuffer;
    TState FState = TState::LineStart;
    std::int64_t FSize = 0;
    bool FAvailable = false;
};

}  // namespace lw
