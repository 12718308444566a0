/*
 * Turns header values into one line of UTF-8 text, and header text back into encoded words.
 * Reading is one forward pass: each word is parsed, its bytes are collected while the charset
 * stays the same, and they are converted together before control characters are blanked. Writing
 * gathers neighbouring words that need encoding into runs and hands them to an encoder, which
 * appends to the same output and opens a new encoded word at the length limit. For Japanese
 * transfer the text first passes through the Shift_JIS to ISO-2022-JP converter further down.
 */
#include "message/LwCoderHeader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "message/LwEMailAddress.h"
#include "rtl/LwCharset.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

constexpr std::string_view kWhitespace = "\t\n\r ";
constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
// RFC 2047: an encoded word is at most 75 characters long.
constexpr std::size_t kMaxEncodedWord = 75;

constexpr char kEsc = 27;
constexpr std::string_view kJisEnterDoubleByte = "\x1B$B";
constexpr std::string_view kJisLeaveDoubleByte = "\x1B(B";

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---- decoding -------------------------------------------------------------

// Finds text forwards in a string whose search start never moves backwards;
// remembers the last hit so that a hostile value with thousands of "=?" is
// scanned once, not once per candidate.
class TForwardFinder {
public:
    TForwardFinder(std::string_view text, std::string_view needle) : FText(text), FNeedle(needle) {}
    [[nodiscard]] std::size_t From(std::size_t start)
    {
        // The last answer still holds when the new start lies between the old start and the hit,
        // or when nothing was found. In "a=?b=?" a search for "=?" from 0 gives 1, from 1 gives 1
        // again without a scan, and from 2 scans on to 4.
        if (FSearched && start >= FLastStart && (FHit == std::string_view::npos || FHit >= start)) return FHit;
        FSearched = true;
        FLastStart = start;
        FHit = FText.find(FNeedle, start);
        return FHit;
    }

private:
    std::string_view FText;
    std::string_view FNeedle;
    bool FSearched = false;
    std::size_t FLastStart = 0;
    std::size_t FHit = std::string_view::npos;
};

// The views point into the header value, so a word must not outlive that text.
struct TEncodedWord {
    std::size_t start = 0;  // the "=?"
    std::size_t end = 0;    // just after the "?="
    std::string_view charset;
    char letter = 0;
    std::string_view text;  // the encoded text without "?="
};

// A charset name as RFC 2047 allows it: a token, optionally followed by "*language".
bool IsCharsetToken(std::string_view name)
{
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.' || c == ':' || c == '+';
        if (!ok) return false;
    }
    return true;
}

// The base64 of a B word, four characters at a time over the encoded text and
// its closing "?=": a character outside the alphabet (fill "=", the closing
// "?") counts as 0, so a word without its fill characters decodes like one with.
void DecodeBase64Word(std::string_view text, std::string& out)
{
    std::string padded(text);
    padded += "?=";
    for (std::size_t i = 0; i + 4 <= padded.size(); i += 4) {
        int v[4];
        for (int k = 0; k < 4; ++k) {
            const std::size_t idx = kBase64Alphabet.find(padded[i + static_cast<std::size_t>(k)]);
            v[k] = idx == std::string_view::npos ? 0 : static_cast<int>(idx);
        }
        // Four 6-bit values make three bytes. For "QQ" the appended "?=" completes the group: Q is
        // 16, so the first byte is 16 * 4 + 16 / 16 = 65, "A". The two bytes made from the missing
        // characters are zero, and DecodeBytes removes them.
        out += static_cast<char>(v[0] * 4 + v[1] / 16);
        out += static_cast<char>((v[1] % 16) * 16 + v[2] / 4);
        out += static_cast<char>((v[2] % 4) * 64 + v[3]);
    }
}

void DecodeQWord(std::string_view text, std::string& out)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;  // also a malformed or too late "=": kept as it stands
        }
    }
}

void RemoveZeroBytes(std::string& s)
{
    std::erase(s, '\0');
}

// Expects UTF-8 and i at a lead byte: U+0085, for one, is stored as C2 85. The length test keeps a
// trailing 0xC2 from reading past the end.
[[nodiscard]] bool IsC1Control(std::string_view s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    return byte(i) == 0xC2 && i + 1 < s.size() && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F;
}

