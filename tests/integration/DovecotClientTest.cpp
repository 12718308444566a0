// The POP3 client and the command-line companion against a real server
// (Dovecot): log-in, listing, whole fetches with MIME decoding, deletion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "coders/LwMessageCoder.h"
#include "message/LwMessage.h"
#include "rtl/LwException.h"
#include "net/LwPOP3.h"
#include "rtl/LwStreams.h"
#include "support/LwDovecotServer.h"
#include "support/LwRunProgram.h"
#include "support/LwTestPaths.h"

namespace lw::test {
namespace {

// Exercises the POP3 client class and the companion program against a real Dovecot server. A
// common fixture starts the server with one "reader" mailbox, holding three fixture messages that
// tests only read, and a few spare users for tests that delete or need special mail. Two fixtures
// build on it: one drives the client object directly, the other runs the program and inspects its
// output. The fixtures are delivered in a fixed order, and the tests rely on it by asking for
// messages 1 to 3 by number.
const char* const kPlain = "mailbox/plain-text.eml";
const char* const kMultipart = "mailbox/multipart-text-and-attachment.eml";
const char* const kShort = "mailbox/short-body.eml";

// The bytes of the multipart fixture's attachment: every byte value, four times.
std::string AttachmentBytes()
{
    std::string bytes;
    // 4 rounds of 256 values give the 1024 bytes that the size checks expect. The counter is an
    // int because an 8-bit one could never reach 256 and the loop would not end.
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

std::string FileContent(const std::string& path)
{
    TFileStream in(path, TFileMode::fmOpenRead);
    return in.ReadRemaining();
}

// Base of both fixtures below. GoogleTest runs the suite set-up once for each derived suite, so
// each of them gets its own server while the static pointer is reused in turn.
class DovecotSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Stands before the early return, so the decoders are registered whether or not Dovecot is
        // installed.
        RegisterStandardCoders();
        if (!TDovecotServer::Available()) return;
        Server = std::make_unique<TDovecotServer>();
        Server->AddUser("reader", "reader-secret");
        // The spare users are created up front, before Start. FreshUser later only hands them out
        // and fills their mailboxes.
        for (int i = 1; i <= kFreshUsers; ++i) Server->AddUser(FreshName(i), "pw-" + FreshName(i));
        // The delivery order becomes the numbering the tests use: 1 is the plain message, 2 the
        // multipart one and 3 the short one.
        for (const char* fixture : {kPlain, kMultipart, kShort}) Server->Deliver("reader", ReadFixture(fixture));
        Server->Start();
    }
    static void TearDownTestSuite() { Server.reset(); }
    void SetUp() override
    {
        if (!Server) GTEST_SKIP() << "dovecot is not installed";
    }

    // Upper limit of FreshUser calls in one run of the program. Raise it when a new test needs its
    // own mailbox.
    static constexpr int kFreshUsers = 4;
    static std::string FreshName(int i) { return "fresh" + std::to_string(i); }
    // A user of its own with the given messages, for tests that change a mailbox.
    static std::string FreshUser(const std::vector<std::string>& messages)
    {
        // Counts across both suites and is never reset, so a mailbox changed by one test is not
        // given to another.
        static int used = 0;
        // Stops with a clear message before a name is handed out that the server does not know.
        if (used == kFreshUsers) throw std::logic_error("raise kFreshUsers");
        // The first call gives "fresh1". Its password is "pw-fresh1", which callers build again
        // from the returned name.
        std::string user = FreshName(++used);
        // The mail is delivered before the caller logs in, because a POP3 session works on the
        // mailbox as it was at log-in.
        for (const auto& m : messages) Server->Deliver(user, m);
        return user;
    }

    static std::unique_ptr<TDovecotServer> Server;
};

std::unique_ptr<TDovecotServer> DovecotSuite::Server;

// ------------------------------------------------------------------ TLwPOP3

class DovecotPop3 : public DovecotSuite {
protected:
    void LogIn(const std::string& user, const std::string& password, bool apop = false)
    {
        Pop.SetHost(Server->Host());
        Pop.SetPort(Server->Port());
        Pop.SetUsername(user);
        Pop.SetPassword(password);
        // Set on each call, also to false, so that an earlier APOP log-in does not carry over when
        // a test logs in again.
        Pop.SetAPOP(apop);
        Pop.SetReadTimeout(10000);
        Pop.Connect();
    }
    void TearDown() override
    {
        // Some tests leave the session open and others have already dropped it. Errors while
        // closing say nothing about the test, so they are swallowed.
        try {
            Pop.Disconnect();
        } catch (...) {
        }
    }

