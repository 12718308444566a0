/*
 * Looks up, reads and replaces header fields stored as physical lines in a string list. Lookups go
 * through NameOf, which cuts a line at its colon, and reading then joins the continuation lines
 * below. Writing builds one long line, lets FoldField cut it into physical lines and puts these
 * where the old field stood.
 */
#include "message/LwHeaderList.h"

#include "message/LwMessageUtils.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

constexpr std::string_view kFoldBreak = "\r\n ";
constexpr std::string_view kFoldBreakChars = "\t ,";

}  // namespace

bool IsContinuationLine(std::string_view line) noexcept
{
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// The result points into line and is good only as long as that text is.
std::string_view TLwHeaderList::NameOf(std::string_view line) const noexcept
{
    // The separator without its trailing blanks: the colon.
    std::string_view colon = FFieldSeparator;
    while (!colon.empty() && static_cast<unsigned char>(colon.back()) <= 32) colon.remove_suffix(1);
    // A separator made only of blanks leaves nothing to search for, so every line then counts as
    // nameless.
    if (colon.empty()) return {};
    const std::size_t p = line.find(colon);
    return p == std::string_view::npos ? std::string_view{} : line.substr(0, p);
}

std::string TLwHeaderList::FieldNameAt(int i) const
{
    const std::string_view name = NameOf(Get(i));
    return FCaseSensitiveNames ? std::string(name) : UpperCase(name);
}

int TLwHeaderList::FindField(std::string_view name) const
{
    // A continuation line's name keeps its leading blank, so " To: x" is not found as "To".
    for (int i = 0; i < Count(); ++i)
        if (SameText(NameOf(Get(i)), name)) return i;
    return -1;
}

std::string TLwHeaderList::FieldValueAt(int i) const
{
    if (i < 0 || i >= Count()) return {};
    const std::string& line = Get(i);
    // Steps over the name and its colon: for "Subject: Hi" start is 8, and Trim removes the blank.
    const std::size_t start = NameOf(line).size() + 1;
    std::string value = start < line.size() ? Trim(std::string_view(line).substr(start)) : std::string();
    if (FUnfoldOnRead) {
        // Each continuation line joins the value trimmed, with one blank between.
        for (int j = i + 1; j < Count() && IsContinuationLine(Get(j)); ++j) {
            const std::string part = Trim(Get(j));
            if (part.empty()) continue;
            if (!value.empty()) value += ' ';
            value += part;
        }
    }
    return value;
}

std::string TLwHeaderList::GetField(std::string_view name) const
{
    return FieldValueAt(FindField(name));
}

void TLwHeaderList::SetField(std::string_view name, std::string_view value)
{
    int i = FindField(name);
    if (value.empty()) {
        if (i < 0) return;
        // Continuation lines go first, while i still points at their field.
        if (FFoldOnWrite) RemoveContinuations(i);
        Delete(i);
        return;
    }
    if (i < 0) i = Add(std::string());
    std::string line = std::string(name) + FFieldSeparator + std::string(value);
    if (!FFoldOnWrite) {
        Put(i, std::move(line));
        return;
    }
    RemoveContinuations(i);
    std::vector<std::string> folded = FoldField(line);
    // The last piece takes line i and the others are inserted before it: with A, B, C the list
    // holds C, then A C, then A B C. FoldField returns at least one line, so back() is valid.
    Put(i, std::move(folded.back()));
    for (std::size_t k = 0; k + 1 < folded.size(); ++k) Insert(i + static_cast<int>(k), std::move(folded[k]));
}

// Deletes at i + 1 each time, since the next line moves up into that place.
void TLwHeaderList::RemoveContinuations(int i)
{
    while (i + 1 < Count() && IsContinuationLine(Get(i + 1))) Delete(i + 1);
}

std::vector<std::string> TLwHeaderList::FoldField(std::string_view text) const
{
    const std::string folded = FoldText(text, kFoldBreak, kFoldBreakChars, FFoldWidth);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= folded.size()) {
        std::size_t end = folded.find("\r\n", start);
        if (end == std::string::npos) end = folded.size();
        std::string piece = TrimRight(std::string_view(folded).substr(start, end - start));
        if (!piece.empty()) {
            // A line break inside the value must not start a new field.
            if (!lines.empty() && !IsContinuationLine(piece)) piece.insert(piece.begin(), ' ');
            lines.push_back(std::move(piece));
        }
        start = end + 2;
    }
    // Blank text still yields one line, which SetField relies on.
    if (lines.empty()) lines.emplace_back(TrimRight(text));
    return lines;
}

}  // namespace lw