[[nodiscard]] bool IsC0Control(char c)
{
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// Decodes one value, once: Run moves its result out. Bytes of neighbouring words wait in FPending
// until the charset changes, other text comes between or the value ends. "a =?utf-8?Q?b?=
// =?utf-8?Q?c?= d" becomes "a bc d": the gap "a " is copied, "b" and "c" are joined, and " d" is
// the rest after the last word.
class THeaderWordDecoder {
public:
    explicit THeaderWordDecoder(std::string_view value)
        : FValue(value),
          FOpen(value, "=?"),
          FQuestion1(value, "?"),
          FQuestion2(value, "?"),
          FQuestion3(value, "?"),
          FClose(value, "?=")
    {
    }

    std::string Run()
    {
        std::size_t copied = 0;  // FValue[0 .. copied) is in FResult or pending
        bool afterWord = false;
        std::size_t a = FOpen.From(0);
        while (a != std::string_view::npos) {
            TEncodedWord word;
            if (!ParseWord(a, word)) {
                // A rejected candidate leaves copied and afterWord alone, so its characters stay
                // in the next gap and are copied out as they stand.
                a = FOpen.From(a + 1);
                continue;
            }
            const std::string_view gap = FValue.substr(copied, a - copied);
            // An empty gap counts as blank too, so words that touch are joined like words with a
            // space between them.
            const bool onlyBlanks = gap.find_first_not_of(kWhitespace) == std::string_view::npos;
            std::string bytes = DecodeBytes(word);
            if (afterWord && onlyBlanks && SameText(word.charset, FPendingCharset)) {
                FPending += bytes;  // one text split over several words
            } else {
                // The pending text stands before the gap, so it must be written first, and before
                // FPendingCharset is replaced.
                Flush();
                if (!(afterWord && onlyBlanks)) FResult += gap;
                FPending = std::move(bytes);
                FPendingCharset = word.charset;
            }
            afterWord = true;
            copied = word.end;
            a = FOpen.From(word.end);
        }
        Flush();
        FResult += FValue.substr(copied);
        // Done on the finished text, so control characters that came out of an encoded word are
        // caught as well as raw ones.
        BlankControls(FResult);
        return std::move(FResult);
    }

private:
    // Reads the word whose "=?" is at a, and fails without moving anything but the finders. In
    // "=?utf-8?Q?x?=" with a = 0, charsetEnd is 7, textStart 9 and close 11, so text is "x" and
    // end is 13. The caller may use word only after true, since some fields are filled before the
    // last tests.
    bool ParseWord(std::size_t a, TEncodedWord& word)
    {
        const std::size_t charsetEnd = FQuestion1.From(a + 2);
        if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= FValue.size()) return false;
        const std::size_t textStart = FQuestion2.From(charsetEnd + 1);
        if (textStart != charsetEnd + 2) return false;  // one letter between the two "?"
        // The search begins after the third "?". In "?Q?=41?=" that "?" and the "=" of "=41" would
        // otherwise pass for the closing mark.
        const std::size_t close = FClose.From(textStart + 1);
        // The encoded text holds no "?": "=?cs?Q?abc and =?cs?Q?x?=" is a broken word and a good one.
        if (close == std::string_view::npos || FQuestion3.From(textStart + 1) != close) return false;
        word.start = a;
        word.end = close + 2;
        word.charset = FValue.substr(a + 2, charsetEnd - a - 2);
        word.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(FValue[charsetEnd + 1])));
        word.text = FValue.substr(textStart + 1, close - textStart - 1);
        // RFC 2231 lets a language follow the charset: "UTF-8*en".
        const std::size_t star = word.charset.find('*');
        if (star != std::string_view::npos) word.charset = word.charset.substr(0, star);
        // The token test also refuses an empty name, such as the one left of "*en", and Flush
        // relies on that. The charset lookup comes last because it may cost a trial conversion.
        return (word.letter == 'B' || word.letter == 'Q') && IsCharsetToken(word.charset) && KnownCharset(word.charset);
    }

    static std::string DecodeBytes(const TEncodedWord& word)
    {
        std::string bytes;
        if (word.letter == 'Q')
            DecodeQWord(word.text, bytes);
        else
            DecodeBase64Word(word.text, bytes);
        RemoveZeroBytes(bytes);
        return bytes;
    }

    // A trial conversion tells whether the charset is known. The answer is kept under the
    // upper-case name, so a value with many words in one charset asks once.
    bool KnownCharset(std::string_view charset)
    {
        const std::string key = UpperCase(charset);
        auto it = FKnown.find(key);
        if (it == FKnown.end()) {
            std::string probe;
            it = FKnown.emplace(key, TryReadToUtf8("", charset, probe)).first;
        }
        return it->second;
    }

    // Converts the collected bytes as one text, because a character may be split over two words:
    // "=C3" in one and "=A9" in the next make a single UTF-8 character only when joined. An empty
    // FPendingCharset means that nothing is waiting.
    void Flush()
    {
        if (FPendingCharset.empty()) return;
        std::string utf8;
        if (TryReadToUtf8(FPending, FPendingCharset, utf8)) FResult += utf8;
        FPending.clear();
        FPendingCharset = {};
    }

    std::string_view FValue;
    // One finder for each kind of search: the starts given to each never go back while a moves
    // forward, which keeps its remembered hit usable.
    TForwardFinder FOpen, FQuestion1, FQuestion2, FQuestion3, FClose;
    std::map<std::string, bool> FKnown;
    std::string FResult;
    std::string FPending;
    std::string_view FPendingCharset;
};

