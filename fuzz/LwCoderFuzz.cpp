// Feeds arbitrary text to every transfer decoder, line by line as bodies arrive,
// and checks that what each encoder writes decodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "coders/LwCoderMIME.h"
#include "coders/LwCoderQuotedPrintable.h"
#include "coders/LwCoderUUE.h"
#include "coders/LwCoderXXE.h"
#include "net/LwException.h"

namespace {

using namespace lw;

void DecodeEachLine(TLwDecoder& decoder, std::string_view text, std::string_view ending)
{
    TMemoryStream out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t size = end == std::string_view::npos ? text.size() : end + 1;
        std::string line(text.substr(0, size));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        line += ending;
        try {
            decoder.DecodeToStream(line, out);
        } catch (const ELwException&) {
            // An uneven base64 line: reported, nothing else happens.
        }
        text.remove_prefix(size);
    }
}

// The text as lines ended by CR LF: every LF becomes CR LF, lone CRs go.
std::string AsCrLfLines(std::string_view text)
{
    std::string lines;
    for (const char c : text) {
        if (c == '\n') lines += "\r\n";
        if (c != '\n' && c != '\r') lines += c;
    }
    return lines;
}

std::string DecodeLines(TLwDecoder& decoder, std::string_view encoded)
{
    TMemoryStream out;
    while (!encoded.empty()) {
        const std::size_t end = encoded.find("\r\n");
        const std::size_t size = end == std::string_view::npos ? encoded.size() : end + 2;
        decoder.DecodeToStream(encoded.substr(0, size), out);
        encoded.remove_prefix(size);
    }
    return out.DataString();
}

std::string DecodeWhole(TLwDecoder& decoder, std::string_view text)
{
    TMemoryStream out;
    decoder.DecodeToStream(text, out);
    return out.DataString();
}

void Check(bool ok)
{
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    TLwDecoderMIME base64;
    TLwDecoderUUE uu;
    TLwDecoderXXE xx;
    TLwDecoderQuotedPrintable qp;
    DecodeEachLine(base64, text, "");
    DecodeEachLine(uu, text, "");
    DecodeEachLine(xx, text, "");
    DecodeEachLine(qp, text, "\r\n");

    Check(DecodeWhole(base64, TLwEncoderMIME().Encode(text)) == text);
    // The lenient decoder takes anything, line by line, and reads clean base64 like the strict one.
    TLwDecoderMIMELenient lenient;
    DecodeEachLine(lenient, text, "");
    lenient.Finish();
    TLwDecoderMIMELenient clean;
    Check(DecodeWhole(clean, TLwEncoderMIME().Encode(text)) == text && !clean.Repaired());
    const std::string_view line = text.substr(0, 45);
    Check(DecodeWhole(uu, TLwEncoderUUE().Encode(line)) == line);
    Check(DecodeWhole(xx, TLwEncoderXXE().Encode(line)) == line);
    // A blank at the very end stays unescaped by design, so the text ends with a line break.
    const std::string lines = AsCrLfLines(text) + "\r\n";
    Check(DecodeLines(qp, TLwEncoderQuotedPrintable().Encode(lines)) == lines);
    return 0;
}
