// Domain names as a reader should see them: internationalised labels decoded
// unless the decoded name mixes scripts (a look-alike such as "pаypal.com" with
// a Cyrillic "а"), and the registrable part of a name ("mail.example.co.uk" ->
// "example.co.uk") for telling one organisation's domains from another's.
// Everything is local: the public suffix list comes from the system's file.
#pragma once

#include <string>
#include <string_view>

namespace lw {

struct TLwShownDomain {
    std::string Text;           // the domain to show
    bool MixedScripts = false;  // its letters come from scripts that do not belong together
    std::string Scripts;        // those scripts by name ("Latin, Cyrillic") when MixedScripts
};

// How domain is shown. An ASCII name with "xn--" labels is shown decoded, a
// UTF-8 name as it stands; but when the decoded name mixes scripts it is shown
// in its "xn--" form and MixedScripts is set. Digits, "-" and "." belong to
// every script; Latin with Han and Hiragana/Katakana, Bopomofo or Hangul (as
// Japanese, Chinese and Korean names are written) counts as one. A name that
// is not a valid international name is shown as it stands.
[[nodiscard]] TLwShownDomain ShownDomain(std::string_view domain);

// The registrable domain of a host name (lower case; "a.b.example.org" ->
// "example.org"), by the public suffix list; the name itself (lower case) when
// it has no registrable part (a bare public suffix, a single label).
[[nodiscard]] std::string RegistrableDomain(std::string_view domain);

// Whether label is a top-level domain of the public suffix list ("com", "uk", "museum").
[[nodiscard]] bool IsKnownTopLevelDomain(std::string_view label);

}  // namespace lw