// ---- encoding -------------------------------------------------------------

bool InEncodeSet(char c, std::string_view specials)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 32 || u > 126 || specials.find(c) != std::string_view::npos;
}

// The bytes that must stay inside one encoded word starting at s[i]: a whole
// UTF-8 character when the charset is UTF-8, else one byte.
std::size_t UnitLength(std::string_view s, std::size_t i, bool utf8)
{
    // The result is at least 1, so callers always advance. A cut character counts only the
    // continuation bytes that are there: E3 81 at the end of the text gives 2, not 3.
    const auto lead = static_cast<unsigned char>(s[i]);
    if (!utf8 || lead < 0xC0 || lead > 0xF7) return 1;
    const std::size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::size_t n = 1;
    while (n < want && i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    return n;
}

std::string Base64(std::string_view bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        std::uint32_t v = 0;
        // Missing bytes count as zero bits and their characters are replaced by "=" below: "M"
        // alone is 0x4D0000 and becomes "TQ==".
        for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        out += kBase64Alphabet[v >> 18 & 63];
        out += kBase64Alphabet[v >> 12 & 63];
        out += n > 1 ? kBase64Alphabet[v >> 6 & 63] : '=';
        out += n > 2 ? kBase64Alphabet[v & 63] : '=';
    }
    return out;
}

// Writes one run as one or more encoded words straight into the caller's string, which must
// outlive the encoder, as must the text behind specials. FLength is the length of the word being
// written, with its closing "?=" counted from the start.
class TRunEncoder {
public:
    TRunEncoder(std::string& out, std::string_view specials, char letter, std::string_view charSet)
        : FOut(out),
          FSpecials(specials),
          FLetter(letter),
          FBegin("=?" + std::string(charSet) + "?" + std::string(1, letter) + "?"),
          FUtf8(SameText(charSet, "UTF-8") || SameText(charSet, "UTF8"))
    {
    }

    void Encode(std::string_view run)
    {
        FOut += FBegin;
        // With "=?UTF-8?Q?" the count starts at 10 + 2 = 12, which leaves 63 characters for the
        // text of the word.
        FLength = FBegin.size() + 2;
        FWordEmpty = true;
        if (std::toupper(static_cast<unsigned char>(FLetter)) == 'Q')
            EncodeQ(run);
        else
            EncodeB(run);
        FOut += "?=";
    }

private:
    void EncodeQ(std::string_view run)
    {
        for (std::size_t i = 0; i < run.size();) {
            const std::size_t n = UnitLength(run, i, FUtf8);
            std::string piece;
            // All bytes of a character go into one piece, since Append starts new words only
            // between pieces.
            for (std::size_t k = i; k < i + n; ++k) AppendQ(piece, run[k]);
            Append(piece);
            i += n;
        }
    }

    void AppendQ(std::string& piece, char c) const
    {
        if (c == ' ') {
            piece += '_';
        } else if (InEncodeSet(c, FSpecials) || c == '=' || c == '?' || c == '_') {
            const auto u = static_cast<unsigned char>(c);
            piece += '=';
            piece += kHexDigits[u >> 4];
            piece += kHexDigits[u & 15];
        } else {
            piece += c;
        }
    }

