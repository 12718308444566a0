#include "message/LwEMailAddress.h"

#include <stdexcept>

#include "message/LwMessageUtils.h"
#include "net/LwException.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

// Characters that may stand unquoted in a local part, and in a display name.
constexpr std::string_view kAtomChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'*+-/=?_`{}|~";
constexpr std::string_view kNameChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'*+-/=?_`{}|~ ";
constexpr std::string_view kBlanks = " \t";

bool NeedsBackslash(char c)
{
    return c == '\\' || c == '"';
}

// Appends text[0 .. k] to out, the character at k escaped when it needs it.
void AppendQuotedUpTo(std::string& out, std::string_view text, std::size_t k)
{
    out.append(text.substr(0, k));
    if (NeedsBackslash(text[k])) out += '\\';
    out += text[k];
}

// The item parser: consumes the remaining text from the left, one significant
// character at a time.
class TAddressParser {
public:
    TAddressParser(std::string_view text, std::string& address, std::string& name)
        : FRest(text), FAddress(address), FName(name)
    {
    }

    void Run()
    {
        for (;;) {
            const std::size_t p = FirstPosOfAny(SearchSet(), FRest);
            if (p == std::string_view::npos) break;
            const std::string_view before = FRest.substr(0, p);
            switch (FRest[p]) {
                case ' ':
                case '\t':
                    OnBlank(p, before);
                    break;
                case '"':
                    OnQuote(p, before);
                    break;
                case '(':
                    OnOpenComment(p, before);
                    break;
                case ')':
                    OnCloseComment(p);
                    break;
                case '.':
                    OnDot(p, before);
                    break;
                case '<':
                    OnOpenAngle(p, before);
                    break;
                case '>':
                    OnCloseAngle(p, before);
                    break;
                case '@':
                    OnAt(p);
                    break;
                case '\\':
                    OnBackslash(p, before);
                    break;
                default:
                    DropThrough(p);
                    break;
            }
        }
        if (FInAddress && !FSawAngle) FAddress += StripEnds(kBlanks, Trim(FRest));
    }

private:
    [[nodiscard]] std::string_view SearchSet() const
    {
        if (FDepth > 0) return "()\\";
        if (FInQuote) return "\"\\";
        if (FSawAt && FSawAngle) return ".>(";
        if (FSawAt) return ".( ";
        if (FInAddress) return "\"(@>";
        return "(\"< @\t";
    }

    void DropThrough(std::size_t p) { FRest.remove_prefix(p + 1); }
    [[nodiscard]] std::string_view Through(std::size_t p) const { return FRest.substr(0, p + 1); }

    void OnBlank(std::size_t p, std::string_view before)
    {
        if (p == 0) {
            FRest.remove_prefix(1);
            return;
        }
        if (FSawAt)
            FAddress += Trim(before);
        else
            FName += Through(p);
        DropThrough(p);
    }

    void OnQuote(std::size_t p, std::string_view before)
    {
        std::string& target = FSawAngle ? FAddress : FName;
        if (FInQuote) {
            // After an escaped character the blank before the next word is part
            // of the name as written ("Anna \"Q\" Lee").
            target += target.size() > FQuoteTextStart ? TrimRight(before) : Trim(before);
            FInQuote = false;
        } else {
            // A quote glued to a word ("abc"def""): the word joins the quoted text.
            target += before;
            FInQuote = true;
            FQuoteTextStart = target.size();
        }
        DropThrough(p);
    }

    void OnOpenComment(std::size_t p, std::string_view before)
    {
        ++FDepth;
        if (p == 0) {
            FRest.remove_prefix(1);
            return;
        }
        if (FInAddress)
            FAddress += Trim(before);
        else if (FDepth == 1)
            FName += before;
        DropThrough(p);
    }

    void OnCloseComment(std::size_t p)
    {
        --FDepth;
        DropThrough(p);
    }

