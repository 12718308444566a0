// Feeds arbitrary header values to the header parsers: address lists, encoded
// words, dates and folding, also as large values (see kLargeValue). Checks the promises callers rely on: only the
// documented parse error, no empty or field-like line out of FoldField, and UTF-8
// text that survives encoding into encoded words and decoding back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "message/LwCoderHeader.h"
#include "message/LwEMailAddress.h"
#include "message/LwHeaderList.h"
#include "message/LwMessageUtils.h"
#include "rtl/LwException.h"
#include "rtl/LwCharset.h"

namespace {

using namespace lw;

void Check(bool ok)
{
    if (!ok) std::abort();
}

void ParseAddresses(std::string_view text)
{
    TLwEMailAddressList list;
    try {
        list.ParseAddressList(text);
    } catch (const ELwEmailParseError&) {
        // "@ Outside address": the items before it stay.
    }
    for (int i = 0; i < list.Count(); ++i) (void)list[i].Text();
}

void FoldAndRead(std::string_view value)
{
    TLwHeaderList list;
    list.Add("From: a@example.org");
    list.SetField("Subject", value);
    for (int i = 1; i < list.Count(); ++i) {
        Check(!list[i].empty());
        if (i > 1) Check(IsContinuationLine(list[i]));
    }
    (void)list.GetField("Subject");
}

// Valid UTF-8 without control characters comes back unchanged, apart from
// whitespace runs that the word splitting may shorten (not checked here).
// Decoding turns every control character (C0, DEL, C1) into a blank, so a text
// that holds one is left out.
void EncodeRoundTrip(std::string_view text)
{
    if (!IsValidUtf8(text)) return;
    std::string cleaned(text);
    BlankControls(cleaned);
    if (cleaned != text) return;
    for (const char letter : {'Q', 'B'}) {
        const std::string encoded = EncodeHeaderWords(text, "", letter, TTransfer::bit8, "UTF-8");
        if (text.find("=?") == std::string_view::npos && text.find("  ") == std::string_view::npos &&
            text.find(' ') != 0 && (text.empty() || text.back() != ' '))
            Check(DecodeHeaderWords(encoded) == text);
    }
}

// An input that begins with 0xFF is a piece repeated to a value of this size: so
// the fuzzer finds work that grows faster than the value without growing its inputs.
constexpr std::size_t kLargeValue = 128 * 1024;

std::string Repeated(std::string_view piece)
{
    std::string value;
    if (piece.empty()) return value;
    value.reserve(kLargeValue + piece.size());
    while (value.size() < kLargeValue) value += piece;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string large = size > 1 && data[0] == 0xFF ? Repeated(input.substr(1)) : std::string();
    const std::string_view text = large.empty() ? input : std::string_view(large);
    ParseAddresses(text);
    (void)DecodeHeaderWords(text);
    FoldAndRead(text);
    EncodeRoundTrip(text);
    std::string date(text);
    (void)ParseInternetDate(date);
    try {
        (void)InternetDateToLocal(std::string(text));
    } catch (const ELwFailedToRetreiveTimeZoneInfo&) {
        // The zone of the machine, not of the input.
    }
    (void)ZoneOffsetFromText(text);
    (void)JisToShiftJis(text);
    (void)ShiftJisToJis(text);
    return 0;
}