    // B words: as many whole units as fit in one word (a word holds one base64
    // text, with fill characters only at its end), then the next word.
    void EncodeB(std::string_view run)
    {
        std::size_t start = 0;
        while (start < run.size()) {
            // The first unit is taken without a length test, so each pass uses up some of the run
            // and the loop ends.
            std::size_t end = start + UnitLength(run, start, FUtf8);
            while (end < run.size()) {
                const std::size_t next = end + UnitLength(run, end, FUtf8);
                // Length of the base64 if the next unit is added, rounded up to whole groups of
                // four. After "=?UTF-8?B?", 45 bytes need 60 characters and give 72, which fits;
                // 46 bytes need 64 and give 76, which does not.
                if (FLength + (next - start + 2) / 3 * 4 > kMaxEncodedWord) break;
                end = next;
            }
            FOut += Base64(run.substr(start, end - start));
            start = end;
            if (start < run.size()) NextWord();
        }
    }

    void NextWord()
    {
        // The line break and tab vanish again on reading, because blanks between two encoded words
        // are dropped.
        FOut += "?=\r\n\t";
        FOut += FBegin;
        FLength = FBegin.size() + 2;
    }

    void Append(const std::string& piece)
    {
        // An empty word takes the piece whatever its size; without this test a long charset name
        // would produce words with no text in them.
        if (!FWordEmpty && FLength + piece.size() > kMaxEncodedWord) NextWord();
        FOut += piece;
        FLength += piece.size();
        FWordEmpty = false;
    }

    std::string& FOut;
    std::string_view FSpecials;
    char FLetter;
    std::string FBegin;
    bool FUtf8;
    std::size_t FLength = 0;
    bool FWordEmpty = true;
};

// ---- Japanese ---------------------------------------------------------------

// JIS X 0208 codes of the half-width katakana 0xA1 .. 0xDF of JIS X 0201.
constexpr std::uint16_t kHalfWidthKana[63] = {
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523, 0x2525, 0x2527, 0x2529, 0x2563, 0x2565,
    0x2567, 0x2543, 0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D, 0x252F, 0x2531, 0x2533,
    0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F, 0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C,
    0x254D, 0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E, 0x255F, 0x2560, 0x2561, 0x2562, 0x2564,
    0x2566, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C};

constexpr unsigned char kVoicedMark = 0xDE;
constexpr unsigned char kSemiVoicedMark = 0xDF;

// The JIS X 0208 code of a half-width kana followed by a (semi-)voiced mark, or 0
// when JIS X 0208 has no combined character for the pair.
std::uint16_t CombinedKana(unsigned char kana, unsigned char mark)
{
    // kana must lie in 0xA1 .. 0xDF, the range of the table; the caller checks that. The mark may
    // be any byte.
    const std::uint16_t base = kHalfWidthKana[kana - 0xA1];
    const bool kaToTo = kana >= 0xB6 && kana <= 0xC4;  // ka ki ku ke ko sa ... to
    const bool haToHo = kana >= 0xCA && kana <= 0xCE;  // ha hi fu he ho
    if (mark == kVoicedMark) {
        if (kana == 0xB3) return 0x2574;  // u + voiced mark = vu
        // In JIS X 0208 the voiced form directly follows the plain one, and the semi-voiced form
        // comes after that: 0xB6 is 0x252B and with the voiced mark 0x252C.
        if (kaToTo || haToHo) return static_cast<std::uint16_t>(base + 1);
    } else if (mark == kSemiVoicedMark && haToHo) {
        return static_cast<std::uint16_t>(base + 2);
    }
    return 0;
}

bool IsShiftJisLead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF);
}

// A trail byte can be below 0x80 and look like ASCII, so pairs have to be consumed whole.
bool IsShiftJisTrail(unsigned char c)
{
    return c >= 0x40 && c <= 0xFC && c != 0x7F;
}

// The standard Shift_JIS to JIS X 0208 arithmetic.
std::uint16_t ShiftJisPairToJis(unsigned char s1, unsigned char s2)
{
    // Two JIS rows share one lead byte, and the trail byte tells which: from 0x9F on it is the
    // even row. 82 A0 gives row 18, j1 = 36 and j2 = 160 - 126 = 34, so 0x2422. 83 41 gives row
    // 19, j1 = 38 - 1 = 37 and j2 = 65 - 31 = 34, so 0x2522.
    const int row = s1 <= 0x9F ? s1 - 112 : s1 - 176;
    int j1 = row * 2;
    int j2;
    if (s2 >= 0x9F) {
        j2 = s2 - 126;
    } else {
        --j1;
        // Trail bytes skip 0x7F, so those above it are one further from their JIS value.
        j2 = s2 >= 0x80 ? s2 - 32 : s2 - 31;
    }
    return static_cast<std::uint16_t>(j1 << 8 | j2);
}

}  // namespace

