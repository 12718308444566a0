// How a sender or recipient is shown, everywhere one is shown (the message list,
// the preview header, the message window, the address list, the companion), so
// that a display name cannot pose as another address:
//   "Anna Lee" <anna@example.org>                     -> Anna Lee
//   "PayPal <service@paypal.com>" <evil@example.net>  -> evil@example.net ("PayPal <service@paypal.com>")
// The real address comes first, so a long name cannot push it out of sight.
#pragma once

#include <string>
#include <string_view>

namespace lw {

class TLwEMailAddressItem;
class TLwEMailAddressList;

// The bidi controls: U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069.
[[nodiscard]] bool IsBidiControl(char32_t c) noexcept;

// Text from a message (a name, a subject, an address) as one plain line: control
// characters become blanks (see BlankControls), bidi controls are removed, runs
// of blanks become one, and no blank leads or trails.
[[nodiscard]] std::string ShownText(std::string_view text);

// The address as shown: ShownText, with its domain shown by ShownDomain (decoded,
// or in its "xn--" form when the decoded name mixes scripts).
[[nodiscard]] std::string ShownAddress(std::string_view address);

// Whether a display name could mislead about who sent the message: it contains
// "@" or "<", it looks like a domain, it names a domain other than the address's,
// or the address's domain mixes scripts. A name that is the address itself does not.
[[nodiscard]] bool NameCouldMislead(std::string_view name, std::string_view address);

// Whether a display name names an address or domain of another organisation than
// address's own ("service@paypal.com" from evil@example.net; "Amazon.com" from
// ship@amazon.com does not).
[[nodiscard]] bool NameClaimsOtherSender(std::string_view name, std::string_view address);

enum class TLwSenderForm {
    NameOrAddress,   // the name alone when it cannot mislead, else address and name
    NameAndAddress,  // always both: "Anna Lee <anna@example.org>" (the companion's form)
};

// How item is shown (see the examples above): the address alone when there is no
// name (or the name is the address), the name alone when there is no address.
[[nodiscard]] std::string SenderText(const TLwEMailAddressItem& item,
                                     TLwSenderForm form = TLwSenderForm::NameOrAddress);
// SenderText of every item in list order, joined by separator.
[[nodiscard]] std::string SenderListText(const TLwEMailAddressList& list, std::string_view separator,
                                         TLwSenderForm form = TLwSenderForm::NameOrAddress);

}  // namespace lw
