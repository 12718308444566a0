/*
 * Checks the conversion of mail header text in both directions: encoded words to UTF-8 and back,
 * address formatting, the default encoding for a locale, and ISO-2022-JP against Shift_JIS. Most
 * tests run a table of named cases through one function, and SCOPED_TRACE names the case that
 * fails. The test of long runs feeds the encoder's output to the decoder, and two of the Japanese
 * tests take their expected bytes from TryConvertCharset instead of literals. The locale test
 * changes environment variables of the whole process, which a scoped helper puts back.
 */
#include "message/LwCoderHeader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "message/LwEMailAddress.h"
#include "rtl/LwCharset.h"

namespace lw {
namespace {

// U+FFFD in UTF-8, which the decoder puts in place of a byte that is invalid in the word's
// charset.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

struct DecodeCase {
    const char* name;
    const char* value;
    std::string decoded;
};

// A case that expects its own input back shows the rule for text that is no complete word in a
// known charset and encoding: it is passed through, not dropped.
TEST(LwCoderHeader, DecodesEncodedWords)
{
    // Some literals are split on purpose. A hex escape takes in every hex digit after it, so
    // "\x9F" followed by "e" would be read as one escape, and the question marks of an empty word
    // followed by "=" would form a trigraph.
    const DecodeCase cases[] = {
        {"Q word in lower-case iso-8859-1", "=?iso-8859-1?q?caf=E9?=", "caf\xC3\xA9"},
        {"B word with fill characters", "=?UTF-8?B?Q2Fmw6k=?=", "Caf\xC3\xA9"},
        {"Shift_JIS word read as Windows-31J", "=?shift_jis?B?h0A=?=", "\xE2\x91\xA0"},
        {"ISO-2022-JP word with the NEC row", "=?ISO-2022-JP?B?GyRCLSEbKEI=?=", "\xE2\x91\xA0"},
        {"B word without fill characters", "=?UTF-8?B?Q2Fmw6k?=", "Caf\xC3\xA9"},
        {"lower-case b", "=?utf-8?b?SGk=?=", "Hi"},
        {"UTF-8 Q word", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"windows-1252 euro sign", "=?windows-1252?Q?=80?=", "\xE2\x82\xAC"},
        {"ISO-2022-JP ends as UTF-8", "=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"charset with a language", "=?UTF-8*en?Q?Hi?=", "Hi"},
        {"text around a word is kept", "Re: =?UTF-8?Q?caf=C3=A9?= now", "Re: caf\xC3\xA9 now"},
        {"underscore is a blank", "=?UTF-8?Q?a_b?=", "a b"},
        {"empty encoded text",
         "a =?UTF-8?Q?"
         "?= b",
         "a  b"},
        {"blanks between two words are dropped", "=?UTF-8?Q?a?= \t =?ISO-8859-1?Q?b?=", "ab"},
        {"folded words join", "=?UTF-8?Q?one?=\r\n =?UTF-8?Q?_two?=", "one two"},
        {"a character split over two words", "=?UTF-8?Q?=C3?= =?UTF-8?Q?=A9?=", "\xC3\xA9"},
        {"invalid byte becomes U+FFFD", "=?UTF-8?Q?a=FFb?=", std::string("a") + kReplacement + "b"},
        {"malformed Q escape stays", "=?ISO-8859-1?Q?100=ZZ=?=", "100=ZZ="},
        {"escape too close to the end stays", "=?ISO-8859-1?Q?a=4?=", "a=4"},
        {"zero bytes are removed", "=?UTF-8?Q?a=00b?=", "ab"},
        {"a decoded line break cannot start a header line", "=?UTF-8?Q?Anna=0D=0ABcc:_x?=", "Anna  Bcc: x"},
        {"decoded escape, tab and DEL become blanks", "=?UTF-8?Q?a=1B[2J=09b=7F?=", "a [2J b "},
        {"a C1 control becomes a blank", "=?UTF-8?Q?a=C2=9Bb?=", "a b"},
        {"raw controls outside words too", "a\x1b]0;t\x07 b", "a ]0;t  b"},
        {"unknown charset stays", "=?x-no-such-charset?Q?abc?=", "=?x-no-such-charset?Q?abc?="},
        {"encoding other than B or Q stays", "=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
        {"iconv options in a charset are refused", "=?UTF-8//IGNORE?Q?a?=", "=?UTF-8//IGNORE?Q?a?="},
        {"malformed word stays and later words decode",
         "=?WINDOWS-1252?Q?abc and =?ISO-8859-1?Q?caf=E9?=", "=?WINDOWS-1252?Q?abc and caf\xC3\xA9"},
        {"no closing at all", "=?UTF-8?Q?abc", "=?UTF-8?Q?abc"},
        {"lone markers", "=? ?= =?", "=? ?= =?"},
        {"plain text", "Hello, world", "Hello, world"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Neighbouring words must have their bytes joined before the charset conversion: =C3 in
        // one word and =A9 in the next make the single character C3 A9. Controls are replaced
        // after decoding, so =0D=0A turns into two blanks and "Bcc:" stays inside the line.
        EXPECT_EQ(DecodeHeaderWords(c.value), c.decoded);
    }
}

TEST(LwCoderHeader, DecodingHostileRepetitionsStaysLinear)
{
    // Thousands of unfinished words: each candidate must not rescan the rest.
    std::string value;
    for (int i = 0; i < 20000; ++i) value += "=?a?Q?x";
    // The only closing mark stands at the very end, about 140000 characters on. A decoder that
    // searched for it anew from each of the 20000 openings would take some 1.4 billion steps.
    value += "?=";
    EXPECT_EQ(DecodeHeaderWords(value), value);
}

// The bytes of value are taken to be in charset already. Characters in specials make a word need
// encoding even when it is plain ASCII; letter picks Q or B, and '8' switches encoding off.
struct EncodeCase {
    const char* name;
    std::string value;
    std::string_view specials;
    char letter;
    const char* charset;
    const char* encoded;
};

TEST(LwCoderHeader, EncodesOnlyTheWordsThatNeedIt)
{
    // Neighbouring words that need encoding share one encoded word, with the blank between them
    // written as "_", because a decoder drops blanks between two encoded words. Inside a Q word
    // "=", "?" and "_" are themselves escaped, since raw they would read as an escape, a delimiter
    // and a blank.
    const EncodeCase cases[] = {
        {"only the middle word", "Hello caf\xE9 world", "", 'Q', "ISO-8859-1", "Hello =?ISO-8859-1?Q?caf=E9?= world"},
        {"adjacent words share one encoded word", "caf\xE9 cr\xE8me ok", "", 'Q', "ISO-8859-1",
         "=?ISO-8859-1?Q?caf=E9_cr=E8me?= ok"},
        {"UTF-8 Q word", "Caf\xC3\xA9", "", 'Q', "UTF-8", "=?UTF-8?Q?Caf=C3=A9?="},
        {"UTF-8 B word",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "", 'B', "UTF-8", "=?UTF-8?B?R3LDvMOfZQ==?="},
        {"plain text unchanged", "Hello world", "", 'Q', "UTF-8", "Hello world"},
        {"letter 8 leaves everything", "caf\xE9", "", '8', "UTF-8", "caf\xE9"},
        {"specials make a word need encoding", "Lee, Ann", kRfc822Specials, 'Q', "UTF-8", "=?UTF-8?Q?Lee=2C?= Ann"},
        {"quote set inside a Q word", "\xC3\xA9=?_", "", 'Q', "UTF-8", "=?UTF-8?Q?=C3=A9=3D=3F=5F?="},
        {"surrounding blanks stay outside", " \xC3\xA9 ", "", 'Q', "UTF-8", " =?UTF-8?Q?=C3=A9?= "},
        {"control character",
         "a\x01"
         "b",
         "", 'Q', "UTF-8", "=?UTF-8?Q?a=01b?="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeHeaderWords(c.value, c.specials, c.letter, TTransfer::bit8, c.charset), c.encoded);
    }
}

TEST(LwCoderHeader, LongRunsBecomeShortWordsThatDecodeBack)
{
    std::string value = "Start";
    // Each round adds 9 bytes, so the value has 5 + 360 + 4 = 369 bytes, far more than a single
    // word may hold.
    for (int i = 0; i < 40; ++i) value += " \xC3\xA9t\xC3\xA9\xE2\x82\xAC";  // "été€", 2- and 3-byte characters
    value += " end";
    for (const char letter : {'Q', 'B'}) {
        // The charset is only a label on the bytes. The value is UTF-8, so the checks on whole
        // characters and on the round trip apply to the UTF-8 label alone.
        for (const char* charset : {"UTF-8", "ISO-8859-1"}) {
            SCOPED_TRACE(std::string(1, letter) + " " + charset);
            const std::string encoded = EncodeHeaderWords(value, "", letter, TTransfer::bit8, charset);
            std::size_t start = 0;
            int words = 0;
            while (start < encoded.size()) {
                // Folded output is cut at CR LF TAB, and each piece is searched for words by
                // itself.
                std::size_t end = encoded.find("\r\n\t", start);
                if (end == std::string::npos) end = encoded.size();
                std::string line = encoded.substr(start, end - start);
                std::size_t close = 0;
                for (std::size_t w = line.find("=?"); w != std::string::npos; w = line.find("=?", close + 2)) {
                    // The search for the closing mark starts behind the opening: 2 for "=?", the
                    // charset, 3 for "?Q?". For UTF-8 that is w + 10; from w + 9 the "?=" in
                    // "?Q?=C3" would pass for the end of the word.
                    close = line.find("?=", w + 2 + std::string(charset).size() + 3);
                    ASSERT_NE(close, std::string::npos);
                    // RFC 2047 allows an encoded word 75 characters, delimiters included.
                    EXPECT_LE(close + 2 - w, 75u);
                    if (std::string(charset) == "UTF-8") {
                        // Each word holds whole characters.
                        EXPECT_EQ(DecodeHeaderWords(line.substr(w, close + 2 - w)).find(kReplacement),
                                  std::string::npos);
                    }
                    ++words;
                }
                // Steps over the three characters of CR LF TAB, or stops the loop after the last
                // piece.
                start = end == encoded.size() ? end : end + 3;
            }
            // Without this the checks in the loop could pass by never finding a word.
            EXPECT_GT(words, 2);
            if (std::string(charset) == "UTF-8") {
                EXPECT_EQ(DecodeHeaderWords(encoded), value);
            }
        }
    }
}

TEST(LwCoderHeader, EncodesAddresses)
{
    EXPECT_EQ(EncodeAddress(TLwEMailAddressItem("a@x.org", ""), 'Q', TTransfer::bit8, "UTF-8"), "a@x.org");
    // A name that is plain ASCII is put in quotes, with a backslash before each quote and
    // backslash in it.
    EXPECT_EQ(EncodeAddress(TLwEMailAddressItem("a@x.org", "Ann \"A\\B\" Lee"), 'Q', TTransfer::bit8, "UTF-8"),
              "\"Ann \\\"A\\\\B\\\" Lee\" <a@x.org>");
    // A name with an encoded word gets no quotes, because an encoded word inside a quoted string
    // is not decoded.
    EXPECT_EQ(EncodeAddress(TLwEMailAddressItem("j@x.org", "J\xC3\xBCrgen Doe"), 'Q', TTransfer::bit8, "UTF-8"),
              "=?UTF-8?Q?J=C3=BCrgen?= Doe <j@x.org>");
    EXPECT_EQ(EncodeAddress(TLwEMailAddressItem("", "Nobody"), 'Q', TTransfer::bit8, "UTF-8"), "\"Nobody\" <>");

    TLwEMailAddressList list;
    EXPECT_EQ(EncodeAddressList(list, 'Q', TTransfer::bit8, "UTF-8"), "");
    list.Add().SetAddress("a@x.org");
    list.Add() = TLwEMailAddressItem("b@y.org", "B");
    EXPECT_EQ(EncodeAddressList(list, 'Q', TTransfer::bit8, "UTF-8"), "a@x.org, \"B\" <b@y.org>");
}

// Sets the locale variables for one scope and restores them afterwards.
class TScopedLocaleEnv {
public:
    // Clears all three variables even though only LANG is set, since an LC_ALL or LC_CTYPE
    // inherited from the machine would win over it. With null all three stay unset.
    explicit TScopedLocaleEnv(const char* lang)
    {
        for (const char* name : kNames) {
            const char* v = std::getenv(name);
            // The value is copied because the pointer from getenv may not survive the following
            // unsetenv. An empty optional stands for a variable that was not set, as opposed to
            // one set to "".
            FSaved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            unsetenv(name);
        }
        if (lang) setenv("LANG", lang, 1);
    }
    ~TScopedLocaleEnv()
    {
        for (const auto& [name, value] : FSaved) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }
    // A copy would restore the variables a second time, perhaps in the middle of another scope.
    TScopedLocaleEnv(const TScopedLocaleEnv&) = delete;
    TScopedLocaleEnv& operator=(const TScopedLocaleEnv&) = delete;

private:
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::vector<std::pair<const char*, std::optional<std::string>>> FSaved;
};

TEST(LwCoderHeader, DefaultHeaderCharsetFollowsTheLocaleLanguage)
{
    // The language part decides: zh_TW gives B without naming a codeset, and an unset locale gives
    // Q like "C".
    const std::pair<const char*, char> cases[] = {
        {"ja_JP.UTF-8", 'B'}, {"zh_CN.UTF-8", 'B'}, {"zh_TW", 'B'},      {"ko_KR.UTF-8", 'B'},
        {"de_DE.UTF-8", 'Q'}, {"C", 'Q'},           {"en_US@euro", 'Q'}, {nullptr, 'Q'},
    };
    for (const auto& [lang, letter] : cases) {
        SCOPED_TRACE(lang ? lang : "(unset)");
        const TScopedLocaleEnv env(lang);
        // The outputs start with values that no case expects, so a parameter left unwritten is
        // noticed.
        TTransfer transfer = TTransfer::iso2022jp;
        char encoding = '?';
        std::string charset;
        DefaultHeaderCharset(transfer, encoding, charset);
        EXPECT_EQ(transfer, TTransfer::bit8);
        EXPECT_EQ(encoding, letter);
        EXPECT_EQ(charset, "UTF-8");
    }
    {
        const TScopedLocaleEnv env("de_DE.UTF-8");
        // Set after the helper has saved the old value, so its destructor undoes this change too.
        setenv("LC_ALL", "ja_JP.UTF-8", 1);  // LC_ALL wins over LANG
        TTransfer transfer;
        char encoding;
        std::string charset;
        DefaultHeaderCharset(transfer, encoding, charset);
        EXPECT_EQ(encoding, 'B');
    }
}

std::string Convert(const std::string& utf8, const char* charset)
{
    std::string out;
    // EXPECT, because ASSERT cannot be used in a function that returns a value. After a failure
    // the caller still gets whatever out holds.
    EXPECT_TRUE(TryConvertCharset(utf8, "UTF-8", charset, out)) << charset;
    return out;
}

TEST(LwCoderHeader, JisAndShiftJisAgreeWithTheStandardTables)
{
    // Kanji, hiragana, katakana, punctuation and ASCII between them.
    const std::string text =
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9"
        "\xE3\x83\x88\xE3\x80\x81 ABC \xE9\xBE\xA0\xE6\xA7\x87";  // 日本語のテキスト、 ABC 龠槇
    const std::string jis = Convert(text, "ISO-2022-JP");
    const std::string sjis = Convert(text, "SHIFT_JIS");
    // Both directions are compared with the library's conversion, so an error made alike in the
    // two functions cannot cancel out.
    EXPECT_EQ(JisToShiftJis(jis), sjis);
    EXPECT_EQ(ShiftJisToJis(sjis), jis);
}

TEST(LwCoderHeader, ShiftJisToJisWidensHalfWidthKana)
{
    // ｶﾞｷﾞﾊﾟｳﾞｰｱﾞ･ and a lone voiced mark: ガギパヴーア゛・゛
    const std::string halfWidth = "\xB6\xDE\xB7\xDE\xCA\xDF\xB3\xDE\xB0\xB1\xDE\xA5\xDE";
    const std::string fullWidth =
        "\xE3\x82\xAC\xE3\x82\xAE\xE3\x83\x91\xE3\x83\xB4\xE3\x83\xBC\xE3\x82\xA2"
        "\xE3\x82\x9B\xE3\x83\xBB\xE3\x82\x9B";
    EXPECT_EQ(ShiftJisToJis(halfWidth), Convert(fullWidth, "ISO-2022-JP"));
}

TEST(LwCoderHeader, JapaneseConversionsDropBrokenBytes)
{
    EXPECT_EQ(JisToShiftJis("a\x1B$B"), "a");             // escape switches, nothing follows
    // The pair "F|" (46 7C) becomes 93 FA, and the K has no second byte.
    EXPECT_EQ(JisToShiftJis("a\x1B$BF|K"), "a\x93\xFA");  // a lone byte at the end is dropped
    EXPECT_EQ(JisToShiftJis("a\x1B"), "a");               // a short escape is dropped
    EXPECT_EQ(ShiftJisToJis("a\x93"), "a");               // lead byte without trail byte
    EXPECT_EQ(ShiftJisToJis("a\x80\xA0"
                            "b"),
              "ab");  // bytes that are neither
    // Here the value is Shift_JIS: 93 FA is first turned into ESC $ B, "F|", ESC ( B, and those 8
    // bytes are then written in base64. The last escape returns to ASCII before the word ends.
    EXPECT_EQ(EncodeHeaderWords("\x93\xFA", "", 'B', TTransfer::iso2022jp, "ISO-2022-JP"),
              "=?ISO-2022-JP?B?GyRCRnwbKEI=?=");
}

}  // namespace
}  // namespace lw