    TLwPOP3 Pop;
    // Reused for several fetches within a test, which call ResetMessage in between so that nothing
    // from the previous message remains.
    TLwMessage Msg;
};

TEST_F(DovecotPop3, LogsInWithUserPassAndWithApop)
{
    LogIn("reader", "reader-secret");
    EXPECT_TRUE(Pop.Connected());
    Pop.Disconnect();
    LogIn("reader", "reader-secret", true);
    EXPECT_TRUE(Pop.Connected());
}

TEST_F(DovecotPop3, WrongPasswordIsALoginFailure)
{
    // Both ways of logging in must report a wrong password as the same kind of error, although the
    // server refuses a different command in each.
    for (bool apop : {false, true}) {
        try {
            LogIn("reader", "wrong", apop);
            FAIL() << "logged in with a wrong password";
        } catch (const ELwProtocolReplyError& e) {
            EXPECT_TRUE(IsLoginFailureText(e.what())) << e.what();
        }
        EXPECT_FALSE(Pop.Connected());
    }
}

TEST_F(DovecotPop3, ListsEverySeededMessageByItsHeaders)
{
    // Files and subjects are in delivery order, so message n is found at index n - 1 in both
    // lists.
    const std::vector<std::string> files{kPlain, kMultipart, kShort};
    const std::vector<std::string> subjects{"Lunch on Friday", "Report f\xC3\xBCr Dezember",
                                            "Only headers matter here"};
    LogIn("reader", "reader-secret");
    ASSERT_EQ(Pop.MessageCount(), 3);
    std::int64_t total = 0;
    for (const auto& f : files) total += static_cast<std::int64_t>(ReadFixture(f).size());
    // The mailbox size must equal the sum of the fixture files, byte for byte, so the fixtures
    // have to use the line ends that the server counts.
    EXPECT_EQ(Pop.MailboxSize(), total);
    for (int n = 1; n <= 3; ++n) {
        Msg.ResetMessage();
        ASSERT_TRUE(Pop.FetchHeader(n, Msg)) << n;
        EXPECT_EQ(Msg.Subject(), subjects[n - 1]);
        // Only the header was asked for, so the body must stay empty while MessageSize still gives
        // the size of the whole message.
        EXPECT_TRUE(Msg.Body().Empty());
        EXPECT_EQ(Pop.MessageSize(n), static_cast<std::int64_t>(ReadFixture(files[n - 1]).size()));
    }
    Msg.ResetMessage();
    // Number 4 is one past the end. The answer is false and not an exception, and the count after
    // it shows that the session is still usable.
    EXPECT_FALSE(Pop.FetchHeader(4, Msg));
    EXPECT_EQ(Pop.MessageCount(), 3);
}

TEST_F(DovecotPop3, FetchesAndDecodesAMultipartMessage)
{
    LogIn("reader", "reader-secret");
    ASSERT_TRUE(Pop.FetchMessage(2, Msg));
    EXPECT_EQ(Msg.From().Name(), "J\xC3\xB6rg M\xC3\xBCller");
    EXPECT_EQ(Msg.From().Address(), "joerg@example.de");
    ASSERT_EQ(Msg.Recipients().Count(), 2);
    EXPECT_EQ(Msg.Recipients()[1].Address(), "carol@example.net");
    EXPECT_EQ(Msg.CCList()[0].Name(), "Dave");
    ASSERT_EQ(Msg.Parts().Count(), 2);
    // The cast gives null when a part is of another kind. Both pointers are checked before use, so
    // a wrong structure fails the test instead of crashing it.
    auto* text = dynamic_cast<TLwText*>(&Msg.Parts()[0]);
    auto* attachment = dynamic_cast<TLwAttachment*>(&Msg.Parts()[1]);
    ASSERT_TRUE(text && attachment);
    EXPECT_EQ(text->Body()[0], "The report f\xC3\xBCr December is attached.");
    EXPECT_EQ(attachment->Filename(), "bytes.bin");
    // The decoded attachment lies in a file at StoredPath. The test compares its bytes and then
    // deletes it itself.
    EXPECT_EQ(FileContent(attachment->StoredPath()), AttachmentBytes());
    ::unlink(attachment->StoredPath().c_str());

    Msg.ResetMessage();
    ASSERT_TRUE(Pop.FetchMessage(1, Msg));  // the session is still in step
    // In transit a line that begins with a dot gets a second one, so this line is sent as "..dot".
    // The client must take exactly one away again.
    EXPECT_EQ(Msg.Body()[3], ".dot at the start of a line");
}

TEST_F(DovecotPop3, DeleteThenQuitRemovesAndADroppedSessionKeeps)
{
    std::string user = FreshUser({"Subject: one\r\n\r\nx\r\n", "Subject: two\r\n\r\ny\r\n"});
    LogIn(user, "pw-" + user);
    // DELE only marks a message and the server removes it at QUIT. Dropping the connection without
    // QUIT discards the mark, so both files are still there.
    EXPECT_TRUE(Pop.DeleteMessage(1));
    Pop.DropConnection();
    EXPECT_EQ(Server->MessageFileCount(user), 2);

    LogIn(user, "pw-" + user);
    // The earlier mark is gone, so number 1 is again the message "one".
    EXPECT_TRUE(Pop.DeleteMessage(1));
    Pop.Quit();  // reads QUIT's reply: the removal is done when it returns
    EXPECT_EQ(Server->MessageFileCount(user), 1);

    LogIn(user, "pw-" + user);
    // A new session numbers the mailbox afresh, so "two", formerly number 2, is now number 1.
    EXPECT_EQ(Pop.MessageCount(), 1);
    ASSERT_TRUE(Pop.FetchHeader(1, Msg));
    EXPECT_EQ(Msg.Subject(), "two");
}

// ------------------------------------------------------------------ letterwell-cli

class DovecotCli : public DovecotSuite {
protected:
    TProgramResult Cli(std::vector<std::string> args, const std::string& password = "reader-secret")
    {
        std::vector<std::string> env{"TZ=UTC"};
        // An empty password means that the variable is not set at all, which is what the tests of
        // parse and of a missing password need.
        if (!password.empty()) env.push_back("LETTERWELL_PASSWORD=" + password);
        return RunProgram(BuiltProgram("tools/cli/letterwell-cli"), args, env, {"LETTERWELL_PASSWORD"});
    }
    // Adds the connection options behind the command. A call for a spare user must name that user
    // here and also pass its password to Cli.
    std::vector<std::string> At(std::vector<std::string> args, const std::string& user = "reader")
    {
        for (const std::string& extra : {std::string("--host"), Server->Host(), std::string("--port"),
                                         std::to_string(Server->Port()), std::string("--user"), user})
            args.push_back(extra);
        return args;
    }
};

TEST_F(DovecotCli, ListPrintsOneLinePerMessage)
{
    TProgramResult r = Cli(At({"list"}));
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    const std::string plainSize = std::to_string(ReadFixture(kPlain).size());
    // The last two columns are the message's UIDL id, which Dovecot makes up, and its verdict.
    const std::string first = r.Out.substr(0, r.Out.find('\n'));
    // The line is taken apart from its end, because the id in the last column but one is
    // unpredictable. The second search starts one position before the verdict's tab, or it would
    // find the same tab again.
    const std::size_t verdictColumn = first.rfind('\t');
    const std::size_t uidColumn = first.rfind('\t', verdictColumn - 1);
    EXPECT_EQ(first.substr(0, uidColumn),
              "1\t" + plainSize + "\tAlice Example <alice@example.org>\tLunch on Friday\t2026-12-14T08:30:00+00:00");
    // Two neighbouring tabs would be 1 apart, so a distance above 1 means that the id is not
    // empty.
    EXPECT_GT(verdictColumn - uidColumn, 1u) << first;
    EXPECT_EQ(first.substr(verdictColumn + 1), "clean");
    EXPECT_NE(r.Out.find("\tJ\xC3\xB6rg M\xC3\xBCller <joerg@example.de>\tReport f\xC3\xBCr Dezember\t"),
              std::string::npos);
    EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 3);
}

