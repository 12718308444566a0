/*
 * Turns names and addresses taken from messages into the text shown for senders, with the address
 * in front when the name could pass for somebody else's. SenderText leads: it cleans name and
 * address through ShownText, derives the address's shown form, then chooses between address, name
 * or both. The check for misleading names picks host names out of the cleaned name and compares
 * their registrable domains with that of the address as given. Helpers whose parameter is called
 * shown or plain expect ShownText to have run already.
 */
#include "verdict/LwSenderDisplay.h"

#include <vector>

#include "message/LwCoderHeader.h"
#include "message/LwEMailAddress.h"
#include "rtl/LwSysUtils.h"
#include "verdict/LwDomainName.h"

namespace lw {

namespace {

// The length of the UTF-8 bidi control at text[i], or 0 when there is none (they
// are all two or three bytes long).
[[nodiscard]] std::size_t BidiControlLength(std::string_view text, std::size_t i)
{
    // Past the end this gives 0, which fails the continuation test (byte & 0xC0) == 0x80, so a
    // sequence cut off by the end of text counts as no control.
    const auto byte = [&](std::size_t k) -> char32_t {
        return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
    };
    if (byte(i) >= 0xC2 && byte(i) <= 0xDF && (byte(i + 1) & 0xC0) == 0x80)
        return IsBidiControl(((byte(i) & 0x1F) << 6) | (byte(i + 1) & 0x3F)) ? 2 : 0;
    // The bytes E2 80 AE give (0x2 << 12) | (0x00 << 6) | 0x2E = 0x202E, a control of length 3.
    if (byte(i) >= 0xE0 && byte(i) <= 0xEF && (byte(i + 1) & 0xC0) == 0x80 && (byte(i + 2) & 0xC0) == 0x80)
        return IsBidiControl(((byte(i) & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F)) ? 3 : 0;
    return 0;
}

[[nodiscard]] bool IsLabelCharacter(char c)
{
    // Where char is signed, bytes from 0x80 up would compare as negative without the cast, and the
    // letters of UTF-8 names would end a label.
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '-';
}

// Whether text is a host name whose last label is a top-level domain ("paypal.com", "www.bank.co.uk").
[[nodiscard]] bool IsDomainLike(std::string_view text)
{
    const std::size_t lastDot = text.rfind('.');
    if (lastDot == std::string_view::npos || lastDot == 0) return false;
    std::size_t start = 0;
    // After a trailing dot start equals text.size(), so the loop runs once more, meets an empty
    // label and refuses the name; "a..com" fails the same way.
    for (std::size_t dot = text.find('.'); start <= text.size(); dot = text.find('.', start)) {
        const std::string_view label = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty()) return false;
        for (char c : label)
            if (!IsLabelCharacter(c)) return false;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    const std::string_view top = text.substr(lastDot + 1);
    return IsKnownTopLevelDomain(top) || StartsText("xn--", top);
}

// The host names inside a text: its longest runs of label characters and dots that are
// domain-like ("service@paypal.com" names paypal.com).
[[nodiscard]] std::vector<std::string_view> DomainsNamedIn(std::string_view text)
{
    // The views point into text, which must outlive them.
    std::vector<std::string_view> domains;
    for (std::size_t i = 0; i < text.size();) {
        if (!IsLabelCharacter(text[i]) && text[i] != '.') {
            ++i;
            continue;
        }
        // Trimming affects only the tested run: "see paypal.com." names paypal.com, while the scan
        // resumes behind the final dot.
        std::size_t end = i;
        while (end < text.size() && (IsLabelCharacter(text[end]) || text[end] == '.')) ++end;
        std::string_view run = text.substr(i, end - i);
        while (!run.empty() && (run.front() == '.' || run.front() == '-')) run.remove_prefix(1);
        while (!run.empty() && (run.back() == '.' || run.back() == '-')) run.remove_suffix(1);
        if (IsDomainLike(run)) domains.push_back(run);
        i = end;
    }
    return domains;
}

[[nodiscard]] std::string_view DomainOf(std::string_view address)
{
    // The last "@" counts, since a quoted local part may contain one itself.
    const std::size_t at = address.rfind('@');
    return at == std::string_view::npos ? std::string_view() : address.substr(at + 1);
}

// ShownAddress of an address already through ShownText.
[[nodiscard]] std::string ShownPlainAddress(const std::string& plain)
{
    const std::size_t at = plain.rfind('@');
    if (at == std::string::npos) return plain;
    return plain.substr(0, at + 1) + ShownDomain(std::string_view(plain).substr(at + 1)).Text;
}

// An address as ShownText and as ShownAddress give it, worked out once for the
// checks that compare a name with both.
struct TAddressForms {
    std::string Plain;
    std::string Shown;
};

[[nodiscard]] TAddressForms FormsOf(std::string_view address)
{
    TAddressForms forms{ShownText(address), {}};
    forms.Shown = ShownPlainAddress(forms.Plain);
    return forms;
}

// Whether the (shown) name is just the address itself.
[[nodiscard]] bool NameIsAddress(std::string_view shownName, const TAddressForms& address)
{
    // A name may repeat the address with its domain spelled either way, decoded or as "xn--"
    // labels, so one comparison would not do.
    return SameText(shownName, address.Plain) || SameText(shownName, address.Shown);
}

// Whether text holds nothing that ShownText changes: printable ASCII, single
// blanks, none at either end.
[[nodiscard]] bool IsPlainAsciiLine(std::string_view text)
{
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Reading text[i + 1] stays in range because a blank in the last position was refused
        // before the loop.
        if (c < 0x20 || c > 0x7E || (c == ' ' && text[i + 1] == ' ')) return false;
    }
    return true;
}

}  // namespace

bool IsBidiControl(char32_t c) noexcept
{
    // BidiControlLength decodes two- and three-byte sequences only, so a control above U+FFFF
    // added here would need a branch there too.
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string ShownText(std::string_view text)
{
    if (IsPlainAsciiLine(text)) return std::string(text);
    std::string plain(text);
    BlankControls(plain);
    std::string out;
    out.reserve(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (const std::size_t length = BidiControlLength(plain, i); length > 0) {
            i += length - 1;
        } else if (plain[i] == ' ') {
            // The comparison is with the end of out, not with the previous input byte, so two
            // blanks separated by a removed control still become one.
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += plain[i];
        }
    }
    // Runs are already collapsed, so at most one blank is left to drop.
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string ShownAddress(std::string_view address)
{
    return ShownPlainAddress(ShownText(address));
}

bool NameClaimsOtherSender(std::string_view name, std::string_view address)
{
    const std::string shown = ShownText(name);
    const std::vector<std::string_view> named = DomainsNamedIn(shown);
    if (named.empty()) return false;
    const std::string own = RegistrableDomain(DomainOf(address));
    for (std::string_view domain : named)
        if (RegistrableDomain(domain) != own) return true;
    return false;
}

namespace {

// NameCouldMislead for a name already through ShownText.
[[nodiscard]] bool ShownNameCouldMislead(const std::string& shown, std::string_view address, const TAddressForms& forms)
{
    // This exemption has to come first: a name that repeats the address contains "@" and would be
    // caught below.
    if (shown.empty() || NameIsAddress(shown, forms)) return false;
    return shown.find_first_of("@<") != std::string::npos || IsDomainLike(shown) ||
           NameClaimsOtherSender(shown, address) || ShownDomain(DomainOf(address)).MixedScripts;
}

}  // namespace

bool NameCouldMislead(std::string_view name, std::string_view address)
{
    return ShownNameCouldMislead(ShownText(name), address, FormsOf(address));
}

std::string SenderText(const TLwEMailAddressItem& item, TLwSenderForm form)
{
    const std::string name = ShownText(item.Name());
    const TAddressForms forms = FormsOf(item.Address());
    const std::string& address = forms.Shown;
    if (address.empty()) return name;
    if (name.empty() || NameIsAddress(name, forms)) return address;
    // Tested before form, so NameAndAddress too puts the address first for such a name.
    if (ShownNameCouldMislead(name, item.Address(), forms)) return address + " (\"" + name + "\")";
    return form == TLwSenderForm::NameAndAddress ? name + " <" + address + ">" : name;
}

std::string SenderListText(const TLwEMailAddressList& list, std::string_view separator, TLwSenderForm form)
{
    std::string text;
    for (int i = 0; i < list.Count(); ++i) {
        // An item with neither name nor address adds no text but keeps its separator.
        if (i > 0) text += separator;
        text += SenderText(list[i], form);
    }
    return text;
}

}  // namespace lw
