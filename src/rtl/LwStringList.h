// An ordered list of 8-bit strings, the platform string list the message and
// preferences layers build on. Indexes are 0-based. Unsorted and allowing
// duplicates unless Sorted is set.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

// What Add does with an item equal to one already present; applies to sorted lists only.
enum class TDuplicates { dupAccept, dupIgnore, dupError };

class TStringList {
public:
    TStringList() = default;
    virtual ~TStringList() = default;
    TStringList(const TStringList&) = default;
    TStringList& operator=(const TStringList&) = default;
    TStringList(TStringList&&) noexcept = default;
    TStringList& operator=(TStringList&&) noexcept = default;

    [[nodiscard]] int Count() const noexcept { return static_cast<int>(FItems.size()); }
    [[nodiscard]] bool Empty() const noexcept { return FItems.empty(); }
    // Raises std::out_of_range for an index outside 0..Count()-1.
    [[nodiscard]] const std::string& Get(int index) const;
    [[nodiscard]] const std::string& operator[](int index) const { return Get(index); }
    void Put(int index, std::string value);

    // Add keeps sorted order when Sorted is set and returns the new index; in a
    // sorted list an item equal to a present one is dropped (dupIgnore, returning
    // the present one's index) or refused with std::invalid_argument (dupError).
    int Add(std::string value);
    void Insert(int index, std::string value);
    void Delete(int index);
    void Clear() noexcept { FItems.clear(); }
    void Assign(const TStringList& other) { FItems = other.FItems; }
    void AddStrings(const TStringList& other);
    void AddStrings(const std::vector<std::string>& lines);

    // Index of the first item equal to value (ignoring ASCII case unless CaseSensitive), or -1.
    [[nodiscard]] int IndexOf(std::string_view value) const;

    // Text: every item followed by CR LF. SetText splits at CR LF, LF or a lone CR.
    [[nodiscard]] std::string Text() const;
    void SetText(std::string_view text);

    // Comma text: items separated by commas; an item that holds a space, comma,
    // quote or control character is written in double quotes with inner quotes
    // doubled; a list of one empty item is written as two quotes. Reading skips
    // blanks before items and around commas, unquotes quoted items, ends an
    // unquoted item at a comma or a blank (so "a b" reads as two items), and adds
    // an empty item for a comma that ends the text. Items read go through Add.
    [[nodiscard]] std::string CommaText() const;
    void SetCommaText(std::string_view text);

    void Sort();
    [[nodiscard]] bool Sorted() const noexcept { return FSorted; }
    void SetSorted(bool value);
    [[nodiscard]] TDuplicates Duplicates() const noexcept { return FDuplicates; }
    void SetDuplicates(TDuplicates value) noexcept { FDuplicates = value; }
    [[nodiscard]] bool CaseSensitive() const noexcept { return FCaseSensitive; }
    void SetCaseSensitive(bool value) { FCaseSensitive = value; }

    [[nodiscard]] const std::vector<std::string>& Items() const noexcept { return FItems; }
    [[nodiscard]] auto begin() const noexcept { return FItems.begin(); }
    [[nodiscard]] auto end() const noexcept { return FItems.end(); }

private:
    [[nodiscard]] int CompareItems(std::string_view a, std::string_view b) const noexcept;
    void CheckIndex(int index, bool allowEnd) const;

    std::vector<std::string> FItems;
    bool FSorted = false;
    bool FCaseSensitive = false;
    TDuplicates FDuplicates = TDuplicates::dupAccept;
};

}  // namespace lw
