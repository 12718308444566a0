/*
 * Checks the log that sits between a TCP client and its transport and reports the traffic as
 * events. A stream transport plays the server, so a session runs without a network and its sent
 * bytes can be compared. The client and the log write to one shared list, which makes the order of
 * their events testable. The log must be attached before Connect to see the whole session.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/LwIOHandlerStream.h"
#include "net/LwLogEvent.h"
#include "net/LwTCPClient.h"

namespace lw {
namespace {

TEST(LwLogEvent, LineEndsAreShownAsMarkers)
{
    struct Row {
        const char* Name;
        const char* Chunk;
        const char* Shown;
    };
    // A CR joins the LF only when that LF follows directly. In "x", CR, CR, LF the first CR
    // therefore stands alone and the second forms the pair.
    const Row rows[] = {
        {"CR LF", "+OK\r\n", "+OK<EOL>"},
        {"a lone CR at the end", "part\r", "part<CR>"},
        {"a lone LF", "a\nb", "a<LF>b"},
        {"CR before CR LF", "x\r\r\n", "x<CR><EOL>"},
        {"LF CR is not a pair", "\n\r", "<LF><CR>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(TLwLogEvent::ReplaceLineEnds(row.Chunk), row.Shown);
    }
}

// A client over the stream transport with a log; the server sends serverBytes.
struct TLoggedClient {
    TLwIOHandlerStream Transport;
    TLwLogEvent Log;
    TLwTCPClient Client;
    TMemoryStream Sent;
    std::vector<std::string> Entries;

    // The handlers hold a pointer to this object, so it must not be copied or moved after
    // construction.
    explicit TLoggedClient(std::string_view serverBytes)
    {
        Transport.SetInputStream(std::make_unique<TMemoryStream>(serverBytes));
        Transport.SetOutputStream(&Sent);
        Client.SetIOHandler(&Transport);
        Client.SetIntercept(&Log);
        Log.OnStatus = [this](TLwLogEvent* sender, const std::string& text) {
            EXPECT_EQ(sender, &Log);
            Entries.push_back("status " + text);
        };
        Log.OnReceived = [this](TLwLogEvent*, const std::string& time, const std::string& data) {
            Entries.push_back("received [" + time + "] " + data);
        };
        Log.OnSent = [this](TLwLogEvent*, const std::string& time, const std::string& data) {
            Entries.push_back("sent [" + time + "] " + data);
        };
        Client.OnStatus = [this](TLwComponent*, TLwStatus, const std::string& text) {
            Entries.push_back("client " + text);
        };
    }
};

TEST(LwLogEvent, ActiveLogShowsTheWholeSessionInOrder)
{
    TLoggedClient c("+OK ready\r\n+OK\r\n");
    c.Log.Active = true;
    c.Log.LogTime = false;
    c.Client.Connect();
    // The log knows its client only from Connect to Disconnect, and the pointer is null again
    // afterwards.
    EXPECT_EQ(c.Log.Connection(), &c.Client);
    EXPECT_EQ(c.Client.ReadLine(), "+OK ready");
    c.Client.WriteLine("USER me");
    c.Client.Disconnect();
    EXPECT_EQ(c.Log.Connection(), nullptr);
    // The log reports chunks, not lines: both replies arrive in one read and form one entry,
    // though ReadLine has returned only the first. The log's status comes before the client's on
    // connecting, and between the client's two on disconnecting.
    EXPECT_EQ(c.Entries,
              (std::vector<std::string>{"status Connected.", "client Connected.", "received [] +OK ready<EOL>+OK<EOL>",
                                        "sent [] USER me<EOL>", "client Disconnecting.", "status Disconnected.",
                                        "client Disconnected."}));
    EXPECT_EQ(c.Sent.DataString(), "USER me\r\n");  // the log changes nothing
}

TEST(LwLogEvent, TimeStampOnlyWithLogTimeAndRawTextWithoutReplaceCRLF)
{
    TLoggedClient c("+OK\r\n");
    c.Log.Active = true;
    c.Log.ReplaceCRLF = false;
    c.Client.Connect();
    (void)c.Client.ReadLine();
    // Two status entries come first, so the received data is at index 2.
    ASSERT_EQ(c.Entries.size(), 3u);
    const std::string& received = c.Entries[2];
    EXPECT_EQ(received.rfind("received [", 0), 0u);
    EXPECT_NE(received.find("] +OK\r\n"), std::string::npos);
    // With an empty stamp the closing bracket would sit at index 10, the length of "received [".
    // Anything greater means there is text between the brackets.
    EXPECT_GT(received.find(']'), std::string("received [").size());  // a non-empty time stamp
}

// Active is left at its default. The log stays attached and passes the bytes on, but only the
// client's own status entries appear.
TEST(LwLogEvent, InactiveLogFiresNothingAndTrafficFlows)
{
    TLoggedClient c("+OK hi\r\n");
    c.Client.Connect();
    EXPECT_EQ(c.Client.ReadLine(), "+OK hi");
    c.Client.WriteLine("QUIT");
    c.Client.Disconnect();
    EXPECT_EQ(c.Entries,
              (std::vector<std::string>{"client Connected.", "client Disconnecting.", "client Disconnected."}));
    EXPECT_EQ(c.Sent.DataString(), "QUIT\r\n");
    EXPECT_EQ(c.Log.Connection(), nullptr);
}

}  // namespace
}  // namespace lw
