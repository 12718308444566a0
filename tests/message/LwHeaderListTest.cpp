/*
 * Checks a list of raw header lines that is read and changed as fields, where a field is a line
 * with a name and a colon together with the continuation lines after it. Reading joins those lines
 * into one value, and SetField replaces the whole run with newly folded lines. TLwHeaderFieldIndex
 * answers the same lookups as the list's own scan, so the tests hold the two against each other.
 * The folding tests make sure that the lines produced can be read back as the one field they came
 * from.
 */
#include "message/LwHeaderList.h"

#include <gtest/gtest.h>

#include "message/LwMessageUtils.h"

namespace lw {
namespace {

// The lines are added just as given, so a test can set up folded, empty or malformed ones.
TLwHeaderList MakeList(std::initializer_list<const char*> lines)
{
    TLwHeaderList list;
    for (const char* line : lines) list.Add(line);
    return list;
}

TEST(LwHeaderList, GetFieldUnfoldsContinuationLinesWhateverTheNameCase)
{
    TLwHeaderList list = MakeList({"Received: from a", "Subject: Hello", "\t world ", " again", "To: x@y.org"});
    // Each part is trimmed and joined with one blank: "Hello", "\t world " and " again" give
    // "Hello world again".
    for (const char* name : {"Subject", "subject", "SUBJECT"})
        EXPECT_EQ(list.GetField(name), "Hello world again") << name;
    // With unfolding off only the field's first line is returned.
    list.SetUnfoldOnRead(false);
    EXPECT_EQ(list.GetField("Subject"), "Hello");
}

struct ValueCase {
    const char* name;
    std::initializer_list<const char*> lines;
    const char* field;
    const char* value;
};

TEST(LwHeaderList, FieldValues)
{
    // An empty line ends a field, but a line of blanks only is a continuation that adds nothing,
    // so the " b" after it still belongs to the value. A name reaches up to the colon, blanks
    // included: "Subject : Hello" is found as "Subject " and not as "Subject".
    const ValueCase cases[] = {
        {"no blank after the colon", {"Subject:Hello"}, "Subject", "Hello"},
        {"blank before the colon is part of the name", {"Subject : Hello"}, "Subject", ""},
        {"blank before the colon, asked with the blank", {"Subject : Hello"}, "Subject ", "Hello"},
        {"first of two occurrences", {"To: a@x", "To: b@x"}, "To", "a@x"},
        {"absent field", {"To: a@x"}, "Cc", ""},
        {"colon with nothing after it", {"Subject:"}, "Subject", ""},
        {"empty line ends the continuation run", {"Subject: a", "", " b"}, "Subject", "a"},
        {"blank continuation line adds nothing", {"Subject: a", "   ", " b"}, "Subject", "a b"},
        {"empty first value takes the continuation", {"Subject:", " b"}, "Subject", "b"},
        {"value keeps later colons",
         {"Date: Tue, 3 Jun 2003 14:05:09 +0200"},
         "Date",
         "Tue, 3 Jun 2003 14:05:09 +0200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLwHeaderList list;
        for (const char* line : c.lines) list.Add(line);
        EXPECT_EQ(list.GetField(c.field), c.value);
        EXPECT_EQ(TLwHeaderFieldIndex(list).GetField(c.field), c.value) << "from the index";
    }
}

TEST(LwHeaderList, TheFieldIndexFindsWhatTheScanFinds)
{
    // Repeated names in several letter cases, names that sort between the upper- and
    // lower-case letters ("_"), continuation lines with colons, lines without one.
    const TLwHeaderList list =
        MakeList({"Received: from a", "X_Tag: 1", "received: from b", "Subject : spaced", "Subject: real",
                  " folded: part", "no colon", "X-Tag: 2", "RECEIVED: from c", "x-tag: 3", ": empty name", "To:"});
    const TLwHeaderFieldIndex index(list);
    // "Receive" and "Receivedx" are one letter shorter and longer than a stored name, which
    // catches a comparison that stops too early. " folded" has a colon but stands on a
    // continuation line, and "z" sorts behind all the names.
    for (const char* name : {"Received", "RECEIVED", "x_tag", "X-TAG", "Subject", "subject ", " folded", "", "To", "Cc",
                             "Receive", "Receivedx", "z"})
        EXPECT_EQ(index.FindField(name), list.FindField(name)) << '"' << name << '"';
    // Three lines carry this name in different cases; the topmost one has to win.
    EXPECT_EQ(index.FindField("received"), 0);
    // The temporary list lives until the end of the statement, so it is still there during the
    // lookup.
    EXPECT_EQ(TLwHeaderFieldIndex(TLwHeaderList()).FindField("To"), -1);
}

TEST(LwHeaderList, FieldNamesAndIndexes)
{
    TLwHeaderList list = MakeList({"Content-Type: text/plain", " charset=x", "no colon here", "X-a:1"});
    EXPECT_EQ(list.FieldNameAt(0), "CONTENT-TYPE");
    EXPECT_EQ(list.FieldNameAt(2), "");
    // This only changes how FieldNameAt spells names; FindField goes on ignoring case, as "x-A"
    // finding "X-a" shows.
    list.SetCaseSensitiveNames(true);
    EXPECT_EQ(list.FieldNameAt(0), "Content-Type");
    EXPECT_EQ(list.FindField("x-A"), 3);
    EXPECT_EQ(list.FindField("charset"), -1);
    // An index outside the list gives an empty value and no exception, so the -1 of a failed
    // FindField can be passed on directly.
    EXPECT_EQ(list.FieldValueAt(-1), "");
    EXPECT_EQ(list.FieldValueAt(4), "");
}

TEST(LwHeaderList, SetFieldReplacesInPlaceAddsAndRemoves)
{
    TLwHeaderList list = MakeList({"From: a@x", "Subject: old", " continued", "\tmore", "To: b@x"});
    // The new line takes the spelling of the name passed in, and both old continuation lines go
    // with the old value.
    list.SetField("subject", "new");
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"From: a@x", "subject: new", "To: b@x"}));

