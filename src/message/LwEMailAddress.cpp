/*
 * Turns the text of address headers into name and address pairs and formats them back. SetText
 * hands all but the plainest text to a one-pass state machine that writes straight into the item's
 * two strings and may throw. Lenient reading first swaps encoded words for opaque tokens, tries
 * that same strict parse, and falls back to the first bracketed address when the result does not
 * hold up. Both list parsers cut a header value into entries with SplitEntries, whose callback
 * parses an entry and appends it only when that is done, so list order is header order.
 */
#include "message/LwEMailAddress.h"

#include <functional>
#include <stdexcept>

#include "message/LwMessageUtils.h"
#include "rtl/LwException.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

// Characters that may stand unquoted in a local part, and in a display name.
constexpr std::string_view kAtomChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'*+-/=?_`{}|~";
// The atom set plus a blank: "Anna Lee" goes out unquoted, while a dot or a comma in a name forces
// quotes.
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
    // k must be a position inside text. For a"b and k = 1 this appends a\" and leaves the b for
    // the caller's next round.
    out.append(text.substr(0, k));
    if (NeedsBackslash(text[k])) out += '\\';
    out += text[k];
}

// The item parser: consumes the remaining text from the left, one significant
// character at a time.
class TAddressParser {
public:
    // Borrows all three arguments: text must outlive Run, and the two strings are appended to in
    // place, so they should start empty and hold partial results when Run throws.
    TAddressParser(std::string_view text, std::string& address, std::string& name)
        : FRest(text), FAddress(address), FName(name)
    {
    }

    // Each round finds the next character that matters in the current state and gives its handler
    // the position and the text before it. A handler consumes at least that character, so the loop
    // ends. For Name <a@b> the blank stores "Name ", "<" trims it and opens the address, "@" adds
    // "a@" and ">" adds "b".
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
        // A bare address has no closing character: for a@b the "@" handler has stored "a@", and
        // the "b" left over is added here.
        if (FInAddress && !FSawAngle) FAddress += StripEnds(kBlanks, Trim(FRest));
    }

private:
    // The order of the tests ranks the states: an open comment hides everything but parentheses
    // and backslashes, and an open quote everything but its end and backslashes. A ")" is looked
    // for only while a comment is open, which keeps FDepth from going below zero.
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
        // Leading and repeated blanks are dropped, so two blanks between "Anna" and "Lee" leave
        // one in the name.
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
        // Quoted text after "<" is a local part and belongs to the address; before it, it belongs
        // to the name.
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
            // When the target is longer than this at the closing quote, OnBackslash has already
            // stored part of the quoted text, and the blank that follows must survive.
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
        // Text glued to the comment is kept: for a@b(home) the "b" is stored here before the
        // comment is skipped.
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
        // Stays set after the closing ">", unlike FInAddress; the pair tells text after the
        // brackets from text before them.
        FSawAngle = true;
        FInAddress = true;
        DropThrough(p);
    }

    void OnCloseAngle(std::size_t p, std::string_view before)
    {
        // With both flags cleared, SearchSet goes back to its starting set, so an "@" after the
        // brackets is found and reaches the throw in OnAt.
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
        // Only comments and quotes search for a backslash. In a quote the next character is stored
        // without it; in a comment both are skipped, so "\)" does not close the comment.
        if (FInQuote && p + 1 < FRest.size()) {
            std::string& target = FInAddress ? FAddress : FName;
            target += before;
            target += FRest[p + 1];
        } else if (FInQuote) {
            (FInAddress ? FAddress : FName) += before;
        }
        // A backslash at the very end has no partner, so the skip is cut to what is left.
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

// Encoded words stand as one opaque token while a field is parsed: their text
// may hold "<", "@" or "(" that must not count as the field's own.
class TEncodedWordMask {
public:
    // Each word is replaced by its index between two marks, so =?utf-8?Q?a=40b?= <c@d> becomes
    // mark, 0, mark, <c@d>, and the parser sees one plain word. The words are kept in this object,
    // so the one that masked a text must also restore it.
    [[nodiscard]] std::string Mask(std::string_view text)
    {
        // Most fields hold no encoded word at all.
        if (text.find("=?") == std::string_view::npos) return std::string(text);
        std::string out;
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t length = EncodedWordLength(text.substr(i));
            if (length == 0) {
                out += text[i++];
                continue;
            }
            out += kMark + std::to_string(FWords.size()) + kMark;
            FWords.emplace_back(text.substr(i, length));
            i += length;
        }
        return out;
    }

    [[nodiscard]] std::string Restore(std::string_view text) const
    {
        if (FWords.empty()) return std::string(text);
        std::string out;
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t end = text[i] == kMark ? text.find(kMark, i + 1) : std::string_view::npos;
            std::int32_t index = -1;
            if (end != std::string_view::npos && TryStrToInt(text.substr(i + 1, end - i - 1), index) && index >= 0 &&
                static_cast<std::size_t>(index) < FWords.size()) {
                out += FWords[static_cast<std::size_t>(index)];
                i = end + 1;
            } else {
                // A mark that opens no valid token is copied like any other character; moving on
                // by one lets the next mark still open a token.
                out += text[i++];
            }
        }
        return out;
    }

