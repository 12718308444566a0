// The message reader over a real socket, against the scriptable POP3 server:
// after a message has been read, or has failed to read, the next command on
// the same connection gets its own reply.
#include <gtest/gtest.h>

#include "message/LwMessageReadHelpers.h"
#include "rtl/LwException.h"
#include "support/LwPop3TestServer.h"
#include "support/LwTestPaths.h"

namespace lw {
namespace {

using test::ReadFixture;
using test::TAttachmentFileCleanup;
using test::TPop3TestServer;

// Each test adds one message to FServer, fetches it through FClient into FMessage, and ends by
// proving that the connection is still in step.
class LwMessageClientPop3 : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterStandardCoders();
        FClient.SetHost("127.0.0.1");
        FClient.SetPort(FServer.Port());
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT is still connected here, while the last test has
        // already disconnected itself.
        if (FClient.Connected()) FClient.Disconnect();
    }

    // Connects, logs in and asks for message 1 with command ("RETR 1" or "TOP 1 0").
    void LogInAndSend(const std::string& command)
    {
        FClient.Connect();
        // A POP3 server speaks first. Its greeting must be read before USER is sent, or every
        // later command would get the reply to the one before.
        FClient.ReadReply({});
        ExpectOk();
        FClient.SendCommand("USER " + FServer.User());
        FClient.SendCommand("PASS " + FServer.Password());
        FClient.SendCommand(command);
        // Just the status line has been read at this point; the message itself still waits on the
        // connection for ReadHeaderBlock.
        ExpectOk();
    }
    void ExpectOk() { EXPECT_EQ(FClient.LastReply().TextCode(), "+OK") << FClient.LastReply().Text().Text(); }
    // The next command on the connection works and reads its own reply.
    void ExpectNextCommandWorks()
    {
        // Message lines left unread would be taken for this reply and fail the +OK check.
        FClient.SendCommand("NOOP");
        ExpectOk();
        FClient.SendCommand("STAT");
        ExpectOk();
        // STAT answers with the message count first, and the tests add one message. A late +OK
        // from NOOP would pass ExpectOk but not this.
        EXPECT_EQ(FClient.LastReply().Text()[0].substr(0, 2), "1 ");
    }

    TPop3TestServer FServer;
    TLwMessageClient FClient;
    TLwMessage FMessage;
    TAttachmentFileCleanup FCleanup{FMessage};
};

TEST_F(LwMessageClientPop3, FullFetchInSmallChunks)
{
    FServer.AddMessage("Subject: placeholder\r\n\r\nx\r\n");
    // ReplyRaw replaces the placeholder message, which still counts for STAT. With chunks of 7
    // bytes, "--outer" and its CR LF, 9 bytes, never go out in one piece.
    FServer.On("RETR 1").ReplyRaw("+OK\r\n" + ReadFixture("message/multipart-nested.eml")).InChunksOf(7);
    LogInAndSend("RETR 1");
    ASSERT_EQ(FClient.ReadHeaderBlock(FMessage, ""), "");
    FClient.ReadBody(FMessage, ".");
    EXPECT_EQ(FMessage.Body().Items(), std::vector<std::string>{"preamble"});
    ASSERT_EQ(FMessage.Parts().Count(), 4);
    EXPECT_EQ(dynamic_cast<TLwAttachment&>(FMessage.Parts()[3]).Filename(), "dot.png");
    ExpectNextCommandWorks();
}

TEST_F(LwMessageClientPop3, TheServersOwnDotStuffingIsUndone)
{
    FServer.AddMessage("Subject: dots\r\n\r\n.leading dot\r\n..two dots\r\n.\r\n");
    LogInAndSend("RETR 1");
    ASSERT_EQ(FClient.ReadHeaderBlock(FMessage, ""), "");
    FClient.ReadBody(FMessage, ".");
    // The body line "." travels as ".." and must not end the message.
    EXPECT_EQ(FMessage.Body().Items(), (std::vector<std::string>{".leading dot", "..two dots", "."}));
    ExpectNextCommandWorks();
}

TEST_F(LwMessageClientPop3, HeaderOnlyFetch)
{
    FServer.AddMessage("Subject: Sample\r\nFrom: a@example.org\r\n\r\nbody\r\n");
    LogInAndSend("TOP 1 0");
    // With "." as the end, the header read also consumes the terminator, so ReadBody is not
    // called.
    EXPECT_EQ(FClient.ReadHeaderBlock(FMessage, "."), ".");
    EXPECT_EQ(FMessage.Subject(), "Sample");
    EXPECT_EQ(FMessage.Body().Count(), 0);
    ExpectNextCommandWorks();
}

TEST_F(LwMessageClientPop3, FailedReadsLeaveTheSessionInStep)
{
    const std::string longLine = std::string(20000, 'x');
    const struct Row {
        const char* name;
        std::string wire;
        const char* error;
    } rows[] = {
        {"part header cut by the end", ReadFixture("message/part-header-cut-by-end.eml"), "Unknown Message Part Type."},
        {"too long part header line",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nX: " + longLine + "\r\n.\r\n",
         "Unknown Message Part Type."},
    };
    FServer.AddMessage("Subject: placeholder\r\n\r\nx\r\n");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FServer.On("RETR 1").ReplyRaw("+OK\r\n" + row.wire).InChunksOf(1000);
        LogInAndSend("RETR 1");
        // FMessage is shared by the rows; parts of the previous one must not remain.
        FMessage.ResetMessage();
        try {
            // A non-empty result means the terminator was already read, and ReadBody would then
            // wait for lines that never come.
            if (FClient.ReadHeaderBlock(FMessage, "").empty()) FClient.ReadBody(FMessage, ".");
            ADD_FAILURE() << "no error";
        } catch (const ELwException& e) {
            EXPECT_STREQ(e.what(), row.error);
        }
        ExpectNextCommandWorks();
        // Done before the next reset, because attachment files outlive ResetMessage.
        FCleanup.RemoveFiles();
        FClient.Disconnect();
    }
}

}  // namespace
}  // namespace lw
