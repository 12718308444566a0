// Feeds arbitrary text to the text rendering: the first line is a charset label
// (any bytes: the label comes from a message), the rest the text. Checks the
// promise that every conversion to UTF-8 gives valid UTF-8, and runs the HTML to
// text conversion and the format=flowed reflow (with and without DelSp).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "message/LwTextRendering.h"
#include "rtl/LwCharset.h"
#include "rtl/LwStringList.h"

namespace {

using namespace lw;

void CheckUtf8(std::string_view text)
{
    if (!IsValidUtf8(text)) std::abort();
}

TStringList Lines(std::string_view text)
{
    TStringList lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.Add(std::string(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lf = input.find('\n');
    const std::string_view label = input.substr(0, lf);
    const std::string_view text = lf == std::string_view::npos ? std::string_view{} : input.substr(lf + 1);

    const std::string shown = TextToUtf8ForDisplay(text, label);
    CheckUtf8(shown);
    std::string converted;
    if (TryConvertCharset(text, label, "UTF-8", converted)) CheckUtf8(converted);
    if (TryConvertToUtf8Replacing(text, label, converted)) CheckUtf8(converted);
    CheckUtf8(ValidUtf8(text));

    (void)HtmlToText(shown);
    (void)HtmlToText(text);
    const TStringList lines = Lines(text);
    CheckUtf8(TextToUtf8ForDisplay(UnflowText(lines, false), label));
    (void)UnflowText(lines, true);
    return 0;
}
