// The POP3 session against the scriptable test server: each test reads like
// the dialogue (what the server says, what the client must send).
#include "net/LwPOP3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "coders/LwMessageCoder.h"
#include "message/LwMessage.h"
#include "rtl/LwException.h"
#include "rtl/LwSysUtils.h"
#include "support/LwPop3TestServer.h"
#include "support/LwTestPaths.h"

namespace lw {
namespace {

using test::TPop3TestServer;
using Lines = std::vector<std::string>;

// A log-in as it goes on the wire: CAPA before it, the credentials, CAPA after it,
// then what the test sends.
Lines AfterLogIn(const Lines& commands)
{
    // These four entries fit a USER and PASS log-in to a server that does not offer UTF8. An APOP
    // log-in replaces the two credential commands with one, so the APOP tests spell out their own
    // lists.
    Lines all{"CAPA", "USER alice", "PASS wonderland", "CAPA"};
    all.insert(all.end(), commands.begin(), commands.end());
    return all;
}

// Three header lines, then a body with the shapes that dot-stuffing must carry: a line starting
// with a dot, a lone dot and a double dot. A lone dot sent unstuffed would end the reply early and
// leave the rest to be read as the answer to the next command.
const char* const kPlainMessage =
    "From: Alice <alice@example.org>\r\n"
    "To: bob@example.net\r\n"
    "Subject: Hello\r\n"
    "\r\n"
    "first line\r\n"
    ".starts with a dot\r\n"
    ".\r\n"
    "..\r\n"
    "last line\r\n";

// SetUp only points the client at the server and does not connect, because the greeting and the
// CAPA answers are consumed by Connect and a test has to script them first.
class POP3 : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterStandardCoders();
        Pop.SetHost("127.0.0.1");
        Pop.SetPort(Server.Port());
        Pop.SetUsername(Server.User());
        Pop.SetPassword(Server.Password());
        Pop.SetReadTimeout(5000);
    }
    void TearDown() override
    {
        // The test may have broken the session on purpose, and an exception leaving TearDown would
        // be counted as a failure of the test.
        try {
            Pop.Disconnect();
        } catch (...) {
        }
    }
    // The commands the server received, after waiting for the client to be gone.
    Lines CommandsWhenIdle()
    {
        // On an open session this sends the QUIT that ends the expected lists; after an earlier
        // Disconnect it adds no second one. Disconnect does not read the reply to QUIT, so the
        // wait is needed before the server's record is complete.
        Pop.Disconnect();
        EXPECT_TRUE(Server.WaitUntilIdle());
        return Server.Commands();
    }

    // Declared before the client so that it is destroyed after it: the server outlives the
    // connection made to it.
    TPop3TestServer Server;
    TLwPOP3 Pop;
    TLwMessage Msg;
};

TEST(POP3Functions, ApopDigestMatchesTheRfcExample)
{
    // The digest is the MD5 of the stamp, angle brackets included, followed directly by the
    // password, in lower-case hexadecimal.
    EXPECT_EQ(ApopDigest("<1896.697170952@dbc.mtview.ca.us>", "tanstaaf"), "c4c9334bac560ecc979e58001b3e22fb");
}

TEST(POP3Functions, ApopTimeStampIsTheFirstAngleBracketGroup)
{
    // The closing bracket counts only after an opening one. An empty result means that there is no
    // stamp, which is what makes an APOP log-in fail.
    EXPECT_EQ(ApopTimeStamp("POP3 ready <1.2@host> and <x>"), "<1.2@host>");
    EXPECT_EQ(ApopTimeStamp("ready <no end"), "");
    EXPECT_EQ(ApopTimeStamp("ready > <"), "");
    EXPECT_EQ(ApopTimeStamp("ready"), "");
}

TEST(POP3Functions, LoginFailureTexts)
{
    // The texts have the form in which a reply error carries them: what follows "-ERR", with its
    // leading blank and sometimes the line end. [IN-USE] is a refusal too, but it says nothing
    // about the credentials, so it must not count as a log-in failure.
    EXPECT_TRUE(IsLoginFailureText(" [AUTH] Authentication failed.\r\n"));
    EXPECT_TRUE(IsLoginFailureText(" Invalid userid/password\r\n"));
    EXPECT_TRUE(IsLoginFailureText(" login incorrect"));
    EXPECT_TRUE(IsLoginFailureText(" too few arguments"));
    EXPECT_FALSE(IsLoginFailureText(" [IN-USE] mailbox locked"));
    EXPECT_FALSE(IsLoginFailureText(" Login Incorrect"));  // the classic texts are compared case-sensitively
}