private:
    static constexpr char kMark = '\x7f';  // survives the parser's trimming

    // The length of the encoded word "=?charset?B|Q?text?=" that text begins
    // with (no blanks inside), 0 when it begins with none.
    static std::size_t EncodedWordLength(std::string_view text)
    {
        if (text.size() < 8 || text[0] != '=' || text[1] != '?') return 0;
        const std::size_t q1 = text.find('?', 2);
        if (q1 == std::string_view::npos || q1 + 2 >= text.size() || text[q1 + 2] != '?' ||
            std::string_view("BbQq").find(text[q1 + 1]) == std::string_view::npos) {
            return 0;
        }
        // The search starts after the "?" that follows the encoding letter. In "=?utf-8?Q?=41?="
        // that "?" and the "=" of "=41" would otherwise pass for the end; starting at 10 finds the
        // real one at 13, so the length is 15.
        const std::size_t end = text.find("?=", q1 + 3);
        if (end == std::string_view::npos) return 0;
        const std::size_t length = end + 2;
        // A blank or line break inside disqualifies the word; Mask then copies the "=" and tries
        // again at the next character.
        return text.substr(0, length).find_first_of(" \t\r\n") == std::string_view::npos ? length : 0;
    }

    std::vector<std::string> FWords;
};

// An address the item parser gave cleanly: no brackets, blanks or controls, one "@" at most.
bool IsCleanAddress(std::string_view address)
{
    if (address.find_first_of("<>") != std::string_view::npos) return false;
    // The cast keeps bytes above 127 from comparing as negative and being taken for controls.
    for (const char c : address)
        if (static_cast<unsigned char>(c) <= ' ') return false;
    // Without an "@" both searches return npos, so a plain word and an empty address pass as well.
    return address.find('@') == address.rfind('@');
}

// An address with a local part and a domain around its one "@".
bool IsWholeAddress(std::string_view address)
{
    const std::size_t at = address.find('@');
    return at != std::string_view::npos && at > 0 && at + 1 < address.size() && IsCleanAddress(address);
}

// The first "<...>" outside quotes and comments: its position and its end
// (the ">"), or false when there is none.
bool FindAngleAddress(std::string_view text, std::size_t& open, std::size_t& close)
{
    // For "<x>" <a@b> the quoted bracket is passed over and the result is open 6, close 10. Quotes
    // inside a comment are ignored, as is a ")" that closes nothing.
    int depth = 0;
    bool inQuote = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
        } else if (inQuote) {
            inQuote = c != '"';
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if (depth == 0 && c == '"') {
            inQuote = true;
        } else if (depth == 0 && c == '<') {
            close = text.find('>', i);
            if (close == std::string_view::npos) return false;
            open = i;
            return true;
        }
    }
    return false;
}

