// One e-mail address split into display name and address, and the list of them
// that one address header (From, To, Cc, Reply-To ...) holds.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

class TLwEMailAddressItem {
public:
    TLwEMailAddressItem() = default;
    TLwEMailAddressItem(std::string address, std::string name) : FAddress(std::move(address)), FName(std::move(name)) {}

    // The address (local part, "@", domain) without angle brackets or quotes; may be empty.
    [[nodiscard]] const std::string& Address() const noexcept { return FAddress; }
    void SetAddress(std::string value) { FAddress = std::move(value); }
    // The display name without surrounding quotes; may be empty.
    [[nodiscard]] const std::string& Name() const noexcept { return FName; }
    void SetName(std::string value) { FName = std::move(value); }

    // The address as a header shows it: a bare address, "<address>" after a
    // name, a quoted local part when it needs one, "<>" for a name without
    // an address.
    [[nodiscard]] std::string AddressText() const;
    // The whole item as a header shows it: name (quoted when it holds more than
    // letters, digits and blanks) and AddressText.
    [[nodiscard]] std::string Text() const;
    // Parses one header address ("Name <a@b>", "a@b (comment)", "\"Last, First\" <a@b>")
    // into Address and Name. Raises ELwEmailParseError "@ Outside address" for an
    // at sign after an angle-bracket address.
    void SetText(std::string_view text);
    // Reads one header address as real mail writes it, never raising: an
    // encoded word is one token while the text is parsed (so its contents can
    // neither add nor hide an address); when the text is malformed, the first
    // address in angle brackets wins (a "mailto:" before it dropped) and the
    // text before it is the name; without one the raw text is kept as the
    // name. Returns false for malformed text.
    bool ReadText(std::string_view text);

    // Copies Address and Name.
    void Assign(const TLwEMailAddressItem& source);

private:
    std::string FAddress;
    std::string FName;
};

// The addresses of one header in header order. Items are owned by the list and
// keep their place in memory while the list lives (references stay valid until
// the item is deleted or the list cleared).
class TLwEMailAddressList {
public:
    TLwEMailAddressList() = default;
    TLwEMailAddressList(const TLwEMailAddressList& other) { Assign(other); }
    TLwEMailAddressList& operator=(const TLwEMailAddressList& other)
    {
        if (this != &other) Assign(other);
        return *this;
    }
    TLwEMailAddressList(TLwEMailAddressList&&) noexcept = default;
    TLwEMailAddressList& operator=(TLwEMailAddressList&&) noexcept = default;

    [[nodiscard]] int Count() const noexcept { return static_cast<int>(FItems.size()); }
    // Raises std::out_of_range for an index outside 0..Count()-1.
    [[nodiscard]] TLwEMailAddressItem& Items(int index);
    [[nodiscard]] const TLwEMailAddressItem& Items(int index) const;
    [[nodiscard]] TLwEMailAddressItem& operator[](int index) { return Items(index); }
    [[nodiscard]] const TLwEMailAddressItem& operator[](int index) const { return Items(index); }
    // Appends an empty item and returns it.
    TLwEMailAddressItem& Add();
    void Delete(int index);
    void Clear() noexcept { FItems.clear(); }
    // Replaces the items with copies of source's.
    void Assign(const TLwEMailAddressList& source);

    // Replaces the items with the addresses of one header value, split at commas
    // outside quotes and comments; group names ("team:" ... ";") are dropped, and
    // so are empty entries and "<>". On ELwEmailParseError the items parsed
    // before the failing one stay.
    void ParseAddressList(std::string_view text);
    // The same, read as ReadText reads each address: never raises; a malformed
    // entry keeps its address in angle brackets (and the entries after it) or
    // else its raw text. Returns false when some entry was malformed.
    bool ReadAddressList(std::string_view text);

private:
    void AddParsed(std::string_view text, bool keepEmpty);
    // Splits a header value into its entries for add(entry, keepEmpty).
    template <class TAdd>
    static void SplitEntries(std::string_view text, TAdd&& add);

    std::vector<std::unique_ptr<TLwEMailAddressItem>> FItems;
};

}  // namespace lw