TEST(POP3Functions, VersionTextIsTheProgramVersion)
{
    EXPECT_EQ(TLwPOP3::VersionText(), LETTERWELL_VERSION);
    EXPECT_EQ(TLwPOP3().Port(), 110);
}

TEST_F(POP3, LogsInWithUserAndPassAndQuitsWithoutReadingTheReply)
{
    // Were this reply read, the refusal would surface as an exception, as it does with Quit.
    Server.On("QUIT").Reply("-ERR this reply is never read");
    Pop.Connect();
    EXPECT_TRUE(Pop.Connected());
    EXPECT_NO_THROW(Pop.Disconnect());
    EXPECT_FALSE(Pop.Connected());
    // CAPA before the log-in (whether it may be pipelined) and after it (what the
    // server offers there decides how the listing runs).
    EXPECT_EQ(CommandsWhenIdle(), AfterLogIn({"QUIT"}));
}

TEST_F(POP3, ApopLogInSendsTheDigestOfTheGreetingStamp)
{
    Pop.SetAPOP(true);
    Pop.Connect();  // the test server checks the digest
    Lines commands = CommandsWhenIdle();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0], "CAPA");
    EXPECT_EQ(commands[1].substr(0, 11), "APOP alice ");
    // "APOP alice " takes 11 characters and the hexadecimal MD5 digest 32, so the whole command
    // has 43.
    EXPECT_EQ(commands[1].size(), 11u + 32u);
    EXPECT_EQ(commands[2], "CAPA");
    EXPECT_EQ(commands[3], "QUIT");
}

TEST_F(POP3, ApopWithoutTimeStampIsRefusedAndCloses)
{
    // This greeting has no angle-bracket group, so there is nothing to digest. The gap is noticed
    // only after the first CAPA, which is why that command still appears in the expected list.
    Server.OnGreeting().Reply("+OK ready");
    Pop.SetAPOP(true);
    try {
        Pop.Connect();
        FAIL() << "no exception";
    } catch (const ELwProtocolReplyError&) {
        // ELwProtocolReplyError derives from ELwException, so it has to be caught first. No
        // command was refused here, and the error must therefore not pass for a server's reply.
        FAIL() << "wrong class";
    } catch (const ELwException& e) {
        EXPECT_STREQ(e.what(), "Server do not support APOP (no timestamp)");
    }
    EXPECT_FALSE(Pop.Connected());
    EXPECT_EQ(CommandsWhenIdle(), (Lines{"CAPA", "QUIT"}));
}

TEST_F(POP3, ErrGreetingRaisesSendsQuitAndCloses)
{
    // A refused greeting stops the session before CAPA; QUIT is the only command that goes out.
    Server.OnGreeting().Reply("-ERR too busy");
    try {
        Pop.Connect();
        FAIL() << "no exception";
    } catch (const ELwProtocolReplyError& e) {
        EXPECT_EQ(e.ReplyCode(), TLwPOP3::ReplyErr);
        EXPECT_STREQ(e.what(), " too busy\r\n");
    }
    EXPECT_FALSE(Pop.Connected());
    EXPECT_EQ(CommandsWhenIdle(), (Lines{"QUIT"}));
}

TEST_F(POP3, RefusedPasswordRaisesTheServerTextAfterQuit)
{
    Server.On("PASS").Reply("-ERR [AUTH] Authentication failed.");
    try {
        Pop.Connect();
        FAIL() << "no exception";
    } catch (const ELwProtocolReplyError& e) {
        EXPECT_STREQ(e.what(), " [AUTH] Authentication failed.\r\n");
        EXPECT_TRUE(IsLoginFailureText(e.what()));
    }
    EXPECT_FALSE(Pop.Connected());
    // The CAPA sent with the credentials is answered (and read) before the QUIT.
    EXPECT_EQ(CommandsWhenIdle(), AfterLogIn({"QUIT"}));
}

