/*
 * Checks the transport that receives from one stream and sends to another in place of a socket. At
 * least one stream must be assigned before Open, and the output stream cannot be replaced until
 * Close. A raw pointer only lends a stream, while a unique_ptr hands it over, and FreeStreams then
 * decides whether Close or the transport's destructor frees it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "rtl/LwException.h"
#include "net/LwIOHandlerStream.h"

namespace lw {
namespace {

// Sets a flag when destroyed, to see who frees a stream.
class TWatchedStream : public TMemoryStream {
public:
    explicit TWatchedStream(bool& destroyed) : FDestroyed(destroyed) {}
    ~TWatchedStream() override { FDestroyed = true; }

private:
    // Refers to the test's own variable, which must outlive the stream because the destructor
    // writes to it.
    bool& FDestroyed;
};

TEST(LwIOHandlerStream, CannotOpenWithoutStreams)
{
    TLwIOHandlerStream t;
    try {
        t.Open();
        FAIL();
    } catch (const ELwException& e) {
        EXPECT_STREQ(e.what(), "No InputStream or OutputStream assigned.");
    }
    EXPECT_FALSE(t.IsOpen());
}

TEST(LwIOHandlerStream, OutputStreamCannotChangeWhileOpen)
{
    TMemoryStream out;
    TLwIOHandlerStream t;
    t.SetOutputStream(&out);
    t.Open();
    try {
        t.SetOutputStream(nullptr);
        FAIL();
    } catch (const ELwException& e) {
        EXPECT_STREQ(e.what(), "Cannot set OutputStream while active.");
    }
    EXPECT_EQ(t.OutputStream(), &out);
}

TEST(LwIOHandlerStream, ReceivesFromInputAndSendsToOutput)
{
    TMemoryStream in("hello");
    TMemoryStream out;
    TLwIOHandlerStream t;
    t.SetInputStream(&in);
    t.SetOutputStream(&out);
    t.Open();
    // Smaller than the five bytes of input, so "hello" arrives as 3, then 2, and then 0 for the
    // end.
    char buffer[3];
    EXPECT_EQ(t.Recv(buffer, 3).Count, 3u);
    EXPECT_EQ(t.Recv(buffer, 3).Count, 2u);
    EXPECT_TRUE(t.Readable(0));  // the end is reported by the next receive, never waited for
    EXPECT_EQ(t.Recv(buffer, 3).Count, 0u);
    EXPECT_EQ(t.Send("abc", 3).Count, 3u);
    EXPECT_EQ(out.DataString(), "abc");
}

TEST(LwIOHandlerStream, WithoutAnOutputStreamSentBytesAreDropped)
{
    // Present only because Open needs a stream. Nothing is read from it.
    TMemoryStream in("x");
    TLwIOHandlerStream t;
    t.SetInputStream(&in);
    t.Open();
    EXPECT_EQ(t.Send("abcd", 4).Count, 4u);
}

TEST(LwIOHandlerStream, CloseFreesHandedOverStreamsOnlyWithFreeStreams)
{
    bool destroyed = false;
    {
        TLwIOHandlerStream t;
        t.FreeStreams = false;
        t.SetOutputStream(std::make_unique<TWatchedStream>(destroyed));
        t.Open();
        t.Close();
        EXPECT_FALSE(destroyed);
        EXPECT_NE(t.OutputStream(), nullptr);  // left where it was
    }
    EXPECT_TRUE(destroyed);  // and freed with the transport

    destroyed = false;
    TLwIOHandlerStream t;
    // FreeStreams is left at its default here, under which Close frees the stream at once.
    t.SetOutputStream(std::make_unique<TWatchedStream>(destroyed));
    t.Open();
    t.Close();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(t.OutputStream(), nullptr);

    TMemoryStream borrowed;  // a borrowed stream is never freed, only let go
    t.SetOutputStream(&borrowed);
    t.Open();
    t.Close();
    EXPECT_EQ(t.OutputStream(), nullptr);
}

}  // namespace
}  // namespace lw
