// An ordered list of header lines (one physical line per entry, without its
// line break) with lookup by field name. A field line is "Name: value"; a
// continuation line is a non-empty line beginning with a space or a tab and
// belongs to the nearest field line above it; a line without a colon has an
// empty name. Names compare without case; a field that occurs twice is found
// at its first occurrence. Indexes are 0-based.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rtl/LwStringList.h"

namespace lw {

class TLwHeaderList : public TStringList {
public:
    // Put between name and value when SetField builds a line.
    [[nodiscard]] const std::string& FieldSeparator() const noexcept { return FFieldSeparator; }
    void SetFieldSeparator(std::string value) { FFieldSeparator = std::move(value); }
    // When false, FieldNameAt returns the name in upper case.
    [[nodiscard]] bool CaseSensitiveNames() const noexcept { return FCaseSensitiveNames; }
    void SetCaseSensitiveNames(bool value) noexcept { FCaseSensitiveNames = value; }
    // FieldValueAt joins continuation lines to the value.
    [[nodiscard]] bool UnfoldOnRead() const noexcept { return FUnfoldOnRead; }
    void SetUnfoldOnRead(bool value) noexcept { FUnfoldOnRead = value; }
    // SetField folds the new line and replaces the old continuation lines.
    [[nodiscard]] bool FoldOnWrite() const noexcept { return FFoldOnWrite; }
    void SetFoldOnWrite(bool value) noexcept { FFoldOnWrite = value; }
    // Column limit of FoldField.
    [[nodiscard]] int FoldWidth() const noexcept { return FFoldWidth; }
    void SetFoldWidth(int value) noexcept { FFoldWidth = value; }

    // The text before the first colon of line i (not trimmed: "Subject :" has
    // the name "Subject "); empty when the line has no colon.
    [[nodiscard]] std::string FieldNameAt(int i) const;
    // Index of the first line whose name matches (without case), or -1.
    [[nodiscard]] int FindField(std::string_view name) const;
    // The trimmed value of line i, continuation lines joined with one blank
    // when UnfoldOnRead; empty when i is out of range.
    [[nodiscard]] std::string FieldValueAt(int i) const;
    // FieldValueAt(FindField(name)): empty when the field is absent.
    [[nodiscard]] std::string GetField(std::string_view name) const;
    // Replaces the field's first occurrence (and its continuation lines) in
    // place, appends it when absent, removes it for an empty value.
    void SetField(std::string_view name, std::string_view value);
    // Deletes the continuation lines directly after line i.
    void RemoveContinuations(int i);
    // The folded lines of one field line: broken at the last blank, tab or comma
    // before column FoldWidth + 1, never inside double quotes; every line after
    // the first begins with a blank, and no line is empty (an empty line would
    // end the header block) unless the whole text is blank.
    [[nodiscard]] std::vector<std::string> FoldField(std::string_view text) const;

private:
    friend class TLwHeaderFieldIndex;
    [[nodiscard]] std::string_view NameOf(std::string_view line) const noexcept;

    std::string FFieldSeparator = ": ";
    bool FCaseSensitiveNames = false;
    bool FUnfoldOnRead = true;
    bool FFoldOnWrite = true;
    int FFoldWidth = 78;
};

// Look-ups by field name from an index made once, for code that looks up many
// fields of one header list (a message's fields when its header block is read):
// the same answers as the list's FindField and GetField without a scan of every
// line per look-up. Borrows the list, which must not change while the index is
// in use.
class TLwHeaderFieldIndex {
public:
    explicit TLwHeaderFieldIndex(const TLwHeaderList& headers);
    [[nodiscard]] int FindField(std::string_view name) const;
    [[nodiscard]] std::string GetField(std::string_view name) const;

private:
    struct TEntry {
        std::string_view Name;  // points into the list's line
        int Line = 0;
    };
    const TLwHeaderList& FHeaders;
    std::vector<TEntry> FEntries;  // every line, by name (without case), then by index
};

// True for a non-empty line that begins with a space or a tab.
[[nodiscard]] bool IsContinuationLine(std::string_view line) noexcept;

}  // namespace lw