TEST_F(POP3, LineBreaksInCommandValuesAreRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* Name;
        std::string User;
        std::string Password;
        bool Apop;
    };
    // Sent as it stands, the first user name would put two commands on the wire, "USER alice" and
    // "DELE 1". The NUL case gives its length of 6 explicitly, since a string built from the bare
    // literal would end at "ali".
    const Case cases[] = {
        {"CR LF in the user name", "alice\r\nDELE 1", "pw", false},
        {"LF in the password", "alice", "pw\nDELE 1", false},
        {"NUL in the user name", std::string("ali\0ce", 6), "pw", false},
        {"CR in the user name with APOP", "alice\rX", "pw", true},
    };
    for (const auto& c : cases) {
        Pop.SetUsername(c.User);
        Pop.SetPassword(c.Password);
        Pop.SetAPOP(c.Apop);
        EXPECT_THROW(Pop.Connect(), ELwException) << c.Name;
        EXPECT_FALSE(Pop.Connected()) << c.Name;
    }
    // No connection at all was opened, so the values are checked before the socket is, and not
    // just before the command is written.
    EXPECT_EQ(Server.Connections(), 0);
}

TEST_F(POP3, MessageCountReadsTheFirstNumberOfStat)
{
    struct Case {
        const char* Name;
        const char* Reply;
        int Expected;
    };
    const Case cases[] = {
        {"count and size", "+OK 2 320", 2},
        {"OK alone", "+OK", 0},
    };
    Pop.Connect();
    for (const auto& c : cases) {
        // Once limits the rule to a single command; the next STAT gets the next scripted reply or
        // the server's own answer.
        Server.On("STAT").Reply(c.Reply).Once();
        EXPECT_EQ(Pop.MessageCount(), c.Expected) << c.Name;
    }
    // A count without a size behind it is not taken as 5: the conversion is given an empty text
    // and raises, as the quotes in the message show. The status line has been consumed by then, so
    // the following STAT still reads its own reply.
    Server.On("STAT").Reply("+OK 5").Once();
    try {
        (void)Pop.MessageCount();
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'' is not a valid integer value");
    }
    Server.On("STAT").Reply("-ERR no").Once();
    EXPECT_THROW((void)Pop.MessageCount(), ELwProtocolReplyError);
    EXPECT_EQ(Pop.MessageCount(), 0);  // still in step: the real answer of an empty mailbox
}

TEST_F(POP3, MailboxSizeSumsTheListingOrGivesMinusOne)
{
    Pop.Connect();
    // 120 + 300 = 420. In the third listing the size "oops" cannot be read, and the sum keeps the
    // 120 counted before it.
    Server.On("LIST").Reply("+OK 2 messages\n1 120\n2 300\n.").Once();
    EXPECT_EQ(Pop.MailboxSize(), 420);
    Server.On("LIST").Reply("-ERR not now").Once();
    EXPECT_EQ(Pop.MailboxSize(), -1);
    Server.On("LIST").Reply("+OK\n1 120\n2 oops\n.").Once();
    EXPECT_EQ(Pop.MailboxSize(), 120);
    // Even a lost connection gives -1 here instead of an exception, so a caller cannot tell it
    // from a refused LIST by the result.
    Server.On("LIST").CloseBeforeReply();
    EXPECT_EQ(Pop.MailboxSize(), -1);
}

TEST_F(POP3, MessageSizeReadsTheSecondNumberOfList)
{
    struct Case {
        const char* Name;
        const char* Reply;
        std::int64_t Expected;
    };
    // 3000000000 is above 2147483647, the largest 32-bit signed value, so the size has to stay 64
    // bits wide all the way. An accepted reply without a usable size gives -1, whereas a refusal
    // raises.
    const Case cases[] = {
        {"number and size", "+OK 1 120", 120},
        {"empty text", "+OK", -1},
        {"size not a number", "+OK 1 big", -1},
        {"above 2 GB", "+OK 1 3000000000", 3000000000LL},
    };
    Pop.Connect();
    for (const auto& c : cases) {
        Server.On("LIST 1").Reply(c.Reply).Once();
        EXPECT_EQ(Pop.MessageSize(1), c.Expected) << c.Name;
    }
    Server.On("LIST 1").Reply("-ERR no such message").Once();
    EXPECT_THROW((void)Pop.MessageSize(1), ELwProtocolReplyError);
}

TEST_F(POP3, FetchHeaderReadsTheHeaderBlockOnly)
{
    Server.AddMessage(kPlainMessage);
    Pop.Connect();
    ASSERT_TRUE(Pop.FetchHeader(1, Msg));
    EXPECT_EQ(Msg.Subject(), "Hello");
    EXPECT_EQ(Msg.From().Address(), "alice@example.org");
    EXPECT_EQ(Msg.RawHeaders().Count(), 3);
    EXPECT_TRUE(Msg.Body().Empty());
    // The size counts the message's own octets, without the dots that stuffing adds on the wire.
    EXPECT_EQ(Pop.MessageSize(1), static_cast<std::int64_t>(std::string(kPlainMessage).size()));
    EXPECT_EQ(CommandsWhenIdle(), AfterLogIn({"TOP 1 0", "LIST 1", "QUIT"}));
}