    list.SetField("Cc", "c@x");
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list[3], "Cc: c@x");

    // An empty value means removal, so for an absent field nothing is added.
    list.SetField("X-Absent", "");
    EXPECT_EQ(list.Count(), 4);

    list = MakeList({"From: a@x", "Subject: old", " continued", "", " after empty", "To: b@x"});
    // Removal stops where the field ends. The empty line and what follows it do not belong to
    // Subject and stay.
    list.SetField("Subject", "");
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"From: a@x", "", " after empty", "To: b@x"}));
}

TEST(LwHeaderList, SetFieldFoldsALongAddressListAndReplacesTheOldFolding)
{
    std::string to;
    // Ten addresses of 17 characters and nine separators of 2 make 188, which needs at least three
    // lines of 78.
    for (int i = 0; i < 10; ++i) to += (i ? ", " : "") + std::string("user") + std::to_string(i) + "@example.org";
    ASSERT_GT(to.size(), 100u);
    TLwHeaderList list = MakeList({"From: a@x", "To: short", " old continuation", "Subject: s"});
    // The second round replaces lines that SetField folded itself; any left behind would push
    // Subject down.
    for (int round = 0; round < 2; ++round) {
        list.SetField("To", to);
        ASSERT_EQ(list[0], "From: a@x");
        const int first = list.FindField("To");
        ASSERT_EQ(first, 1);
        EXPECT_LE(list[first].size(), 78u);
        int last = first + 1;
        while (last < list.Count() && IsContinuationLine(list[last])) {
            EXPECT_EQ(list[last][0], ' ');
            EXPECT_LE(list[last].size(), 78u);
            ++last;
        }
        EXPECT_GT(last, first + 1) << "the value was not folded";
        EXPECT_EQ(list[last], "Subject: s");
        EXPECT_EQ(last, list.Count() - 1);
        // Folding must lose nothing: the blank after a comma is given up at a break and comes back
        // when the lines are joined.
        EXPECT_EQ(list.GetField("To"), to);
    }
}

TEST(LwHeaderList, FoldFieldNeverYieldsEmptyOrFieldLikeLines)
{
    TLwHeaderList list;
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"joined encoded words with CR LF TAB",
         "Subject: "
         "=?UTF-8?Q?aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa?=\r\n\t=?UTF-8?Q?bbbbbbbbbbbbbbbbbbbbbbbb?"
         "="},
        {"line break right at the fold column",
         "Content-Type: text/plain; "
         "name=\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.txt\";\r\n\tcharset=\"UTF-8\""},
        {"a line break in a value starts no new field", "Subject: Hi\r\nBcc: victim@example.org"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = list.FoldField(c.text);
        ASSERT_FALSE(lines.empty());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // An empty line would end the header, and everything after it would count as the body.
            EXPECT_FALSE(lines[i].empty());
            if (i > 0) {
                // A later line without a leading blank or tab would be read as a field of its own,
                // such as the "Bcc:" in the last case.
                EXPECT_TRUE(IsContinuationLine(lines[i])) << lines[i];
            }
        }
    }
}

TEST(LwHeaderList, FoldFieldNeverBreaksInsideQuotes)
{
    TLwHeaderList list;
    const std::string text =
        "To: \"Very long display name, with a comma, and more words than fit on one line\" <a@example.org>";
    const auto lines = list.FoldField(text);
    // The quoted name has 75 characters, 79 with "To: " in front, so the line breaks straight
    // after the colon. On its own line it takes 76, and the address would bring that to 92, so it
    // moves to a third. The commas and blanks inside the quotes are no places to break.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "To:", " \"Very long display name, with a comma, and more words than fit on one line\"",
                         " <a@example.org>"}));
}

}  // namespace
}  // namespace lw