TEST_F(DovecotCli, ListJsonGivesTheSenderAsNameAndAddress)
{
    TProgramResult r = Cli(At({"list", "--json"}));
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    // The JSON is checked in two pieces, one up to the opening quote of the id and one from its
    // closing quote, since the id between them is the server's choice.
    EXPECT_NE(r.Out.find("{\"number\":1,\"uid\":\""), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\",\"size\":" + std::to_string(ReadFixture(kPlain).size()) +
                         ",\"from\":{\"name\":\"Alice Example\",\"address\":\"alice@example.org\"},"
                         "\"subject\":\"Lunch on Friday\",\"date\":\"2026-12-14T08:30:00+00:00\",\"headers\":true,"
                         "\"verdict\":{\"level\":\"clean\",\"reasons\":[]}}"),
              std::string::npos)
        << r.Out;
    EXPECT_EQ(r.Out.front(), '[');
}

TEST_F(DovecotCli, AMessageWithAnUnreadableSenderStillGetsItsLine)
{
    // The stray "@z" after the bracket makes the sender malformed. The message sits between two
    // ordinary ones to show that it does not end the listing early.
    const std::string bad = "From: Bad <x@y.example>@z\r\nSubject: broken sender\r\n\r\nb\r\n";
    std::string user = FreshUser({"Subject: first\r\n\r\na\r\n", bad, "Subject: third\r\n\r\nc\r\n"});
    TProgramResult r = Cli(At({"list"}, user), "pw-" + user);
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    // Read leniently: the address that parses is shown with the name.
    EXPECT_NE(r.Out.find("2\t" + std::to_string(bad.size()) + "\tBad <x@y.example>\tbroken sender\t"),
              std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("3\t"), std::string::npos) << r.Out;
}

