#include "verdict/LwDomainName.h"

#include <idn2.h>
#include <libpsl.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <unordered_map>

#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

using TScripts = std::set<UScriptCode>;

[[nodiscard]] bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether a label of domain begins with the ACE prefix "xn--" (any letter case).
[[nodiscard]] bool HasAceLabel(std::string_view domain)
{
    for (std::size_t start = 0; start <= domain.size();) {
        if (StartsText("xn--", domain.substr(start))) return true;
        const std::size_t dot = domain.find('.', start);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return false;
}

// The scripts of the letters of a UTF-8 text; characters shared by all scripts
// (digits, "-", combining marks) count for none.
[[nodiscard]] TScripts ScriptsOf(std::string_view text)
{
    TScripts scripts;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) continue;
        UErrorCode error = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(c, &error);
        if (U_FAILURE(error) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED) continue;
        scripts.insert(script);
    }
    return scripts;
}

// Scripts that are written together: a name may use any of one group.
[[nodiscard]] bool MixesScripts(const TScripts& scripts)
{
    if (scripts.size() <= 1) return false;
    static const std::array<TScripts, 3> kTogether = {
        TScripts{USCRIPT_LATIN, USCRIPT_HAN, USCRIPT_HIRAGANA, USCRIPT_KATAKANA},
        TScripts{USCRIPT_LATIN, USCRIPT_HAN, USCRIPT_BOPOMOFO},
        TScripts{USCRIPT_LATIN, USCRIPT_HAN, USCRIPT_HANGUL},
    };
    return std::none_of(kTogether.begin(), kTogether.end(), [&](const TScripts& group) {
        return std::includes(group.begin(), group.end(), scripts.begin(), scripts.end());
    });
}

[[nodiscard]] std::string ScriptNames(const TScripts& scripts)
{
    std::string names;
    for (UScriptCode script : scripts) {
        if (!names.empty()) names += ", ";
        names += uscript_getName(script);
    }
    return names;
}

struct TIdnFree {
    void operator()(void* p) const noexcept { idn2_free(p); }
};

// The ASCII form of a UTF-8 domain after the full checks of international names
// (allowed characters, bidi and context rules), or empty when it fails them.
[[nodiscard]] std::string AceForm(const std::string& unicode)
{
    std::uint8_t* out = nullptr;
    if (idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(unicode.c_str()), &out, IDN2_NONTRANSITIONAL) != IDN2_OK)
        return {};
    std::unique_ptr<std::uint8_t, TIdnFree> owned(out);
    return reinterpret_cast<const char*>(out);
}

// The Unicode form of an ASCII domain with "xn--" labels; empty when a label does
// not decode, or when what it decodes to is no valid international name (so it
// would not encode back to the same labels).
[[nodiscard]] std::string UnicodeForm(const std::string& ace)
{
    char* out = nullptr;
    if (idn2_to_unicode_8z8z(ace.c_str(), &out, 0) != IDN2_OK) return {};
    std::unique_ptr<char, TIdnFree> owned(out);
    std::string unicode(out);
    return AceForm(unicode) == ace ? unicode : std::string();
}

[[nodiscard]] const psl_ctx_t* PublicSuffixes()
{
    // The system's list (it is kept up to date by its package), else the library's own.
    static const psl_ctx_t* const context = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest != nullptr ? latest : psl_builtin();
    }();
    return context;
}

// Answers of the public suffix list by name: a mailbox names the same few domains
// over and over, and a lookup costs far more than a hash. Per thread, and emptied
// when it grows past kMaxRemembered names, so a hostile mailbox cannot make it grow.
class TRemembered {
public:
    template <typename F>
    const std::string& Get(const std::string& key, F&& compute)
    {
        constexpr std::size_t kMaxRemembered = 4096;
        if (const auto found = FAnswers.find(key); found != FAnswers.end()) return found->second;
        if (FAnswers.size() >= kMaxRemembered) FAnswers.clear();
        return FAnswers.emplace(key, compute()).first->second;
    }

private:
    std::unordered_map<std::string, std::string> FAnswers;
};

}  // namespace

TLwShownDomain ShownDomain(std::string_view domain)
{
    TLwShownDomain shown{std::string(domain), false, {}};
    const bool ascii = IsAscii(domain);
    std::string unicode;
    if (ascii) {
        if (!HasAceLabel(domain)) return shown;
        unicode = UnicodeForm(LowerCase(domain));
        if (unicode.empty()) return shown;
    } else {
        unicode = shown.Text;
    }
    const TScripts scripts = ScriptsOf(unicode);
    if (!MixesScripts(scripts)) {
        shown.Text = unicode;
        return shown;
    }
    shown.MixedScripts = true;
    shown.Scripts = ScriptNames(scripts);
    if (!ascii) {
        if (std::string ace = AceForm(unicode); !ace.empty()) shown.Text = std::move(ace);
    }
    return shown;
}

std::string RegistrableDomain(std::string_view domain)
{
    std::string lower = LowerCase(domain);
    while (!lower.empty() && lower.back() == '.') lower.pop_back();
    thread_local TRemembered remembered;
    return remembered.Get(lower, [&lower]() -> std::string {
        const psl_ctx_t* suffixes = PublicSuffixes();
        if (suffixes == nullptr) {
            // No list at all: the last two labels.
            const std::size_t last = lower.rfind('.');
            const std::size_t before =
                last == std::string::npos || last == 0 ? std::string::npos : lower.rfind('.', last - 1);
            return before == std::string::npos ? lower : lower.substr(before + 1);
        }
        const char* registrable = psl_registrable_domain(suffixes, lower.c_str());
        return registrable != nullptr ? std::string(registrable) : lower;
    });
}

bool IsKnownTopLevelDomain(std::string_view label)
{
    if (label.empty() || label.find('.') != std::string_view::npos) return false;
    thread_local TRemembered remembered;
    return remembered.Get(LowerCase(label), [label]() -> std::string {
        const psl_ctx_t* suffixes = PublicSuffixes();
        const std::string lower = LowerCase(label);
        const bool known = suffixes == nullptr ? lower.size() >= 2
                                               : psl_is_public_suffix2(suffixes, lower.c_str(),
                                                                       PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
        return known ? "1" : "";
    }) == "1";
}

}  // namespace lw
