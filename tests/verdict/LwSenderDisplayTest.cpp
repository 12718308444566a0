// How senders are shown: names that pose as another address show the real one,
// look-alike domains keep their "xn--" form, and no control or bidi character
// reaches the screen.
#include <gtest/gtest.h>

#include "message/LwEMailAddress.h"
#include "verdict/LwDomainName.h"
#include "verdict/LwSenderDisplay.h"

namespace lw {
namespace {

// A name that mentions the sender's own domain among other words is shown alone, but a name that
// is nothing except a domain gets the address put in front, even when that domain is the sender's
// own. An at sign in the name does the same, unless the name is the address itself, which is then
// shown once.
TEST(SenderDisplay, ShowsTheAddressWheneverTheNameCouldMislead)
{
    struct TCase {
        const char* Name;
        const char* DisplayName;
        const char* Address;
        const char* Shown;
    };
    // The expected texts also fix the clean-up: CR LF becomes one blank, trailing blanks go before
    // the name is quoted, and a bidi control vanishes without a blank, so the letters behind it
    // appear in their stored order.
    const TCase cases[] = {
        {"a plain name alone", "Anna Lee", "anna@example.org", "Anna Lee"},
        {"no name: the address", "", "anna@example.org", "anna@example.org"},
        {"no address: the name", "Undisclosed", "", "Undisclosed"},
        {"a name that is the address", "Anna@Example.org", "anna@example.org", "anna@example.org"},
        {"a name with an address in angle brackets", "PayPal <service@paypal.com>", "evil@x.test",
         "evil@x.test (\"PayPal <service@paypal.com>\")"},
        {"a name that is another address, padded with blanks",
         "service@paypal.com                                                                                ",
         "evil@x.test", "evil@x.test (\"service@paypal.com\")"},
        {"a name with an at sign", "Bob @ Home", "bob@example.org", "bob@example.org (\"Bob @ Home\")"},
        {"a name that looks like a domain", "Amazon.com", "ship@amazon.com", "ship@amazon.com (\"Amazon.com\")"},
        {"a name naming another domain", "Security team of paypal.com", "alert@x.test",
         "alert@x.test (\"Security team of paypal.com\")"},
        {"a name naming its own domain", "News from example.org", "news@mail.example.org", "News from example.org"},
        {"a dotted name that is no domain", "J.R. Smith", "jr@example.org", "J.R. Smith"},
        {"a look-alike domain in the address", "PayPal", "service@xn--pypal-4ve.com",
         "service@xn--pypal-4ve.com (\"PayPal\")"},
        {"an international domain decoded", "Stadt", "info@xn--mnchen-3ya.de", "Stadt"},
        {"a decoded CR LF in the name", "Anna\r\nBcc: x", "anna@example.org", "Anna Bcc: x"},
        {"bidi controls in the name", "Anna \xE2\x80\xAEgpj.exe", "anna@example.org", "Anna gpj.exe"},
    };
    for (const TCase& c : cases) {
        // The item takes the address first and the name second, the reverse of the table's
        // columns.
        const TLwEMailAddressItem item(c.Address, c.DisplayName);
        EXPECT_EQ(SenderText(item), c.Shown) << c.Name;
    }
}

TEST(SenderDisplay, TheCompanionFormAlwaysShowsBoth)
{
    // A name that does not mislead is followed by the address in angle brackets. A misleading one
    // gives the same address-first text as the default form, and without a name the decoded
    // address stands alone.
    EXPECT_EQ(SenderText(TLwEMailAddressItem("anna@example.org", "Anna Lee"), TLwSenderForm::NameAndAddress),
              "Anna Lee <anna@example.org>");
    EXPECT_EQ(SenderText(TLwEMailAddressItem("evil@x.test", "a@b.org"), TLwSenderForm::NameAndAddress),
              "evil@x.test (\"a@b.org\")");
    EXPECT_EQ(SenderText(TLwEMailAddressItem("info@xn--mnchen-3ya.de", ""), TLwSenderForm::NameAndAddress),
              "info@m\xC3\xBCnchen.de");
    TLwEMailAddressList list;
    list.ParseAddressList("Anna <a@example.org>, b@example.org");
    EXPECT_EQ(SenderListText(list, "; "), "Anna; b@example.org");
}

TEST(SenderDisplay, ShownTextIsOnePlainLine)
{
    struct TCase {
        const char* Name;
        // A std::string rather than a char pointer, because one row holds a NUL in the middle of
        // its text.
        std::string Text;
        const char* Shown;
    };
    // Control characters turn into blanks and runs of blanks shrink to one, while NUL and bidi
    // controls leave nothing behind. Some literals are split because a hex escape takes in every
    // hex digit after it: a "b" or "e" written directly behind the escape would become part of it.
    const TCase cases[] = {
        {"escape sequence", "a\x1b[2Jb", "a [2Jb"},
        {"tab and line breaks", "a\tb\r\nc", "a b c"},
        {"C1 control (U+009B)",
         "a\xC2\x9B"
         "b",
         "a b"},
        {"NUL removed", std::string("a\0b", 3), "ab"},
        {"every bidi control removed",
         "\xD8\x9C"
         "a\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9"
         "b",
         "ab"},
        {"blank runs collapse and trim", "  a    b  ", "a b"},
        {"other text stays",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x80\x94 \xE4\xBE\x8B",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x80\x94 \xE4\xBE\x8B"},
    };
    for (const TCase& c : cases) EXPECT_EQ(ShownText(c.Text), c.Shown) << c.Name;
}

TEST(DomainName, MixedScriptsKeepTheirAceForm)
{
    struct TCase {
        const char* Name;
        const char* Domain;
        const char* Shown;
        bool Mixed;
    };
    // The top-level domain counts as well, so a Cyrillic name under a Latin one is mixed, whereas
    // Han, Hiragana and Latin may stand together. A mixed name given in UTF-8 is turned into its
    // ACE form; one already in ACE form keeps its letter case.
    const TCase cases[] = {
        {"plain ASCII", "example.org", "example.org", false},
        {"Latin with a Cyrillic letter", "xn--pypal-4ve.com", "xn--pypal-4ve.com", true},
        {"upper-case ACE prefix", "XN--PYPAL-4VE.COM", "XN--PYPAL-4VE.COM", true},
        {"Latin only, decoded", "xn--mnchen-3ya.de", "m\xC3\xBCnchen.de", false},
        {"Cyrillic name under a Latin TLD", "xn--e1afmkfd.com", "xn--e1afmkfd.com", true},
        {"Japanese: Han, Hiragana and Latin together", "xn--r8jz45g.jp", "\xE4\xBE\x8B\xE3\x81\x88.jp", false},
        {"UTF-8 mixed shown as ACE", "p\xD0\xB0ypal.com", "xn--pypal-4ve.com", true},
        {"not valid punycode: as it stands", "xn--zz-.com", "xn--zz-.com", false},
    };
    for (const TCase& c : cases) {
        const TLwShownDomain shown = ShownDomain(c.Domain);
        EXPECT_EQ(shown.Text, c.Shown) << c.Name;
        EXPECT_EQ(shown.MixedScripts, c.Mixed) << c.Name;
    }
    EXPECT_EQ(ShownDomain("xn--pypal-4ve.com").Scripts, "Cyrillic, Latin");
}

TEST(DomainName, RegistrableDomainFollowsThePublicSuffixList)
{
    EXPECT_EQ(RegistrableDomain("mail.Example.ORG"), "example.org");
    // "co.uk" is itself a public suffix, so one more label is kept and three remain. A name of a
    // single label comes back unchanged.
    EXPECT_EQ(RegistrableDomain("a.b.example.co.uk"), "example.co.uk");
    EXPECT_EQ(RegistrableDomain("localhost"), "localhost");
    EXPECT_TRUE(IsKnownTopLevelDomain("com"));
    EXPECT_FALSE(IsKnownTopLevelDomain("smith"));
}

}  // namespace
}  // namespace lw
