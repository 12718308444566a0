/*
 * Checks how a single address and a list of addresses are read from header text and written back.
 * There are two ways to read: SetText and ParseAddressList throw ELwEmailParseError for an @
 * outside the bracketed address, while ReadText and ReadAddressList keep what they can and return
 * whether the text was well formed. The way back, Text and AddressText, adds quotes and brackets
 * by what the name and the address contain, so it need not repeat the input. Most tests are tables
 * of named cases.
 */
#include "message/LwEMailAddress.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "rtl/LwException.h"

namespace lw {
namespace {

struct ParseCase {
    const char* name;
    const char* text;
    const char* address;
    const char* displayName;
    const char* textBack;  // Text read after parsing
};

// Reading and writing back normalises the text: comments and surrounding blanks are lost, and
// quotes return only when the name needs them.
TEST(LwEMailAddressItem, ParsesOneHeaderAddress)
{
    const ParseCase cases[] = {
        {"quoted name with a comma and bracketed address", "\"Doe, John\" <john@example.com>", "john@example.com",
         "Doe, John", "\"Doe, John\" <john@example.com>"},
        {"bare address and a comment", "john@example.com (John Doe)", "john@example.com", "", "john@example.com"},
        {"bracketed address alone", "<john@example.com>", "john@example.com", "", "john@example.com"},
        {"plain name before brackets", "  John Doe <john@example.com> ", "john@example.com", "John Doe",
         "John Doe <john@example.com>"},
        {"plain words before a bare address keep a trailing blank", "John Doe john@example.com", "john@example.com",
         "John Doe ", "John Doe  <john@example.com>"},
        {"dots before the at sign", "J <first.last@mail.example.com>", "first.last@mail.example.com", "J",
         "J <first.last@mail.example.com>"},
        {"blanks around dots after the at sign", "<john@ example . com>", "john@example.com", "", "john@example.com"},
        {"no special character at all; without an at sign the text is empty", "postmaster", "postmaster", "", ""},
        {"empty", "   ", "", "", ""},
        {"empty brackets", "<>", "", "", ""},
        {"name with empty brackets", "Nobody <>", "", "Nobody", "Nobody <>"},
        {"comment before the address becomes the name", "(Support) help@example.com", "help@example.com", "",
         "help@example.com"},
        {"backslash escape in a quoted name", "\"a\\\"b\" <x@y.org>", "x@y.org", "a\"b", "\"a\\\"b\" <x@y.org>"},
        {"quote glued to a word", "ab\"cd\" <x@y.org>", "x@y.org", "abcd", "abcd <x@y.org>"},
        {"trailing backslash in a quote", "\"abc\\", "", "abc", "abc <>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh item for each case, so nothing is carried over from the one before.
        TLwEMailAddressItem item;
        item.SetText(c.text);
        EXPECT_EQ(item.Address(), c.address);
        EXPECT_EQ(item.Name(), c.displayName);
        EXPECT_EQ(item.Text(), c.textBack);
    }
}

TEST(LwEMailAddressItem, AtSignOutsideTheBracketedAddressIsAnError)
{
    TLwEMailAddressItem item;
    // Caught by hand and not with EXPECT_THROW, because the message is checked too.
    try {
        item.SetText("<a@example.com> b@example.com");
        FAIL() << "no exception";
    } catch (const ELwEmailParseError& e) {
        EXPECT_STREQ(e.what(), "@ Outside address");
    }
}

// addressText is the address part alone, and text is the complete entry with the name.
struct FormatCase {
    const char* name;
    const char* address;
    const char* displayName;
    const char* addressText;
    const char* text;
};

TEST(LwEMailAddressItem, FormatsForAHeader)
{
    // A blank or quote in the local part makes it quoted and puts the address in brackets, even
    // without a name. In "first.last x" the dot is met before the blank, and the text is left as
    // it is. An address without an at sign is not written: "nohost" gives "<>" beside a name and
    // nothing without one. A name that equals the address apart from case is left out, though the
    // brackets stay.
    const FormatCase cases[] = {
        {"bare address", "a@example.com", "", "a@example.com", "a@example.com"},
        {"name of atoms and blanks stays bare", "a@example.com", "Ann Lee", "<a@example.com>",
         "Ann Lee <a@example.com>"},
        {"name with a comma is quoted", "a@example.com", "Lee, Ann", "<a@example.com>", "\"Lee, Ann\" <a@example.com>"},
        {"quotes and backslashes in a name are escaped", "a@example.com", "Ann \"A\\B\" Lee", "<a@example.com>",
         "\"Ann \\\"A\\\\B\\\" Lee\" <a@example.com>"},
        {"name with 8-bit bytes is quoted", "m@example.de", "M\xC3\xBCller", "<m@example.de>",
         "\"M\xC3\xBCller\" <m@example.de>"},
        {"blank in the local part quotes it", "john doe@example.com", "", "<\"john doe\"@example.com>",
         "<\"john doe\"@example.com>"},
        {"quote in the local part is escaped", "a\"b@x.org", "", "<\"a\\\"b\"@x.org>", "<\"a\\\"b\"@x.org>"},
        {"a dot first outside the atoms means no quoting", "first.last x@example.com", "", "first.last x@example.com",
         "first.last x@example.com"},
        {"name without address", "", "Nobody", "<>", "Nobody <>"},
        {"address without at sign and a name", "nohost", "Nobody", "<>", "Nobody <>"},
        {"address without at sign, no name", "nohost", "", "", ""},
        {"name equal to the upper-cased address", "a@x.org", "A@X.ORG", "<a@x.org>", "<a@x.org>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TLwEMailAddressItem item(c.address, c.displayName);
        EXPECT_EQ(item.AddressText(), c.addressText);
        EXPECT_EQ(item.Text(), c.text);
    }
}

using Pairs = std::vector<std::pair<std::string, std::string>>;  // (Address, Name)

// Turns a list into plain pairs, so that one comparison covers the count, the order and the
// contents.
Pairs ItemsOf(const TLwEMailAddressList& list)
{
    Pairs out;
    for (int i = 0; i < list.Count(); ++i) out.emplace_back(list[i].Address(), list[i].Name());
    return out;
}

struct ListCase {
    const char* name;
    const char* text;
    Pairs items;
};

TEST(LwEMailAddressList, ParsesAHeaderValue)
{
    const ListCase cases[] = {
        {"empty", "  ", {}},
        {"one address without specials", "a@x.org", {{"a@x.org", ""}}},
        {"empty entries and <> are dropped", "a@x.org, , <>,b@y.org", {{"a@x.org", ""}, {"b@y.org", ""}}},
        {"group without members", "undisclosed-recipients:;", {}},
        {"group members are kept, the group name dropped",
         "team: a@x.org, B <b@y.org>;",
         {{"a@x.org", ""}, {"b@y.org", "B"}}},
        {"quoted name with a comma",
         "\"Doe, John\" <john@x.org>, jane@y.org",
         {{"john@x.org", "Doe, John"}, {"jane@y.org", ""}}},
        {"comma inside a comment", "a@x.org (Doe, J), b@y.org", {{"a@x.org", ""}, {"b@y.org", ""}}},
        {"colon inside quotes", "\"Re: x\" <a@x.org>", {{"a@x.org", "Re: x"}}},
        {"escaped quote inside quotes", "\"a\\\", b\" <a@x.org>", {{"a@x.org", "a\", b"}}},
        {"trailing comma", "a@x.org,", {{"a@x.org", ""}}},
        {"tabs between items", "a@x.org,\tb@y.org", {{"a@x.org", ""}, {"b@y.org", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLwEMailAddressList list;
        // The old entry must be gone afterwards, also when the text is blank: parsing replaces the
        // list and does not append to it.
        list.Add().SetAddress("stale@x.org");
        list.ParseAddressList(c.text);
        EXPECT_EQ(ItemsOf(list), c.items);
    }
}

TEST(LwEMailAddressList, ParseErrorKeepsTheItemsBeforeIt)
{
    TLwEMailAddressList list;
    // The second entry has an @ behind its brackets. The first is already in the list, the faulty
    // one is not added and the third is not reached, so a caller that catches the error holds a
    // partial list.
    EXPECT_THROW(list.ParseAddressList("a@x.org, <b@y.org> c@z.org, d@w.org"), ELwEmailParseError);
    EXPECT_EQ(ItemsOf(list), (Pairs{{"a@x.org", ""}}));
}

// How the message reads its address fields: never failing, the address in angle
// brackets winning over malformed text around it, encoded words opaque.
TEST(LwEMailAddressItem, ReadsMalformedFieldsLeniently)
{
    // An address in front of the brackets is discarded and does not become the name, and a
    // "mailto:" inside them is removed. When no address can be found, as in "<<<>", the whole text
    // becomes the name. The brackets and the open parenthesis within the encoded word count for
    // nothing, so the address is the one after it.
    const struct {
        const char* name;
        const char* text;
        bool wellFormed;
        const char* address;
        const char* displayName;
    } cases[] = {
        {"an ordinary field", "\"Doe, John\" <john@example.com>", true, "john@example.com", "Doe, John"},
        {"an encoded name", "=?utf-8?Q?J=C3=BCrgen?= <jm@example.de>", true, "jm@example.de",
         "=?utf-8?Q?J=C3=BCrgen?="},
        {"the address repeated before its brackets", "alice@x.example <alice@x.example>", false, "alice@x.example", ""},
        {"two bracketed addresses", "John <j@x.example> <k@x.example>", false, "j@x.example", "John"},
        {"a mailto address in brackets", "j@x.example <mailto:j@x.example>", false, "j@x.example", ""},
        {"an address after the brackets", "<a@x.example> b@y.example", false, "a@x.example", ""},
        {"brackets hidden in an encoded word", "=?utf-8?Q?Boss_<boss=40co.example>_(?= <real@evil.example>", true,
         "real@evil.example", "=?utf-8?Q?Boss_<boss=40co.example>_(?="},
        {"nothing that parses", "<a@b.c>@d", false, "a@b.c", ""},
        {"no address at all", "<<<>", false, "", "<<<>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLwEMailAddressItem item;
        // False does not mean that nothing was read: the address and the name are compared in
        // either case.
        EXPECT_EQ(item.ReadText(c.text), c.wellFormed);
        EXPECT_EQ(item.Address(), c.address);
        EXPECT_EQ(item.Name(), c.displayName);
    }
}

TEST(LwEMailAddressList, ReadsEveryGoodAddressOfAMalformedField)
{
    TLwEMailAddressList list;
    // The first entry holds two addresses without a comma between them. The list keeps both, so
    // two entries yield three items, whereas ReadText on a similar text keeps only the bracketed
    // one.
    EXPECT_FALSE(list.ReadAddressList("<a@x.example> b@y.example, \"C\" <c@z.example>"));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0].Address(), "a@x.example");
    EXPECT_EQ(list[1].Address(), "b@y.example");
    EXPECT_EQ(list[2].Address(), "c@z.example");
    EXPECT_EQ(list[2].Name(), "C");

    // An encoded word is one token: the comma inside it splits nothing.
    EXPECT_TRUE(list.ReadAddressList("=?utf-8?Q?Smith,_Ann?= <ann@x.example>, bob@y.example"));
    // Two and not five: the second call replaced the items of the first.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0].Name(), "=?utf-8?Q?Smith,_Ann?=");
    EXPECT_EQ(list[1].Address(), "bob@y.example");
}

TEST(LwEMailAddressList, CopiesAreDeepAndItemsStayInPlace)
{
    TLwEMailAddressList list;
    // The reference is held across the 100 further calls, so Add must not move existing items, as
    // a plain vector would when it grows.
    TLwEMailAddressItem& first = list.Add();
    first.SetAddress("a@x.org");
    for (int i = 0; i < 100; ++i) list.Add();
    EXPECT_EQ(&list[0], &first);

    TLwEMailAddressList copy = list;
    // Changing the copy must leave the original as it was; shared items would show the new address
    // in both.
    copy[0].SetAddress("changed@x.org");
    EXPECT_EQ(list[0].Address(), "a@x.org");
    EXPECT_EQ(copy.Count(), 101);
    // With 1 + 100 items the last index is 100. An index past it throws and does not read beyond
    // the end.
    EXPECT_THROW((void)list[101], std::out_of_range);
}

}  // namespace
}  // namespace lw