TEST_F(DovecotCli, ShowPrintsTheMessageAndSavesAttachmentsWithoutOverwriting)
{
    TempDir dir;
    {
        // An empty file takes the attachment's name beforehand. The inner block closes it before
        // the companion runs.
        TFileStream existing(dir.File("bytes.bin"), TFileMode::fmCreate);
    }
    TProgramResult r = Cli(At({"show", "2", "--save-attachments", dir.Path()}));
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_NE(r.Out.find("From: J\xC3\xB6rg M\xC3\xBCller <joerg@example.de>\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Cc: Dave <dave@example.com>\n"), std::string::npos);
    EXPECT_NE(r.Out.find("The report f\xC3\xBCr December is attached."), std::string::npos);
    EXPECT_NE(r.Out.find("bytes.bin  1024 bytes"), std::string::npos);
    // Still empty, so the existing file was not overwritten. The attachment went to a new name
    // with " (2)" in front of the extension.
    EXPECT_EQ(FileContent(dir.File("bytes.bin")), "");
    EXPECT_EQ(FileContent(dir.File("bytes (2).bin")), AttachmentBytes());
}

TEST_F(DovecotCli, DeleteIsAllOrNothing)
{
    std::string user = FreshUser({"Subject: a\r\n\r\n1\r\n", "Subject: b\r\n\r\n2\r\n", "Subject: c\r\n\r\n3\r\n"});
    // Message 1 exists and 9 does not. One bad number must stop the whole request, so all three
    // files remain.
    TProgramResult refused = Cli(At({"delete", "1", "9"}, user), "pw-" + user);
    // The number 9 is well formed and is wrong only for this mailbox, so the status is 1 and not
    // the 2 of a usage error.
    EXPECT_EQ(refused.ExitStatus, 1);
    EXPECT_NE(refused.Err.find("nothing was deleted"), std::string::npos) << refused.Err;
    EXPECT_EQ(Server->MessageFileCount(user), 3);

    // Numbers stay fixed during a session: after 1 is marked, 3 still means "c". What remains is
    // "b", as the listing confirms.
    TProgramResult done = Cli(At({"delete", "1", "3"}, user), "pw-" + user);
    EXPECT_EQ(done.ExitStatus, 0) << done.Err;
    EXPECT_EQ(Server->MessageFileCount(user), 1);
    TProgramResult list = Cli(At({"list"}, user), "pw-" + user);
    EXPECT_NE(list.Out.find("\tb\t"), std::string::npos) << list.Out;
}

TEST_F(DovecotCli, SaveThenParseGivesBackTheMessage)
{
    TempDir dir;
    TProgramResult saved = Cli(At({"save", "2", dir.File("report.msg")}));
    ASSERT_EQ(saved.ExitStatus, 0) << saved.Err;
    // Runs without server options and without a password, since parse needs only the saved file.
    TProgramResult parsed = Cli({"parse", dir.File("report.msg"), "--json"}, "");
    ASSERT_EQ(parsed.ExitStatus, 0) << parsed.Err;
    EXPECT_NE(parsed.Out.find("\"subject\":\"Report f\xC3\xBCr Dezember\""), std::string::npos) << parsed.Out;
    // The size is right only if saving kept the base64 text intact, so that it still decodes to
    // 1024 bytes.
    EXPECT_NE(parsed.Out.find("\"filename\":\"bytes.bin\",\"size\":1024"), std::string::npos) << parsed.Out;
}

TEST_F(DovecotCli, FailuresSayWhatHappenedAndExitWithTheirStatus)
{
    TProgramResult wrong = Cli(At({"list"}), "wrong");
    EXPECT_EQ(wrong.ExitStatus, 1);
    EXPECT_NE(wrong.Err.find("Login failed"), std::string::npos) << wrong.Err;
    // Here the password is the word "wrong" itself, so the error text must not use that word in
    // any other sense.
    EXPECT_EQ(wrong.Err.find("wrong"), std::string::npos) << "the password must not be printed";

    // Nothing is expected to listen on port 1, so the connection is refused at once. Status 3 sets
    // this apart from a refused log-in, which gives 1.
    TProgramResult refused = Cli({"list", "--host", "127.0.0.1", "--port", "1", "--user", "reader"});
    EXPECT_EQ(refused.ExitStatus, 3);
    EXPECT_EQ(refused.Err, "letterwell-cli: Connection refused by 127.0.0.1:1\n");

    TProgramResult noPassword = Cli(At({"list"}), "");
    EXPECT_EQ(noPassword.ExitStatus, 2);
    // The message has to name the variable, so that the user learns where the password is
    // expected.
    EXPECT_NE(noPassword.Err.find("LETTERWELL_PASSWORD"), std::string::npos);
}

}  // namespace
}  // namespace lw::test