void BlankControls(std::string& s)
{
    bool any = false;
    // A first pass only looks, so text without control characters is left as it is and not copied.
    for (std::size_t i = 0; i < s.size() && !any; ++i) any = IsC0Control(s[i]) || IsC1Control(s, i);
    if (!any) return;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Must come before the next test, which would count NUL as a C0 control and leave a blank
        // for it.
        if (s[i] == '\0') continue;
        if (IsC0Control(s[i]) || IsC1Control(s, i)) {
            out += ' ';
            if (!IsC0Control(s[i])) ++i;  // the second byte of a C1 control
            continue;
        }
        out += s[i];
    }
    s = std::move(out);
}

std::string DecodeHeaderWords(std::string_view value)
{
    return THeaderWordDecoder(value).Run();
}

std::string RawHeaderTextToUtf8(std::string_view text, std::string_view charset)
{
    if (IsValidUtf8(text)) return std::string(text);
    std::string out;
    // UTF-8 is passed over here because the text has just failed that test.
    if (!charset.empty() && !SameText(charset, "UTF-8") && TryConvertCharset(text, charset, "UTF-8", out)) return out;
    if (TryConvertToUtf8Replacing(text, "WINDOWS-1252", out)) return out;
    return ValidUtf8(text);
}

std::string EncodeHeaderWords(std::string_view value, std::string_view specials, char encoding, TTransfer transfer,
                              std::string_view charSet)
{
    // The converter returns to single-byte text before each blank, so every Japanese word carries
    // its own escape sequences. ESC is a control character, and that is what marks such a word for
    // encoding below.
    const std::string s = transfer == TTransfer::iso2022jp ? ShiftJisToJis(value) : std::string(value);
    // Stands after the conversion, so letter '8' still gives ISO-2022-JP when that transfer is
    // asked for.
    if (encoding == '8') return s;
    std::string out;
    TRunEncoder encoder(out, specials, encoding, charSet);
    const std::string_view text = s;
    constexpr std::size_t kNoRun = std::string_view::npos;
    std::size_t runStart = kNoRun;
    std::size_t p = 0;
    while (p < text.size()) {
        // Each pass takes the blanks p .. q and the word q .. r. Blanks at the end of the value
        // give an empty word, which needs no encoding and is copied.
        std::size_t q = text.find_first_not_of(kWhitespace, p);
        if (q == std::string_view::npos) q = text.size();
        std::size_t r = text.find_first_of(kWhitespace, q);
        if (r == std::string_view::npos) r = text.size();
        bool needsEncoding = false;
        for (std::size_t i = q; i < r && !needsEncoding; ++i) needsEncoding = InEncodeSet(text[i], specials);
        if (!needsEncoding) {
            // The run stops at p, the end of the last word that needed encoding; the blanks after
            // it are written with the plain word. Two accented words between "a" and "b" thus
            // become one encoded word, with the blank between them inside it and the outer blanks
            // outside.
            if (runStart != kNoRun) encoder.Encode(text.substr(runStart, p - runStart));
            runStart = kNoRun;
            out += text.substr(p, r - p);
        } else if (runStart == kNoRun) {
            out += text.substr(p, q - p);
            runStart = q;
        }
        p = r;
    }
    if (runStart != kNoRun) encoder.Encode(text.substr(runStart));
    return out;
}

std::string EncodeAddress(const TLwEMailAddressItem& item, char encoding, TTransfer transfer, std::string_view charSet)
{
    if (item.Name().empty()) return item.Address();
    std::string name;
    bool plain = true;
    for (char c : item.Name()) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126) plain = false;
    }
    // A printable ASCII name becomes a quoted string with backslash and quote escaped. Any other
    // name is left without quotes, because RFC 2047 does not allow encoded words inside a quoted
    // string.
    if (plain) {
        name = "\"";
        for (char c : item.Name()) {
            if (c == '\\' || c == '"') name += '\\';
            name += c;
        }
        name += '"';
    } else {
        name = EncodeHeaderWords(item.Name(), kRfc822Specials, encoding, transfer, charSet);
    }
    return name + " <" + item.Address() + ">";
}

