#include "coders/LwMessageCoderUUE.h"

#include "coders/LwCoder3to4.h"
#include "coders/LwCoderUUE.h"
#include "coders/LwCoderXXE.h"
#include "net/LwException.h"
#include "rtl/LwStreams.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

constexpr std::int64_t kUUELineBytes = 45;  // a full line: length character "M" (UU) or "h" (XX)

bool IsEndLine(const std::string& line)
{
    return SameText(Trim(line), "end");
}

// True when line is a data line of the alphabet: every character in it, and as
// many characters after the length character as its byte count needs (give or
// take two: some encoders add a check character or drop trailing blanks).
bool IsDataLine(std::string_view line, const TLwDecoder4to3& coder, bool uu)
{
    if (line.empty()) return false;
    for (const char c : line) {
        const bool ok = uu ? c >= ' ' && c <= '`' : coder.DecodeValue(c) != kNotInAlphabet;
        if (!ok) return false;
    }
    const std::size_t bytes = uu ? (static_cast<unsigned char>(line[0]) - ' ') & 63 : coder.DecodeValue(line[0]);
    const std::size_t expected = (bytes + 2) / 3 * 4;
    const std::size_t actual = line.size() - 1;
    return actual + 2 >= expected && actual <= expected + 2;
}

// The line decoder for a block whose first data line is line: "M" and "h" begin
// the full lines of UU and XX; a shorter first line (a file under 45 bytes) is
// told by which alphabet it is valid in. Null when it is neither.
std::unique_ptr<TLwDecoder4to3> DecoderForFirstLine(std::string_view line)
{
    if (line.empty()) return nullptr;
    if (line[0] == 'M') return std::make_unique<TLwDecoderUUE>();
    if (line[0] == 'h') return std::make_unique<TLwDecoderXXE>();
    auto uu = std::make_unique<TLwDecoderUUE>();
    if (IsDataLine(line, *uu, true)) return uu;
    auto xx = std::make_unique<TLwDecoderXXE>();
    if (IsDataLine(line, *xx, false)) return xx;
    return nullptr;
}

}  // namespace

std::unique_ptr<TLwMessageDecoder> TLwMessageDecoderInfoUUE::DetectStart(TLwMessage& message, const std::string& line,
                                                                         const TLwNextLinePeek& nextLine) const
{
    const std::string_view view(line);
    if (view.size() < 10 || !SameText(view.substr(0, 6), "begin ") || view[9] != ' ') return nullptr;
    // Only three decimal digits (or blanks around them) make a mode; "0x1" or "$1F" do not.
    const std::string_view mode = view.substr(6, 3);
    if (mode.find_first_of("$xX") != std::string_view::npos || StrToIntDef(mode, 0) <= 0) return nullptr;
    if (nextLine) {
        // "begin 100 push-ups" in a text: a block only when encoded data follows.
        std::string_view data = nextLine();
        if (data == ".") return nullptr;  // the end of the message
        UnstuffDot(data);
        if (!DecoderForFirstLine(data)) return nullptr;
    }
    auto decoder = std::make_unique<TLwMessageDecoderUUE>(message);
    decoder->SetFilename(std::string(view.substr(10)));
    decoder->SetPartKind(TLwPartKind::pkAttachment);
    return decoder;
}

std::unique_ptr<TLwMessageDecoder> TLwMessageDecoderUUE::ReadPartBody(TStream& destination, bool& messageEnded)
{
    messageEnded = false;
    // The block's lines are lines of a POP3 body: a doubled leading dot is a
    // stuffed one (a UU line of 14 bytes begins with ".").
    const auto nextLine = [&]() {
        std::string line = ReadSourceLine();
        if (line == ".") {
            messageEnded = true;  // the message ended inside the block
        } else {
            UnstuffDot(line);
        }
        return line;
    };
    std::string line = nextLine();
    if (messageEnded) return nullptr;
    if (line.empty()) {
        // No data line tells the alphabet: skip the block.
        while (!IsEndLine(line)) {
            line = nextLine();
            if (messageEnded) return nullptr;
        }
        return nullptr;
    }
    std::unique_ptr<TLwDecoder4to3> coder = DecoderForFirstLine(line);
    if (!coder) throw ELwException("Unrecognized UUE encoding scheme.");
    const std::string fill(1, coder->FillChar());
    for (;;) {
        if (!Trim(line).empty() && line != fill) coder->DecodeToStream(line, destination);
        line = nextLine();
        if (messageEnded || IsEndLine(line)) return nullptr;
    }
}

void TLwMessageEncoderUUEBase::Encode(TStream& source, TStream& destination)
{
    source.SetPosition(0);
    destination.WriteString("begin " + IntToStr(PermissionCode) + " " + Filename + "\r\n");
    const std::unique_ptr<TLwEncoder> created = FLineEncoderClass();
    auto& encoder = dynamic_cast<TLwEncoder3to4&>(*created);
    const std::int64_t size = source.Size();
    for (std::int64_t offset = 0; offset < size; offset += kUUELineBytes) {
        const std::int64_t count = size - offset > kUUELineBytes ? kUUELineBytes : TLwEncoder::kNoLimit;
        destination.WriteString(encoder.Encode(source, count) + "\r\n");
    }
    destination.WriteString(std::string(1, encoder.FillChar()) + "\r\nend\r\n");
}

TLwMessageEncoderUUE::TLwMessageEncoderUUE() : TLwMessageEncoderUUEBase(&CreateEncoder<TLwEncoderUUE>) {}

TLwMessageEncoderInfoUUE::TLwMessageEncoderInfoUUE()
    : TLwMessageEncoderInfo(&CreateMessageEncoder<TLwMessageEncoderUUE>)
{
}

}  // namespace lw