    void OnDot(std::size_t p, std::string_view before)
    {
        if (FSawAngle) {
            FAddress += StripEnds(kBlanks, Trim(before));
            FAddress += '.';
            FRest.remove_prefix(p + 1);
            while (!FRest.empty() && static_cast<unsigned char>(FRest[0]) <= 32) FRest.remove_prefix(1);
        } else {
            FAddress += Through(p);
            DropThrough(p);
        }
    }

    void OnOpenAngle(std::size_t p, std::string_view before)
    {
        if (p > 0) FName += before;
        FName = StripEnds(kBlanks, Trim(FName));
        FSawAngle = true;
        FInAddress = true;
        DropThrough(p);
    }

    void OnCloseAngle(std::size_t p, std::string_view before)
    {
        FInAddress = false;
        FSawAt = false;
        FAddress += StripEnds(kBlanks, Trim(before));
        DropThrough(p);
    }

    void OnAt(std::size_t p)
    {
        FSawAt = true;
        if (!FInAddress && FSawAngle) throw ELwEmailParseError("@ Outside address");
        FInAddress = true;
        FAddress += Through(p);
        DropThrough(p);
    }

    void OnBackslash(std::size_t p, std::string_view before)
    {
        if (FInQuote && p + 1 < FRest.size()) {
            std::string& target = FInAddress ? FAddress : FName;
            target += before;
            target += FRest[p + 1];
        } else if (FInQuote) {
            (FInAddress ? FAddress : FName) += before;
        }
        FRest.remove_prefix(p + 2 <= FRest.size() ? p + 2 : FRest.size());
    }

    std::string_view FRest;
    std::string& FAddress;
    std::string& FName;
    bool FInAddress = false;
    bool FSawAngle = false;
    bool FInQuote = false;
    bool FSawAt = false;
    int FDepth = 0;
    std::size_t FQuoteTextStart = 0;  // length of the name or address when the open quote began
};

// True when the item reads as nothing or "<>" in a header. An address with an
// at sign always reads as something, so only the others are formatted.
bool ReadsEmpty(const TLwEMailAddressItem& item)
{
    if (item.Address().find('@') != std::string::npos) return false;
    const std::string t = Trim(item.Text());
    return t.empty() || t == "<>";
}

}  // namespace

std::string TLwEMailAddressItem::AddressText() const
{
    if (FAddress.empty()) return FName.empty() ? std::string() : std::string("<>");
    const std::size_t at = FAddress.rfind('@');
    std::string_view local;
    std::string_view domain;
    if (at != std::string::npos) {
        local = std::string_view(FAddress).substr(0, at);
        domain = std::string_view(FAddress).substr(at);
    }
    std::size_t k = FirstPosNotIn(kAtomChars, local);
    if (k != std::string_view::npos && local[k] != '.') {
        // Only the first character outside the atom set decides whether to quote.
        std::string quoted = "\"";
        while (k != std::string_view::npos) {
            AppendQuotedUpTo(quoted, local, k);
            local.remove_prefix(k + 1);
            k = FirstPosNotIn(kAtomChars, local);
        }
        return "<" + quoted + std::string(local) + "\"" + std::string(domain) + ">";
    }
    const std::string bare = std::string(local) + std::string(domain);
    return FName.empty() ? bare : "<" + bare + ">";
}

std::string TLwEMailAddressItem::Text() const
{
    if (FName.empty() || FName == UpperCase(FAddress)) return AddressText();
    std::string_view rest = FName;
    std::size_t k = FirstPosNotIn(kNameChars, rest);
    if (k == std::string_view::npos) return FName + " " + AddressText();
    std::string quoted = "\"";
    while (k != std::string_view::npos) {
        AppendQuotedUpTo(quoted, rest, k);
        rest.remove_prefix(k + 1);
        k = rest.empty() ? std::string_view::npos : FirstPosNotIn(kNameChars, rest);
    }
    return quoted + std::string(rest) + "\" " + AddressText();
}

