/*
 * Reads and edits an INI file as a plain list of text lines, with no parsed model kept between
 * calls. Reading a value loads the lines afresh, finds the section's range, then the key's line
 * inside it, and copies the value out. WriteString and DeleteKey take the same path, change the
 * list in one spot and hand all of it to WriteLines, which replaces the file. The integer and
 * boolean methods only convert and go through the string ones. Where a section or key occurs
 * twice, the first match counts for reads and writes alike.
 */
#include "rtl/LwIniFiles.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "rtl/LwSysUtils.h"
#include "rtl/LwTempFile.h"

namespace lw {

namespace {

// Blanks around names and values: spaces and tabs only (the line break is gone already).
std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The section name of a header line ("[Name]"), or nothing for any other line.
std::optional<std::string_view> SectionOf(std::string_view line)
{
    line = TrimBlanks(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    const auto close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // Text after the "]" is ignored, so "[ Mail ] old" gives "Mail".
    return TrimBlanks(line.substr(1, close - 1));
}

bool IsComment(std::string_view line)
{
    line = TrimBlanks(line);
    return !line.empty() && line.front() == ';';
}

// Splits "Key=Value" into its trimmed parts; nothing for lines without "=" and comments.
std::optional<std::pair<std::string_view, std::string_view>> EntryOf(std::string_view line)
{
    if (IsComment(line)) return std::nullopt;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    // Only the first "=" splits, so "a=b=c" gives "a" and "b=c". Both parts are views into the
    // caller's text, which must outlive them.
    return std::pair{TrimBlanks(line.substr(0, eq)), TrimBlanks(line.substr(eq + 1))};
}

EIniFileException UnableToWrite(const std::string& fileName)
{
    return EIniFileException(Format("Unable to write to %s", fileName.c_str()));
}

std::string SectionHeader(std::string_view section)
{
    std::string header(1, '[');
    header.append(section);
    header += ']';
    return header;
}

bool HasLineBreak(std::string_view s)
{
    // The explicit length 3 is needed: without it the view would end before the NUL, and a NUL
    // would pass unnoticed.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void CheckWritable(std::string_view section, std::string_view ident, std::string_view value)
{
    if (HasLineBreak(section) || section.find_first_of("[]") != std::string_view::npos)
        throw EIniFileException("Invalid section name \"" + std::string(section) + "\"");
    // A name holding "=" would be split at the wrong place when read back, and a line starting
    // with ";" would read as a comment. The blank test comes first, so front() is not called on an
    // empty view.
    if (TrimBlanks(ident).empty() || HasLineBreak(ident) || ident.find('=') != std::string_view::npos ||
        ident.front() == '[' || ident.front() == ';')
        throw EIniFileException("Invalid key name \"" + std::string(ident) + "\"");
    if (HasLineBreak(value)) throw EIniFileException("Invalid value for key \"" + std::string(ident) + "\"");
}

// Position of the first line of the section's body and one past its last line, or nothing.
struct TSectionRange {
    // Index of the "[...]" line itself: the body starts at header + 1 and is empty when end equals
    // that.
    std::size_t header;
    std::size_t end;
};

std::optional<TSectionRange> FindSection(const std::vector<std::string>& lines, std::string_view section)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionOf(lines[i]);
        if (!name || !SameText(*name, section)) continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !SectionOf(lines[end])) ++end;
        return TSectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<std::string>& lines, const TSectionRange& range,
                                   std::string_view ident)
{
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        const auto entry = EntryOf(lines[i]);
        if (entry && SameText(entry->first, ident)) return i;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> TIniFile::ReadLines(bool forUpdate) const
{
    std::vector<std::string> lines;
    std::ifstream in(FFileName, std::ios::binary);
    // Rewriting a file that exists but cannot be read would drop its content.
    if (forUpdate && !in && ::access(FFileName.c_str(), F_OK) == 0) throw UnableToWrite(FFileName);
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the "\n". WriteLines ends lines with "\n" alone, so a file with
        // CRLF line ends has LF ends after a write.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

void TIniFile::WriteLines(const std::vector<std::string>& lines) const
{
    std::string content;
    for (const auto& line : lines) {
        content += line;
        content += '\n';
    }

    if (!ReplaceFileAtomically(FFileName, content)) throw UnableToWrite(FFileName);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident, std::string_view def) const
{
    const auto lines = ReadLines();
    const auto range = FindSection(lines, section);
    if (!range) return std::string(def);
    const auto key = FindKey(lines, *range, ident);
    if (!key) return std::string(def);
    // A key with nothing after its "=" yields "", not def. The copy is needed because the view
    // points into lines, which is gone after the return.
    return std::string(EntryOf(lines[*key])->second);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view ident, std::int32_t def) const
{
    std::string text = ReadString(section, ident, "");
    // Turns the prefix into the "$" form: "0x1F" becomes "$1F", which is 31. A bare "0x" has no
    // digits and is left alone.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.replace(0, 2, "$");
    return StrToIntDef(text, def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) const
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(std::string_view section) const
{
    return FindSection(ReadLines(), section).has_value();
}

bool TIniFile::ValueExists(std::string_view section, std::string_view ident) const
{
    const auto lines = ReadLines();
    const auto range = FindSection(lines, section);
    return range && FindKey(lines, *range, ident);
}

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value)
{
    // Checked before the file is read, so a refused name or value leaves the file untouched.
    CheckWritable(section, ident, value);
    auto lines = ReadLines(true);
    std::string entry = std::string(TrimBlanks(ident)) + "=" + std::string(value);
    const auto range = FindSection(lines, section);
    if (!range) {
        // Sets the new section off with a blank line, unless the file is empty or already ends in
        // one.
        if (!lines.empty() && !TrimBlanks(lines.back()).empty()) lines.emplace_back();
        lines.push_back(SectionHeader(section));
        lines.push_back(std::move(entry));
    } else if (const auto key = FindKey(lines, *range, ident)) {
        // The whole line is replaced, so the key takes the spelling passed in this call.
        lines[*key] = std::move(entry);
    } else {
        // After the section's last non-blank line, so a blank line between sections stays.
        std::size_t at = range->end;
        while (at > range->header + 1 && TrimBlanks(lines[at - 1]).empty()) --at;
        // For the lines "[A]", "x=1", "", "[B]", end is 3 and at stops at 2, which puts the entry
        // between "x=1" and the blank line. The bound header + 1 keeps it below the header when
        // the body is empty or all blank.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    }
    WriteLines(lines);
}

void TIniFile::DeleteKey(std::string_view section, std::string_view ident)
{
    auto lines = ReadLines(true);
    const auto range = FindSection(lines, section);
    if (!range) return;
    const auto key = FindKey(lines, *range, ident);
    if (!key) return;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*key));
    WriteLines(lines);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, std::int32_t value)
{
    WriteString(section, ident, IntToStr(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value)
{
    WriteString(section, ident, value ? "1" : "0");
}

}  // namespace lw