TEST_F(POP3, RefusedTopReturnsFalseAndTheNextCommandWorks)
{
    Server.AddMessage(kPlainMessage);
    // A refusal is one status line with no block behind it. A client that went on to look for the
    // closing "." would wait until its read time-out; the STAT below shows that nothing was
    // awaited or left over.
    Server.On("TOP 1").Reply("-ERR no such message").Once();
    Pop.Connect();
    EXPECT_FALSE(Pop.FetchHeader(1, Msg));
    EXPECT_EQ(Pop.MessageCount(), 1);
}

TEST_F(POP3, FetchMessageReadsHeaderAndDotUnstuffedBody)
{
    Server.AddMessage(kPlainMessage);
    Pop.Connect();
    ASSERT_TRUE(Pop.FetchMessage(1, Msg));
    EXPECT_EQ(Msg.Subject(), "Hello");
    // On the wire these lines start with one dot more: "." travels as ".." and ".." as "...". The
    // client takes one dot off each.
    EXPECT_EQ(Msg.Body().Items(), (Lines{"first line", ".starts with a dot", ".", "..", "last line"}));
    EXPECT_EQ(Pop.MessageCount(), 1);  // the "." line was consumed
}

TEST_F(POP3, FetchMessageStartReadsTheFirstLinesAndAPartCutOffIsNoError)
{
    // Body lines: 1 preamble, 2-5 the text part, 6-10 the attachment's part header, then 300 lines of base64.
    const struct {
        const char* name;
        int lines;
        // Whether the text part's content must be found. Three lines end inside that part's
        // header, so there is no text yet; the fifth line brings it, and it must stay visible
        // wherever a later cut falls.
        bool textShown;
    } rows[] = {{"cut in the text part's header", 3, false},
                {"cut after the text", 5, true},
                {"cut in the attachment's part header", 7, true},
                {"cut in the attachment", 200, true},
                {"the whole message", 400, true}};
    Server.AddMessage(test::ReadFixture("samples/multipart-attachment-300-lines.eml"));
    Pop.Connect();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The same message object serves every row, so the parts of the previous one are cleared
        // first; a text found below then comes from this fetch.
        Msg.ResetMessage();
        ASSERT_TRUE(Pop.FetchMessageStart(1, row.lines, Msg));
        EXPECT_EQ(Msg.Subject(), "Site survey with the scans");
        bool textFound = false;
        for (int i = 0; i < Msg.Parts().Count(); ++i)
            if (const auto* text = dynamic_cast<const TLwText*>(&Msg.Parts()[i]))
                textFound = textFound || text->Body().Text().find("The scans of the site") != std::string::npos;
        EXPECT_EQ(textFound, row.textShown);
        EXPECT_FALSE(Msg.Original().Available());  // a start is never taken for the message as received
        Msg.DeleteAttachmentFiles();
        EXPECT_EQ(Pop.MessageCount(), 1);  // the session is in step
    }
    const Lines commands = Server.Commands();
    // The number of lines goes out as the second argument of TOP. RETR is not used even for the
    // row whose 400 lines cover the whole message.
    EXPECT_NE(std::find(commands.begin(), commands.end(), "TOP 1 200"), commands.end());
    EXPECT_EQ(Server.CountOf("RETR"), 0);
}

TEST_F(POP3, FetchMessageOfAHeaderEndedByTheDotReadsNoBody)
{
    // The closing dot follows the header directly, with no empty line between. Reading on for a
    // body would wait for lines that never come, or take the next reply for one.
    Server.On("RETR 1").Reply("+OK\nSubject: only a header\n.");
    // The scripted RETR reply hides this content; the message is there so that STAT has one to
    // count.
    Server.AddMessage("Subject: x\r\n\r\nbody\r\n");
    Pop.Connect();
    ASSERT_TRUE(Pop.FetchMessage(1, Msg));
    EXPECT_EQ(Msg.Subject(), "only a header");
    EXPECT_TRUE(Msg.Body().Empty());
    EXPECT_EQ(Pop.MessageCount(), 1);
}