std::string EncodeAddressList(const TLwEMailAddressList& list, char encoding, TTransfer transfer,
                              std::string_view charSet)
{
    std::string out;
    for (int i = 0; i < list.Count(); ++i) {
        if (i > 0) out += ", ";
        out += EncodeAddress(list[i], encoding, transfer, charSet);
    }
    return out;
}

void DefaultHeaderCharset(TTransfer& VTransferHeader, char& VHeaderEncoding, std::string& VCharSet)
{
    std::string_view locale;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        // The first variable that is set and not empty decides; an empty one is passed over.
        if (v != nullptr && *v != '\0') {
            locale = v;
            break;
        }
    }
    // "ja_JP.UTF-8" is cut to "ja". With no locale at all the language is empty and the letter is
    // 'Q'.
    const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
    const bool cjk = SameText(language, "zh") || SameText(language, "ja") || SameText(language, "ko");
    VTransferHeader = TTransfer::bit8;
    // A three-byte UTF-8 character takes nine characters in Q but four in B, so B keeps such text
    // shorter.
    VHeaderEncoding = cjk ? 'B' : 'Q';
    VCharSet = "UTF-8";
}

std::string JisToShiftJis(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool doubleByte = false;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == kEsc) {
            if (i + 2 < text.size()) {
                const std::string_view pair = text.substr(i + 1, 2);
                if (pair == "$B")
                    doubleByte = true;
                else if (pair == "(B")
                    doubleByte = false;
            }
            // Three bytes are skipped for any escape sequence, and one that is not recognised
            // leaves the mode as it was. A sequence cut off by the end of the text ends the loop.
            i += 3;
            continue;
        }
        if (!doubleByte) {
            out += text[i++];
            continue;
        }
        if (i + 1 >= text.size()) break;  // a lone byte at the end
        const int j1 = static_cast<unsigned char>(text[i]);
        const int j2 = static_cast<unsigned char>(text[i + 1]);
        // The reverse of ShiftJisPairToJis: 24 22 gives s1 = 37 / 2 + 112 = 130 and, as 36 is
        // even, s2 = 34 + 126 = 160, so 82 A0. For odd rows the step from 31 to 32 leaves out
        // 0x7F.
        const int s1 = (j1 + 1) / 2 + (j1 <= 94 ? 112 : 176);
        const int s2 = j1 % 2 == 0 ? j2 + 126 : (j2 < 96 ? j2 + 31 : j2 + 32);
        out += static_cast<char>(s1 % 256);
        out += static_cast<char>(s2 % 256);
        i += 2;
    }
    return out;
}

std::string ShiftJisToJis(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    bool doubleByte = false;
    // Writes the escape sequence only when the mode changes, so neighbouring double-byte
    // characters share one.
    auto putJis = [&](std::uint16_t code) {
        if (!doubleByte) out += kJisEnterDoubleByte;
        doubleByte = true;
        out += static_cast<char>(code >> 8);
        out += static_cast<char>(code & 0xFF);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (doubleByte) out += kJisLeaveDoubleByte;
            doubleByte = false;
            out += static_cast<char>(c);
        } else if (c >= 0xA1 && c <= 0xDF) {
            // The last byte has no successor to join with, so it is looked up alone, as is a kana
            // whose next byte is no fitting mark.
            const std::uint16_t combined =
                i + 1 < text.size() ? CombinedKana(c, static_cast<unsigned char>(text[i + 1])) : 0;
            if (combined != 0) {
                putJis(combined);
                ++i;
            } else {
                putJis(kHalfWidthKana[c - 0xA1]);
            }
        } else if (IsShiftJisLead(c) && i + 1 < text.size() &&
                   IsShiftJisTrail(static_cast<unsigned char>(text[i + 1]))) {
            putJis(ShiftJisPairToJis(c, static_cast<unsigned char>(text[i + 1])));
            // Without this step the trail byte would be read again: the 41 of 83 41 would come out
            // as the letter "A".
            ++i;
        }
        // anything else (a lead byte without a valid trail byte, 0x80, 0xA0, 0xF0..) is dropped
    }
    // The text must end in single-byte mode, or whatever is put after it would be read as
    // double-byte characters.
    if (doubleByte) out += kJisLeaveDoubleByte;
    return out;
}

}  // namespace lw
