// letterwell-cli and what a message says about itself: verdicts in the listing,
// --junk for scripts, and hostile text that must not drive the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/LwPop3TestServer.h"
#include "support/LwRunProgram.h"
#include "support/LwTestPaths.h"

namespace lw::test {
namespace {

// Runs the companion against server; the suite's private data home holds no friends.
TProgramResult Cli(const TPop3TestServer& server, std::vector<std::string> args, std::vector<std::string> env = {})
{
    // The options go after the caller's arguments so that the command stays the first word. Both
    // vectors are taken by value, so the caller's lists are not changed.
    for (const char* option : {"--host", "127.0.0.1", "--user"}) args.push_back(option);
    args.push_back(server.User());
    args.push_back("--port");
    args.push_back(std::to_string(server.Port()));
    env.push_back("TZ=UTC");
    // The password travels in the environment because the companion refuses one on the command
    // line.
    env.push_back("LETTERWELL_PASSWORD=" + server.Password());
    return RunProgram(BuiltProgram("tools/cli/letterwell-cli"), args, env);
}

// Passing results for example.org. On their own they leave a message clean, so in the messages
// that carry this line a worse verdict must come from something else.
const std::string kProvider = "Authentication-Results: mx.provider.test; dkim=pass header.d=example.org; spf=pass\r\n";

TEST(CliVerdict, ListShowsEachVerdictAndJunkSelectsOnlyJunk)
{
    TPop3TestServer server;
    server.AddMessage(kProvider + "From: Ann <ann@example.org>\r\nSubject: lunch\r\n\r\nb\r\n", "u-clean");
    // The passing DKIM and SPF results must not outweigh the provider's spam flag.
    server.AddMessage(kProvider + "X-Spam-Flag: YES\r\nFrom: promo@example.org\r\nSubject: win\r\n\r\nb\r\n", "u-spam");
    // The display name contains an address of another domain than the real sender's, which makes
    // the message suspect but not junk.
    server.AddMessage(kProvider + "From: \"PayPal <service@paypal.com>\" <evil@x.test>\r\nSubject: verify\r\n\r\nb\r\n",
                      "u-spoof");
    // Has its own results line in place of kProvider, so the failed DMARC check is not mixed with
    // passing ones.
    server.AddMessage(
        "Authentication-Results: mx.provider.test; dmarc=fail header.from=paypal.com\r\n"
        "From: \"service@paypal.com\" <service@paypal.com.evil.test>\r\nSubject: urgent\r\n\r\nb\r\n",
        "u-dmarc");

    const TProgramResult text = Cli(server, {"list"});
    ASSERT_EQ(text.ExitStatus, 0) << text.Err;
    // The columns are number, size, sender, subject, date, id and verdict. These messages have no
    // Date header, so the date column is empty and two tabs meet between "lunch" and "u-clean".
    EXPECT_NE(text.Out.find("\tAnn <ann@example.org>\tlunch\t\tu-clean\tclean\n"), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("\twin\t\tu-spam\tjunk\n"), std::string::npos) << text.Out;
    // For a suspect sender the real address comes first and the claimed name follows in quotes and
    // brackets, so the name cannot pass for the address.
    EXPECT_NE(text.Out.find("\tevil@x.test (\"PayPal <service@paypal.com>\")\tverify\t\tu-spoof\tsuspect\n"),
              std::string::npos)
        << text.Out;
    EXPECT_NE(text.Out.find("\tu-dmarc\tjunk\n"), std::string::npos) << text.Out;

    const TProgramResult junk = Cli(server, {"list", "--junk"});
    ASSERT_EQ(junk.ExitStatus, 0) << junk.Err;
    // Two lines, with u-clean and u-spoof ruled out below, leave just u-spam and u-dmarc. A
    // suspect message is therefore not selected by --junk.
    EXPECT_EQ(std::count(junk.Out.begin(), junk.Out.end(), '\n'), 2) << junk.Out;
    EXPECT_EQ(junk.Out.find("u-clean"), std::string::npos);
    EXPECT_EQ(junk.Out.find("u-spoof"), std::string::npos);

    const TProgramResult json = Cli(server, {"list", "--json", "--junk"});
    ASSERT_EQ(json.ExitStatus, 0) << json.Err;
    EXPECT_NE(json.Out.find("\"uid\":\"u-spam\""), std::string::npos) << json.Out;
    EXPECT_NE(json.Out.find("\"verdict\":{\"level\":\"junk\",\"reasons\":[\"The provider marked it as spam "
                            "(X-Spam-Flag)\"]}"),
              std::string::npos)
        << json.Out;
    EXPECT_NE(json.Out.find("\"DMARC failed for paypal.com\""), std::string::npos) << json.Out;
}

TEST(CliVerdict, FriendsAndBlockedSendersComeFromTheDataHome)
{
    TempDir data;
    std::filesystem::create_directories(data.Path() + "/letterwell");
    std::ofstream(data.Path() + "/letterwell/senders") << "friend promo@example.org\nblocked-domain example.org\n";
    TPop3TestServer server;
    server.AddMessage("X-Spam-Flag: YES\r\nFrom: promo@example.org\r\nSubject: friend\r\n\r\nb\r\n", "u-friend");
    server.AddMessage("From: Ann <ann@sub.example.org>\r\nSubject: blocked\r\n\r\nb\r\n", "u-blocked");
    const TProgramResult r = Cli(server, {"list"}, {"XDG_DATA_HOME=" + data.Path()});
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    // The friend entry wins over both the spam flag and the domain block.
    EXPECT_NE(r.Out.find("\tu-friend\tfriend\n"), std::string::npos) << r.Out;
    // Blocking example.org also covers its subdomain sub.example.org.
    EXPECT_NE(r.Out.find("\tu-blocked\tjunk\n"), std::string::npos) << r.Out;
}

TEST(CliVerdict, EscapeSequencesNeverReachTheTerminal)
{
    // The encoded words hide ESC (=1B), BEL (=07) and U+009B (=C2=9B), a one-character form of ESC
    // [, so control characters must be removed after decoding, not before. The raw tail of the
    // subject moves the cursor up, erases the line and then imitates a listing row with tabs.
    const std::string hostile =
        "From: =?UTF-8?Q?Ann=1B[2J=1B[1;1H?= <ann@example.org>\r\n"
        "Subject: =?UTF-8?Q?rm_=1B]0;title=07_now=C2=9B31m?= \x1b[A\x1b[2K1\t100\tfake\r\n"
        "\r\n"
        "line one\x1b[31m red\r\n"
        "\ttabbed\x07\r\n";
    TPop3TestServer server;
    server.AddMessage(hostile);
    // A raw reply lets the server send an id with an escape sequence in it, and so it has to carry
    // its own closing dot line.
    server.On("UIDL").ReplyRaw("+OK\r\n1 uid\x1b[1m\r\n.\r\n");
    TempDir dir;
    const std::string file = dir.File("hostile.eml");
    std::ofstream(file, std::ios::binary) << hostile;

    const TProgramResult list = Cli(server, {"list"});
    const TProgramResult show = Cli(server, {"show", "1"});
    // Parse takes no connection options, so this call does not go through Cli.
    const TProgramResult parse = RunProgram(BuiltProgram("tools/cli/letterwell-cli"), {"parse", file}, {"TZ=UTC"});
    for (const TProgramResult* r : {&list, &show, &parse}) {
        ASSERT_EQ(r->ExitStatus, 0) << r->Err;
        EXPECT_EQ(r->Out.find('\x1b'), std::string::npos) << r->Out;
        EXPECT_EQ(r->Out.find('\x07'), std::string::npos) << r->Out;
        // The two bytes are looked for together, because 9B alone can be a legitimate part of
        // another UTF-8 character.
        EXPECT_EQ(r->Out.find("\xC2\x9B"), std::string::npos) << r->Out;
    }
    // One line per message, whatever the subject holds; the id shows its escape visibly.
    EXPECT_EQ(std::count(list.Out.begin(), list.Out.end(), '\n'), 1) << list.Out;
    // A run of control characters and spaces turns into one space: "rm", a space, ESC and
    // "]0;title" become "rm ]0;title". The tabs in the forged row become spaces too, so they add
    // no columns.
    EXPECT_NE(list.Out.find("\tAnn [2J [1;1H <ann@example.org>\trm ]0;title now 31m [A [2K1 100 fake\t"),
              std::string::npos)
        << list.Out;
    EXPECT_NE(list.Out.find("\tuid\\x1b[1m\t"), std::string::npos) << list.Out;
    // Body text is treated differently from header columns: tabs stay, while ESC and BEL are
    // spelled out as \x1b and \x07.
    EXPECT_NE(show.Out.find("line one\\x1b[31m red\n\ttabbed\\x07"), std::string::npos) << show.Out;
    EXPECT_NE(parse.Out.find("Subject:      rm ]0;title now 31m [A [2K1 100 fake\n"), std::string::npos) << parse.Out;
}

}  // namespace
}  // namespace lw::test
