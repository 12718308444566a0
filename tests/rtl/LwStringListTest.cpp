/*
 * Checks the comma text form of TStringList in both directions and the handling of duplicates in a
 * sorted list. Reading is driven by a table, writing by one list that is read back and must give
 * the same items.
 */
#include "rtl/LwStringList.h"

#include <gtest/gtest.h>

#include <vector>

namespace lw {
namespace {

struct CommaCase {
    const char* name;
    std::string text;
    std::vector<std::string> items;
};

TEST(LwStringListCommaText, ReadingFollowsTheSeparatorRules)
{
    // An end of text right after a comma makes an empty item, but a blank in between does not:
    // "a," gives two items and "a, " one. A closing quote ends its item even without a comma, so
    // "\"a b\"c" gives two.
    const CommaCase cases[] = {
        {"empty text", "", {}},
        {"blanks only", " \t ", {}},
        {"plain items", "a,b,c", {"a", "b", "c"}},
        {"blanks around commas", "  a ,\tb , c", {"a", "b", "c"}},
        {"quoted item with space and doubled quote", "x,\"My \"\"W\"\" box\",y", {"x", "My \"W\" box", "y"}},
        {"unquoted space splits", "My Work", {"My", "Work"}},
        {"items without commas", "\"a b\"c", {"a b", "c"}},
        {"comma that ends the text adds an empty item", "a,", {"a", ""}},
        {"comma then blank adds nothing", "a, ", {"a"}},
        {"leading comma gives an empty first item", ",a", {"", "a"}},
        {"two quotes are one empty item", "\"\"", {""}},
        {"unterminated quote takes the rest", "\"a b", {"a b"}},
        {"NUL ends the text", std::string("a,b\0c", 5), {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TStringList list;
        list.SetCommaText(c.text);
        EXPECT_EQ(list.Items(), c.items);
    }
}

TEST(LwStringListCommaText, WritingQuotesOnlyWhatNeedsIt)
{
    TStringList one;
    one.Add("");
    // A single empty item needs the quotes, as the bare form would be the text of an empty list.
    EXPECT_EQ(one.CommaText(), "\"\"");
    EXPECT_EQ(TStringList().CommaText(), "");

    TStringList list;
    for (const char* s : {"plain", "with space", "a,b", "tab\there", "caf\xC3\xA9", ""}) list.Add(s);
    EXPECT_EQ(list.CommaText(), "plain,\"with space\",\"a,b\",\"tab\there\",caf\xC3\xA9,");
    TStringList back;
    back.SetCommaText(list.CommaText());
    EXPECT_EQ(back.Items(), list.Items());
}

TEST(LwStringList, SortedListDuplicatesFollowTheSetting)
{
    TStringList list;
    list.SetSorted(true);
    // Both settings come before the text, so they apply to each item as it is added: "Home" is
    // dropped and the first spelling, "home", stays.
    list.SetDuplicates(TDuplicates::dupIgnore);
    list.SetCommaText("Work,home,Home");
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"home", "Work"}));
    // An ignored duplicate returns the index of the item already there.
    EXPECT_EQ(list.Add("WORK"), 1);
    EXPECT_EQ(list.Count(), 2);

    list.SetDuplicates(TDuplicates::dupError);
    EXPECT_THROW(list.Add("HOME"), std::invalid_argument);

    list.SetDuplicates(TDuplicates::dupAccept);
    list.Add("HOME");
    // The refused "HOME" added nothing, so the count goes from 2 to 3.
    EXPECT_EQ(list.Count(), 3);
}

}  // namespace
}  // namespace lw
