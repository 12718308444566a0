/*
 * Keeps strings in a vector and converts them to and from line text and comma text. One comparison
 * routine decides equality and order for adding, searching and sorting, so the case setting
 * affects all three. Both parsers empty the list and then pass each item through Add, which means
 * a sorted list orders its input and applies its duplicate rule while loading. Add relies on
 * binary search when the list is sorted, so the items must already be in comparison order; turning
 * sorting on establishes that order.
 */
#include "rtl/LwStringList.h"

#include <algorithm>
#include <stdexcept>

#include "rtl/LwSysUtils.h"

namespace lw {

void TStringList::CheckIndex(int index, bool allowEnd) const
{
    // Insert allows the index equal to Count(), which appends. For an empty list without allowEnd
    // the limit is -1, so every index is refused.
    const int limit = allowEnd ? Count() : Count() - 1;
    if (index < 0 || index > limit) throw std::out_of_range(Format("List index out of bounds (%d)", index));
}

const std::string& TStringList::Get(int index) const
{
    CheckIndex(index, false);
    return FItems[static_cast<std::size_t>(index)];
}

void TStringList::Put(int index, std::string value)
{
    CheckIndex(index, false);
    FItems[static_cast<std::size_t>(index)] = std::move(value);
}

// Both branches compare bytes as unsigned values, so UTF-8 bytes of 128 and up sort after ASCII in
// either case mode.
int TStringList::CompareItems(std::string_view a, std::string_view b) const noexcept
{
    if (FCaseSensitive) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    return CompareText(a, b);
}

// The duplicate rule is looked at only in a sorted list; an unsorted one appends whatever it is
// given. Insert and Put place items without consulting the order or the duplicate rule.
int TStringList::Add(std::string value)
{
    if (FSorted) {
        const auto less = [this](const std::string& a, const std::string& b) { return CompareItems(a, b) < 0; };
        if (FDuplicates != TDuplicates::dupAccept) {
            // lower_bound gives the first item not less than value, so if an equal item exists, it
            // is this one.
            const auto found = std::lower_bound(FItems.begin(), FItems.end(), value, less);
            if (found != FItems.end() && CompareItems(*found, value) == 0) {
                if (FDuplicates == TDuplicates::dupError)
                    throw std::invalid_argument("String list does not allow duplicates");
                return static_cast<int>(found - FItems.begin());
            }
        }
        // upper_bound puts the new item after its equals, which keeps them in order of arrival.
        // Ignoring case, adding "b" to a, B, c gives a, B, b, c.
        auto pos = std::upper_bound(FItems.begin(), FItems.end(), value, less);
        return static_cast<int>(FItems.insert(pos, std::move(value)) - FItems.begin());
    }
    FItems.push_back(std::move(value));
    return Count() - 1;
}

void TStringList::Insert(int index, std::string value)
{
    CheckIndex(index, true);
    FItems.insert(FItems.begin() + index, std::move(value));
}

void TStringList::Delete(int index)
{
    CheckIndex(index, false);
    FItems.erase(FItems.begin() + index);
}

void TStringList::AddStrings(const TStringList& other)
{
    AddStrings(other.FItems);
}

void TStringList::AddStrings(const std::vector<std::string>& lines)
{
    // Items go in one by one, so if dupError refuses one, those before it stay in the list.
    for (const auto& line : lines) Add(line);
}

// Scans from the front even in a sorted list, so the result doesn't depend on the items being in
// order.
int TStringList::IndexOf(std::string_view value) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (CompareItems(FItems[i], value) == 0) return static_cast<int>(i);
    return -1;
}

std::string TStringList::Text() const
{
    std::size_t total = 0;
    // The 2 is for the CR LF after each item, so the text is built in one allocation.
    for (const auto& s : FItems) total += s.size() + 2;
    std::string out;
    out.reserve(total);
    for (const auto& s : FItems) {
        out += s;
        out += "\r\n";
    }
    return out;
}

void TStringList::SetText(std::string_view text)
{
    // The old items go first, so text must not point into this list's own strings.
    FItems.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t p = start;
        while (p < text.size() && text[p] != '\r' && text[p] != '\n') ++p;
        Add(std::string(text.substr(start, p - start)));
        // CR and LF are skipped in turn, so CR LF counts as one break while two LFs enclose an
        // empty item. A break at the end of the text adds nothing: "a\r\nb\r\n" gives two items.
        if (p < text.size() && text[p] == '\r') ++p;
        if (p < text.size() && text[p] == '\n') ++p;
        start = p;
    }
}

namespace {
bool NeedsQuotes(std::string_view s)
{
    // The cast keeps bytes of 128 and up from looking negative and being quoted as control
    // characters. An empty string needs no quotes: a, empty, b is written as a,,b.
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= 32 || c == ',' || c == '"'; });
}
}  // namespace

std::string TStringList::CommaText() const
{
    // Without this case a single empty item would be written as empty text, which reads back as no
    // items.
    if (FItems.size() == 1 && FItems[0].empty()) return "\"\"";
    std::string out;
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (i > 0) out += ',';
        const std::string& s = FItems[i];
        if (!NeedsQuotes(s)) {
            out += s;
            continue;
        }
        out += '"';
        for (char c : s) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

void TStringList::SetCommaText(std::string_view text)
{
    FItems.clear();
    text = text.substr(0, text.find('\0'));  // the text ends at a NUL
    std::size_t p = 0;
    auto skipBlanks = [&] {
        while (p < text.size() && static_cast<unsigned char>(text[p]) <= 32) ++p;
    };
    skipBlanks();
    // Blanks have been skipped whenever a pass starts, so each pass consumes an item or a comma.
    // In "a,,b" the second pass stops at once on the comma and adds the empty item.
    while (p < text.size()) {
        std::string item;
        if (text[p] == '"') {
            ++p;
            while (p < text.size()) {
                if (text[p] == '"') {
                    // A doubled quote stands for one quote and a single one closes the item, so
                    // "a""b" in quotes reads as a"b. If no closing quote comes, the item runs to
                    // the end of the text.
                    if (p + 1 < text.size() && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            while (p < text.size() && text[p] != ',' && static_cast<unsigned char>(text[p]) > 32) item += text[p++];
        }
        Add(std::move(item));
        skipBlanks();
        if (p < text.size() && text[p] == ',') {
            if (p + 1 == text.size()) Add(std::string());  // a comma that ends the text adds an empty item
            ++p;
            skipBlanks();
        }
    }
}

void TStringList::Sort()
{
    // Stable, so items that compare equal, such as "A" and "a" when case is ignored, keep their
    // relative order.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [this](const std::string& a, const std::string& b) { return CompareItems(a, b) < 0; });
}

void TStringList::SetSorted(bool value)
{
    FSorted = value;
    // Turning sorting on reorders the present items but doesn't remove duplicates among them;
    // turning it off leaves the order as it is.
    if (FSorted) Sort();
}

}  // namespace lw