TEST_F(POP3, RefusedRetrReturnsFalse)
{
    Pop.Connect();
    // The mailbox is empty, so the server itself refuses number 7. A refused fetch returns false,
    // unlike a refused delete, which raises.
    EXPECT_FALSE(Pop.FetchMessage(7, Msg));
    EXPECT_EQ(Pop.MessageCount(), 0);
}

TEST_F(POP3, DeleteMarksAndQuitRemoves)
{
    Server.AddMessage("Subject: one\r\n\r\nx\r\n");
    Server.AddMessage("Subject: two\r\n\r\ny\r\n");
    Pop.Connect();
    EXPECT_TRUE(Pop.DeleteMessage(2));
    // The refusal leaves the session open and the mark on message 2 standing, so the QUIT sent by
    // Disconnect still removes that message.
    EXPECT_THROW(Pop.DeleteMessage(9), ELwProtocolReplyError);
    EXPECT_EQ(CommandsWhenIdle(), AfterLogIn({"DELE 2", "DELE 9", "QUIT"}));
    ASSERT_EQ(Server.Removed().size(), 1u);
    EXPECT_EQ(Server.Removed()[0].Number, 2);
}

TEST_F(POP3, DroppedConnectionKeepsMarkedMessages)
{
    Server.AddMessage("Subject: one\r\n\r\nx\r\n");
    Pop.Connect();
    EXPECT_TRUE(Pop.DeleteMessage(1));
    // This closes the connection without a QUIT. A POP3 server removes marked messages only on
    // QUIT, so the mark is lost and the message stays.
    Pop.DropConnection();
    EXPECT_FALSE(Pop.Connected());
    EXPECT_TRUE(Server.WaitUntilIdle());
    EXPECT_TRUE(Server.Removed().empty());
    EXPECT_EQ(Server.Commands().back(), "DELE 1");
}

TEST_F(POP3, QuitReadsItsReplyAndReportsARefusal)
{
    Server.AddMessage("Subject: one\r\n\r\nx\r\n");
    Pop.Connect();
    EXPECT_TRUE(Pop.DeleteMessage(1));
    Server.On("QUIT").Reply("-ERR some deleted messages not removed");
    EXPECT_THROW(Pop.Quit(), ELwProtocolReplyError);
    // The connection is closed although Quit raised, so the caller has no session left to end.
    EXPECT_FALSE(Pop.Connected());
}

TEST_F(POP3, RepliesAreClassifiedWithoutRegardToCase)
{
    Pop.Connect();
    Server.On("STAT").Reply("+ok 3 10").Once();
    EXPECT_EQ(Pop.MessageCount(), 3);
    EXPECT_EQ(Pop.LastReply().NumericCode(), TLwPOP3::ReplyOk);
    Server.On("STAT").Reply("-err Nope").Once();
    EXPECT_THROW((void)Pop.MessageCount(), ELwProtocolReplyError);
    // The reply is stored before the exception is raised, so its code can still be asked for
    // afterwards.
    EXPECT_EQ(Pop.LastReply().NumericCode(), TLwPOP3::ReplyErr);
}

TEST_F(POP3, AnUnknownStatusLineRaisesUnrecognizedHeader)
{
    Pop.Connect();
    Server.On("STAT").Reply("+OKAY 3 10").Once();
    try {
        (void)Pop.MessageCount();
        FAIL() << "no exception";
    } catch (const ELwProtocolReplyError&) {
        FAIL() << "wrong class";
    } catch (const ELwException& e) {
        // The quoted text starts after the first four characters: "+OKA" is cut off "+OKAY 3 10",
        // which leaves "Y 3 10" and the line end.
        EXPECT_STREQ(e.what(), "Unrecognized POP3 Response Header:\n\"Y 3 10\r\n\"");
    }
}

TEST_F(POP3, DisconnectAfterTheServerClosedSendsAndRaisesNothing)
{
    Server.On("STAT").CloseAfterReply();
    Pop.Connect();
    EXPECT_EQ(Pop.MessageCount(), 0);
    // Waiting until the server is done makes sure that the close has happened before the next
    // command tries to read.
    EXPECT_TRUE(Server.WaitUntilIdle());
    EXPECT_EQ(Pop.MailboxSize(), -1);  // this read notices the close
    EXPECT_NO_THROW(Pop.Disconnect());
    EXPECT_FALSE(Pop.Connected());
    // Neither the LIST of MailboxSize nor a QUIT was received: the server had stopped reading
    // before the first, and Disconnect sends nothing once the close has been noticed.
    EXPECT_EQ(Server.Commands(), AfterLogIn({"STAT"}));
}

}  // namespace
}  // namespace lw
