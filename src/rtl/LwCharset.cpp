#include "rtl/LwCharset.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace lw {

namespace {

// Owns one iconv conversion descriptor.
class TIconv {
public:
    TIconv(const std::string& to, const std::string& from) : FHandle(::iconv_open(to.c_str(), from.c_str())) {}
    ~TIconv()
    {
        if (Valid()) ::iconv_close(FHandle);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    [[nodiscard]] bool Valid() const noexcept { return FHandle != reinterpret_cast<iconv_t>(-1); }
    [[nodiscard]] iconv_t Handle() const noexcept { return FHandle; }

private:
    iconv_t FHandle;
};

}  // namespace

bool TryConvertCharset(std::string_view text, std::string_view fromCharset, std::string_view toCharset,
                       std::string& out)
{
    TIconv cd{std::string(toCharset), std::string(fromCharset)};
    if (!cd.Valid()) return false;
    std::string result;
    std::vector<char> buffer(text.size() * 4 + 16);
    char* in = const_cast<char*>(text.data());  // iconv's signature; the input is not changed
    std::size_t inLeft = text.size();
    for (;;) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t rc = ::iconv(cd.Handle(), inLeft > 0 ? &in : nullptr, &inLeft, &outPtr, &outLeft);
        result.append(buffer.data(), buffer.size() - outLeft);
        if (rc != static_cast<std::size_t>(-1)) {
            if (inLeft == 0) break;
            continue;
        }
        if (errno != E2BIG) return false;  // invalid or incomplete input
    }
    // Flush any shift state (stateful encodings such as ISO-2022-JP).
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    if (::iconv(cd.Handle(), nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return false;
    result.append(buffer.data(), buffer.size() - outLeft);
    out = std::move(result);
    return true;
}

bool TryConvertToUtf8Replacing(std::string_view text, std::string_view fromCharset, std::string& out)
{
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
    TIconv cd{"UTF-8", std::string(fromCharset)};
    if (!cd.Valid()) return false;
    std::string result;
    result.reserve(text.size() + text.size() / 2);
    char buffer[1024];
    char* in = const_cast<char*>(text.data());  // iconv's signature; the input is not changed
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = ::iconv(cd.Handle(), &in, &inLeft, &outPtr, &outLeft);
        result.append(buffer, sizeof buffer - outLeft);
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        result += kReplacement;
        if (errno == EILSEQ) {  // skip one byte of the invalid sequence and go on
            ++in;
            --inLeft;
        } else {  // EINVAL: the text ends inside a sequence
            break;
        }
    }
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    if (::iconv(cd.Handle(), nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
        result.append(buffer, sizeof buffer - outLeft);
    out = std::move(result);
    return true;
}

}  // namespace lw