// Reads one entry of masked text into item (the mask restored in its fields);
// rest receives the text after a malformed entry's angle address. False when
// the entry was malformed.
bool ReadMaskedItem(std::string_view text, const TEncodedWordMask& mask, TLwEMailAddressItem& item, std::string& rest)
{
    rest.clear();
    const auto set = [&](std::string_view address, std::string_view name) {
        item.SetAddress(mask.Restore(address));
        item.SetName(mask.Restore(name));
    };
    std::size_t open = 0;
    std::size_t close = 0;
    const bool hasAngle = FindAngleAddress(text, open, close);
    std::string angle = hasAngle ? Trim(text.substr(open + 1, close - open - 1)) : std::string();
    // Without the prefix, angle no longer equals the parsed address, so <mailto:a@b> counts as
    // malformed and the lenient part below supplies a@b.
    if (StartsText("mailto:", angle)) angle = Trim(std::string_view(angle).substr(7));
    TLwEMailAddressItem parsed;
    // The strict result stands only if its address is clean and, where there are brackets, equals
    // their content. A throw may leave parsed half filled, which does no harm because SetText
    // clears both fields first.
    try {
        parsed.SetText(text);
        if (IsCleanAddress(parsed.Address()) && (!hasAngle || parsed.Address() == angle)) {
            set(parsed.Address(), parsed.Name());
            return true;
        }
    } catch (const ELwEmailParseError&) {
        // read leniently below
    }
    // For Bob <a@b> c@d the strict parse throws. The address becomes a@b, "Bob" is parsed alone to
    // give the name, and " c@d" goes to rest still masked, so the caller can read it with the same
    // mask.
    if (hasAngle && angle.find('@') != std::string::npos) {
        // The text before the brackets is the name, unless it is only an address.
        std::string name;
        try {
            parsed.SetText(text.substr(0, open));
            name = parsed.Name();
            // Words alone read as an address without "@": they are the name.
            if (name.empty() && parsed.Address().find('@') == std::string::npos) name = parsed.Address();
        } catch (const ELwEmailParseError&) {
            name = Trim(text.substr(0, open));
        }
        set(angle, name);
        rest = std::string(text.substr(close + 1));
        return false;
    }
    set("", Trim(text));
    // Text such as a@b@c ends here: its two at signs fail the clean test and there are no
    // brackets, so all of it becomes the name.
    return false;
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
    // A dot is outside the atom set but needs no quotes, so first.last stays bare.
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
    // A name that is only the address in upper case is left out. The brackets remain, because
    // AddressText still sees a name: a@b with the name A@B gives <a@b>.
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
    // The fields are cleared before text is copied, so text must not point into this item's own
    // address or name.
    FAddress.clear();
    FName.clear();
    const std::string input = Trim(text);
    if (input.empty()) return;
    // These are the characters the parser starts out looking for. Without them there is nothing to
    // split, and a lone word becomes the address even when it has no "@".
    if (FirstPosOfAny("(\"< @\t", input) == std::string::npos) {
        FAddress = input;
        return;
    }
    TAddressParser(input, FAddress, FName).Run();
}

bool TLwEMailAddressItem::ReadText(std::string_view text)
{
    // The mask has to live until the fields are restored. Whatever follows a malformed entry's
    // brackets is dropped here; ReadAddressList is the one that reads on.
    TEncodedWordMask mask;
    std::string rest;
    return ReadMaskedItem(mask.Mask(text), mask, *this, rest);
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
    // Shares the range check of the other overload, which changes nothing in the list, so the cast
    // is harmless.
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
    // The Items call has thrown for a bad index, for which this iterator would be undefined. Only
    // pointers move up, so references to the other items stay good.
    FItems.erase(FItems.begin() + index);
}