void TLwEMailAddressItem::SetText(std::string_view text)
{
    FAddress.clear();
    FName.clear();
    const std::string input = Trim(text);
    if (input.empty()) return;
    if (FirstPosOfAny("(\"< @\t", input) == std::string::npos) {
        FAddress = input;
        return;
    }
    TAddressParser(input, FAddress, FName).Run();
}

void TLwEMailAddressItem::Assign(const TLwEMailAddressItem& source)
{
    FAddress = source.FAddress;
    FName = source.FName;
}

TLwEMailAddressItem& TLwEMailAddressList::Items(int index)
{
    if (index < 0 || index >= Count()) throw std::out_of_range(Format("List index out of bounds (%d)", index));
    return *FItems[static_cast<std::size_t>(index)];
}

const TLwEMailAddressItem& TLwEMailAddressList::Items(int index) const
{
    return const_cast<TLwEMailAddressList*>(this)->Items(index);
}

TLwEMailAddressItem& TLwEMailAddressList::Add()
{
    FItems.push_back(std::make_unique<TLwEMailAddressItem>());
    return *FItems.back();
}

void TLwEMailAddressList::Delete(int index)
{
    (void)Items(index);
    FItems.erase(FItems.begin() + index);
}

void TLwEMailAddressList::Assign(const TLwEMailAddressList& source)
{
    std::vector<std::unique_ptr<TLwEMailAddressItem>> copy;
    copy.reserve(source.FItems.size());
    for (const auto& item : source.FItems) copy.push_back(std::make_unique<TLwEMailAddressItem>(*item));
    FItems = std::move(copy);
}

void TLwEMailAddressList::AddParsed(std::string_view text, bool keepEmpty)
{
    auto item = std::make_unique<TLwEMailAddressItem>();
    item->SetText(text);
    if (!keepEmpty && ReadsEmpty(*item)) return;
    FItems.push_back(std::move(item));
}

void TLwEMailAddressList::ParseAddressList(std::string_view text)
{
    Clear();
    if (Trim(text).empty()) return;
    if (FirstPosOfAny(":;(\", \t", text) == std::string_view::npos) {
        AddParsed(TrimLeft(text), true);
        return;
    }
    std::string buffer;
    std::string_view rest = text;
    int depth = 0;
    bool inQuote = false;
    auto moveThrough = [&](std::size_t p) {
        buffer.append(rest.substr(0, p + 1));
        rest.remove_prefix(p + 1);
    };
    for (;;) {
        const std::string_view chars = depth > 0 ? "(\\)" : inQuote ? "\"\\" : ":;(\", \t";
        const std::size_t p = FirstPosOfAny(chars, rest);
        if (p == std::string_view::npos) break;
        switch (rest[p]) {
            case '"':
                moveThrough(p);
                inQuote = !inQuote;
                break;
            case '(':
                moveThrough(p);
                ++depth;
                break;
            case ')':
                moveThrough(p);
                --depth;
                break;
            case ',':
                buffer.append(rest.substr(0, p));
                rest.remove_prefix(p + 1);
                AddParsed(buffer, false);
                buffer.clear();
                break;
            case ':':
                // A group name is discarded.
                rest.remove_prefix(p + 1);
                buffer.clear();
                break;
            case ';':
                buffer.append(rest.substr(0, p));
                rest.remove_prefix(p + 1);
                if (!Trim(buffer).empty()) {
                    AddParsed(TrimLeft(buffer), true);
                    buffer.clear();
                }
                break;
            case '\\':
                moveThrough(p + 1 < rest.size() ? p + 1 : p);
                break;
            default:
                moveThrough(p);
                break;  // a blank
        }
    }
    if (Trim(buffer).empty() && Trim(rest).empty()) return;
    buffer.append(rest);
    AddParsed(TrimLeft(buffer), false);
}

}  // namespace lw
