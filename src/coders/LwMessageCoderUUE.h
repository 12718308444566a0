// UU/XX blocks inside a plain body ("begin <mode> <name>", data lines, "end")
// and the UU attachment encoder. There is no decoder entry for XX: the UU
// decoder tells the alphabets apart by the first data line ("M" for a full UU
// line, "h" for a full XX line).
#pragma once

#include <memory>
#include <string>

#include "coders/LwCoder.h"
#include "coders/LwMessageCoder.h"

namespace lw {

class TLwMessageDecoderUUE : public TLwMessageDecoder {
public:
    using TLwMessageDecoder::TLwMessageDecoder;

    // Decodes the data lines up to the "end" line into destination. Always
    // returns null. The first data line chooses the alphabet: "M" (UU) and "h"
    // (XX) begin full lines; a shorter one (a file under 45 bytes) counts for
    // the alphabet it is a valid line of. A block whose first data line is
    // empty is skipped up to its end line; a block cut by the message's "."
    // line keeps what was decoded and sets messageEnded. Raises "Unrecognized
    // UUE encoding scheme." when the first data line is of neither alphabet.
    [[nodiscard]] std::unique_ptr<TLwMessageDecoder> ReadPartBody(TStream& destination, bool& messageEnded) override;
};

class TLwMessageDecoderInfoUUE : public TLwMessageDecoderInfo {
public:
    // Recognises "begin NNN name": "begin " in any case, a three-character mode
    // that reads as a number above 0, a blank, then the file name (which may be
    // empty), followed (when nextLine is given) by a valid UU or XX data line.
    [[nodiscard]] std::unique_ptr<TLwMessageDecoder> DetectStart(TLwMessage& message, const std::string& line,
                                                                 const TLwNextLinePeek& nextLine) const override;
};

// Writes "begin <PermissionCode> <Filename>", lines of 45 bytes with their
// length character, the zero-length line and "end", each with CR LF.
class TLwMessageEncoderUUEBase : public TLwMessageEncoder {
public:
    using TLwMessageEncoder::Encode;
    void Encode(TStream& source, TStream& destination) override;

protected:
    explicit TLwMessageEncoderUUEBase(TLwEncoderClass lineEncoderClass) : FLineEncoderClass(lineEncoderClass) {}

private:
    TLwEncoderClass FLineEncoderClass;
};

class TLwMessageEncoderUUE : public TLwMessageEncoderUUEBase {
public:
    TLwMessageEncoderUUE();
};

class TLwMessageEncoderInfoUUE : public TLwMessageEncoderInfo {
public:
    TLwMessageEncoderInfoUUE();
};

}  // namespace lw