void TLwEMailAddressList::Assign(const TLwEMailAddressList& source)
{
    // The copy is complete before FItems is replaced: if an allocation throws, the list is
    // unchanged, and assigning a list to itself works.
    std::vector<std::unique_ptr<TLwEMailAddressItem>> copy;
    copy.reserve(source.FItems.size());
    for (const auto& item : source.FItems) copy.push_back(std::make_unique<TLwEMailAddressItem>(*item));
    FItems = std::move(copy);
}

void TLwEMailAddressList::AddParsed(std::string_view text, bool keepEmpty)
{
    auto item = std::make_unique<TLwEMailAddressItem>();
    // Parsing comes before the append, so an entry that throws never enters the list.
    item->SetText(text);
    if (!keepEmpty && ReadsEmpty(*item)) return;
    FItems.push_back(std::move(item));
}

// Gathers an entry in buffer until a comma, a semicolon or the end of the text. For team: a@x,
// b@y; the colon discards "team", the comma hands over " a@x" and the semicolon "b@y". The entry
// may point into buffer, which is reused, so add must not keep it.
template <class TAdd>
void TLwEMailAddressList::SplitEntries(std::string_view text, TAdd&& add)
{
    if (Trim(text).empty()) return;
    if (FirstPosOfAny(":;(\", \t", text) == std::string_view::npos) {
        add(TrimLeft(text), true);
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
        // Separators are plain text inside a comment or quote, so the comma in "Last, First" <a@b>
        // splits nothing. Neither of these two sets holds the other's opening character, so both
        // states are never active at once.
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
                add(buffer, false);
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
                // A group without members adds nothing; blanks left in buffer are trimmed off the
                // next entry or ignored at the end.
                if (!Trim(buffer).empty()) {
                    add(TrimLeft(buffer), true);
                    buffer.clear();
                }
                break;
            case '\\':
                // Takes the escaped character along, so an escaped quote does not flip inQuote.
                moveThrough(p + 1 < rest.size() ? p + 1 : p);
                break;
            default:
                moveThrough(p);
                break;  // a blank
        }
    }
    // A trailing comma adds no further entry. A quote or comment that is never closed runs to the
    // end, so commas in it stay within this last entry.
    if (Trim(buffer).empty() && Trim(rest).empty()) return;
    buffer.append(rest);
    add(TrimLeft(buffer), false);
}

void TLwEMailAddressList::ParseAddressList(std::string_view text)
{
    Clear();
    SplitEntries(text, [this](std::string_view entry, bool keepEmpty) { AddParsed(entry, keepEmpty); });
}

bool TLwEMailAddressList::ReadAddressList(std::string_view text)
{
    Clear();
    TEncodedWordMask mask;
    // Masking comes before splitting, so a comma or colon inside an encoded word cannot cut an
    // entry in two.
    const std::string masked = mask.Mask(text);
    bool wellFormed = true;
    // A malformed entry's text after its angle address may hold more addresses
    // ("<a@x> b@y"); only whole addresses are taken from it.
    std::function<void(std::string_view, bool, bool)> add = [&](std::string_view entry, bool keepEmpty,
                                                                bool afterMalformed) {
        auto item = std::make_unique<TLwEMailAddressItem>();
        std::string rest;
        if (!ReadMaskedItem(entry, mask, *item, rest)) wellFormed = false;
        if (afterMalformed ? IsWholeAddress(item->Address()) : (keepEmpty || !ReadsEmpty(*item)))
            FItems.push_back(std::move(item));
        // For <a@x> b@y the first pass stores a@x and leaves " b@y" in rest, which this call
        // splits and stores as a second item. The recursion ends because rest is always shorter
        // than the entry it came from.
        SplitEntries(rest, [&](std::string_view more, bool keep) { add(more, keep, true); });
    };
    SplitEntries(masked, [&](std::string_view entry, bool keep) { add(entry, keep, false); });
    return wellFormed;
}

}  // namespace lw
