// The command and reply layer, fed through the stream transport: the input
// stream holds what the server sends, and its end is the server closing.
// Line-oriented tables run whole and fed in tiny receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "rtl/LwException.h"
#include "net/LwIOHandlerStream.h"
#include "net/LwTCPClient.h"

namespace lw {
namespace {

// Receive sizes every line-oriented table runs with: whole, then in tiny chunks.
constexpr int kChunkSizes[] = {TLwTCPConnection::kDefaultBufferSize, 1, 3};

// A connected client whose server sends serverBytes and then closes.
struct TStreamedClient {
    // Members are destroyed in reverse order, so the client goes before the transport it holds by
    // pointer. Swapping the two would leave the client with a dangling handler during its own
    // destruction.
    TLwIOHandlerStream Transport;  // declared first: outlives the client
    TLwTCPClient Client;
    // Collects the bytes the client writes, so a test can compare exactly what went out, line ends
    // included.
    TMemoryStream Sent;

    // The streams must be in the transport before Connect opens it. The input takes a string_view,
    // so a std::string built with an explicit length carries NUL bytes through.
    explicit TStreamedClient(std::string_view serverBytes, int chunkSize = TLwTCPConnection::kDefaultBufferSize)
    {
        // The input stream is handed over with its ownership, while the output is passed as the
        // address of a member because the tests read it back afterwards.
        Transport.SetInputStream(std::make_unique<TMemoryStream>(serverBytes));
        Transport.SetOutputStream(&Sent);
        Client.SetIOHandler(&Transport);
        // Set before Connect, so that the chosen size already holds for the first receive.
        Client.SetRecvBufferSize(chunkSize);
        Client.Connect();
    }
};

std::string Chunked(int size)
{
    return size == TLwTCPConnection::kDefaultBufferSize ? "whole" : "chunks of " + std::to_string(size);
}

// In these rows the text starts at the fifth character of each line, whatever the code looks like.
// "+OK 2 320" therefore loses its space and gives "2 320", while "-ERR no such message" has a
// four-character code and keeps the space.
TEST(LwTCPConnection, ReadReplyLinesParsesCodesAndText)
{
    // Text holds one entry per reply line. A bare "+OK" gives one empty string, not an empty list.
    struct Row {
        const char* Name;
        const char* Input;
        const char* TextCode;
        int NumericCode;
        std::vector<std::string> Text;
    };
    // The first line that is not blank fixes the code, and a dash after it keeps the reply open.
    // In the "abc" row, "xyz-two" does not match the prefix but is still taken as text, and "ABC
    // three" ends the reply while the code stays "abc". A short line such as "xy" ends it too and
    // adds an empty text.
    const Row rows[] = {
        {"+OK alone", "+OK\r\n", "+OK", 0, {""}},
        {"+OK with text", "+OK 2 320\r\n", "+OK", 0, {"2 320"}},
        {"-ERR keeps the space before its text", "-ERR no such message\r\n", "-ERR", 0, {" no such message"}},
        {"blank lines before the reply", "\r\n  \r\n\n+OK ready\r\n", "+OK", 0, {"ready"}},
        {"numeric code", "550 denied\r\n", "550", 550, {"denied"}},
        {"dash continues until code and space",
         "250-first\r\n250-second\r\n250 last\r\n",
         "250",
         250,
         {"first", "second", "last"}},
        {"continuation prefix compared without case",
         "abc-one\r\nxyz-two\r\nABC three\r\n",
         "abc",
         0,
         {"one", "two", "three"}},
        {"a line shorter than four ends the reply", "220-a\r\nxy\r\n", "220", 220, {"a", ""}},
        {"LF line ends", "+OK fine\n", "+OK", 0, {"fine"}},
    };
    for (const Row& row : rows) {
        for (int chunk : kChunkSizes) {
            SCOPED_TRACE(std::string(row.Name) + ", " + Chunked(chunk));
            // The extra line shows whether the reply was read too far or not far enough: the
            // ReadLine after the reply must return exactly this line.
            TStreamedClient s(std::string(row.Input) + "NEXT\r\n", chunk);
            s.Client.ReadReplyLines();
            EXPECT_EQ(s.Client.LastReply().TextCode(), row.TextCode);
            EXPECT_EQ(s.Client.LastReply().NumericCode(), row.NumericCode);
            EXPECT_EQ(s.Client.LastReply().Text().Items(), row.Text);
            EXPECT_EQ(s.Client.ReadLine(), "NEXT");  // the reply was read exactly
        }
    }
}

// By default LF ends a line, and one CR directly before it is dropped. In "a\rb\r\n\r" the first
// CR is therefore content, and the last one is an unfinished line that ReadLine never returns.
TEST(LwTCPConnection, ReadLineHandlesEveryLineEnd)
{
    struct Row {
        const char* Name;
        std::string Input;
        std::vector<std::string> Lines;
    };
    // The NUL row passes a length to std::string, because a plain literal would be cut at the NUL
    // and the row would test only "a".
    const Row rows[] = {
        {"LF", "a\nb\n", {"a", "b"}},
        {"CR LF (split across two receives when chunked)", "a\r\nbc\r\n", {"a", "bc"}},
        {"a lone CR stays in the line", "a\rb\r\n\r", {"a\rb"}},
        {"empty lines", "\r\n\n", {"", ""}},
        {"a NUL byte stays in the line", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    for (const Row& row : rows) {
        for (int chunk : kChunkSizes) {
            SCOPED_TRACE(std::string(row.Name) + ", " + Chunked(chunk));
            TStreamedClient s(row.Input, chunk);
            for (const std::string& expected : row.Lines) EXPECT_EQ(s.Client.ReadLine(), expected);
            // What is left is not a line: the server's close ends the read.
            EXPECT_THROW((void)s.Client.ReadLine(), ELwConnClosedGracefully);
        }
    }
}

// With BareCRLineEnds (the lines of a message), a CR that no LF follows ends a
// line as well; CR LF and LF lines read as before. Every row also runs in tiny
// receives, so a CR often arrives without the byte after it. "|" in Lines marks
// a line read with PeekLineView before it is read (both must agree).
TEST(LwTCPConnection, BareCRLineEndsEndLinesAtALoneCR)
{
    // Lines may hold a "|" entry followed by the same line without the mark: the peek must leave
    // the line in place for the read after it.
    struct Row {
        const char* Name;
        std::string Input;
        std::vector<std::string> Lines;
        std::string Rest;  // left unread when the server closes (no line)
    };
    // In "a\r\r\nb\r\r\r\nc\n" the CR CR LF after "a" is one line end. After "b" the first CR ends
    // the line on its own, and the CR CR LF that remains ends an empty line, giving "a", "b", "",
    // "c". A dot that starts a line after a lone CR is returned with one more dot, so "..b" comes
    // back as "...b", while "." after CR LF stays as sent.
    const Row rows[] = {
        {"CR LF", "a\r\nbc\r\n", {"a", "bc"}, ""},
        {"LF", "a\nbc\n", {"a", "bc"}, ""},
        {"CR", "a\rbc\r\rd\r", {"a", "bc", "", "d"}, ""},
        {"mixed", "h: 1\r\nh: 2\rh: 3\n\rbody\r\n", {"h: 1", "h: 2", "h: 3", "", "body"}, ""},
        {"CR CR LF is one line end", "a\r\r\nb\r\r\r\nc\n", {"a", "b", "", "c"}, ""},
        {"a CR at the end of the data ends the last line", "a\r\nlast\r", {"a", "|last", "last"}, ""},
        {"a CR CR at the end of the data ends two lines", "x\r\r", {"x", "|", ""}, ""},
        {"unfinished line without CR", "a\rrest", {"a"}, "rest"},
        {"a dot after a lone CR comes back doubled", "a\r.\r..b\r\n.\r\n", {"a", "|..", "..", "...b", "."}, ""},
        {"a dot after CR LF is as sent", ".\r\n..x\n", {".", "..x"}, ""},
        {"a NUL byte stays in the line", std::string("a\0b\rc\n", 6), {std::string("a\0b", 3), "c"}, ""},
    };
    for (const Row& row : rows) {
        for (int chunk : kChunkSizes) {
            SCOPED_TRACE(std::string(row.Name) + ", " + Chunked(chunk));
            TStreamedClient s(row.Input, chunk);
            s.Client.SetBareCRLineEnds(true);
            for (const std::string& expected : row.Lines) {
                if (expected.starts_with('|')) {
                    // The mark is cut off before comparing. For "last\r" at the end of the data,
                    // even the peek must wait for the close, which proves that no LF follows the
                    // CR.
                    EXPECT_EQ(s.Client.PeekLineView(100), expected.substr(1));
                } else {
                    EXPECT_EQ(s.Client.ReadLine(), expected);
                }
            }
            EXPECT_THROW((void)s.Client.ReadLine(), ELwConnClosedGracefully);
            // A failed read must not swallow bytes. For "a\rrest" the unfinished "rest" is still
            // in the buffer after the exception, while a final CR has already ended its line and
            // leaves nothing.
            EXPECT_EQ(s.Client.InputBuffer(), row.Rest);
        }
    }
}

// The fast path that CaptureLines takes agrees with ReadLine, also when a CR
// waits at the end of a receive for the byte after it.
TEST(LwTCPConnection, CaptureLinesEndsLinesAtALoneCRWhenAsked)
{
    for (int chunk : kChunkSizes) {
        SCOPED_TRACE(Chunked(chunk));
        // The "." after a lone CR must not end the capture. It is doubled on reading and loses the
        // extra dot when unstuffed, so "." and "..three" arrive as the server sent them. Only the
        // "." after CR LF is the terminator, which leaves "NEXT" for the next read.
        TStreamedClient s("one\rtwo\r\n\r.\r..three\r\n.\r\nNEXT\r\n", chunk);
        s.Client.SetBareCRLineEnds(true);
        TStringList lines;
        s.Client.CaptureLines(&lines);
        EXPECT_EQ(lines.Items(), (std::vector<std::string>{"one", "two", "", ".", "..three"}));
        EXPECT_EQ(s.Client.ReadLine(), "NEXT");
    }
}

// The line limit counts a lone CR as it counts the CR of a CR LF: a longer line
// comes in pieces as any other, however the bytes arrive.
TEST(LwTCPConnection, BareCRLinesObeyTheLineLimit)
{
    for (int chunk : kChunkSizes) {
        SCOPED_TRACE(Chunked(chunk));
        // With a limit of 5, "12345\r" counts six bytes. It comes as "12345" marked as split, and
        // then an empty piece that ends the line. "123456\r" gives "12345" marked as split and
        // then "6".
        TStreamedClient s("12345\r123456\rok\r\n", chunk);
        s.Client.SetBareCRLineEnds(true);
        s.Client.SetMaxLineLength(5);
        s.Client.SetMaxLineAction(TLwMaxLineAction::maSplit);
        std::vector<std::string> got;
        for (int i = 0; i < 5; ++i) {
            const std::string line = s.Client.ReadLine();
            // ReadLineSplit tells whether the line just read was cut at the limit, so it has to be
            // asked before the next ReadLine.
            got.push_back(line + (s.Client.ReadLineSplit() ? "+" : ""));
        }
        EXPECT_EQ(got, (std::vector<std::string>{"12345+", "", "12345+", "6", "ok"}));
    }
}

// With another terminator, CR LF is ordinary content, so the second line keeps its "\r\n".
// Receives of 1 and 3 bytes cut the five-byte "<END>" apart, so a search that looked only at the
// newest bytes would miss it.
TEST(LwTCPConnection, ReadLineWithAnotherTerminatorFindsItAcrossReceives)
{
    for (int chunk : kChunkSizes) {
        SCOPED_TRACE(Chunked(chunk));
        TStreamedClient s("one<END>two\r\n<END>", chunk);
        EXPECT_EQ(s.Client.ReadLine("<END>"), "one");
        EXPECT_EQ(s.Client.ReadLine("<END>"), "two\r\n");
    }
}

TEST(LwTCPConnection, LongestAcceptedLineIsMaxLineLengthBytesBeforeTheLF)
{
    // The limit counts the bytes before the LF, and a CR is one of them. A line ended by CR LF can
    // therefore hold one visible byte less than a line ended by LF alone, as the second line of
    // this input shows.
    const std::string longest(TLwTCPConnection::kDefaultMaxLineLength, 'x');
    TStreamedClient fits(longest + "\n" + std::string(TLwTCPConnection::kDefaultMaxLineLength - 1, 'y') + "\r\n");
    EXPECT_EQ(fits.Client.ReadLine(), longest);
    EXPECT_EQ(fits.Client.ReadLine().size(), TLwTCPConnection::kDefaultMaxLineLength - 1u);  // CR counted

    TStreamedClient tooLong(longest + "x\n");
    EXPECT_THROW((void)tooLong.Client.ReadLine(), ELwReadLnMaxLineLengthExceeded);
    // The same text that fits with a bare LF is one byte too long here, only because of its CR.
    TStreamedClient crTooLong(longest + "\r\n");
    EXPECT_THROW((void)crTooLong.Client.ReadLine(), ELwReadLnMaxLineLengthExceeded);
}

// The limit is 5 in these rows. "1234567890" has no LF at all and still raises, so the check
// cannot wait for a line end; otherwise a server that never sends one could fill the buffer
// without bound.
TEST(LwTCPConnection, TooLongLinesRaiseOrSplit)
{
    struct Row {
        const char* Name;
        const char* Input;
        TLwMaxLineAction Action;
        bool Raises;
        std::vector<std::string> Lines;  // with a trailing "+" when ReadLineSplit was set
    };
    // "123456789012\n" splits into "12345", "67890" and "12"; the last piece has its line end and
    // is not marked. In "123456\r\n" the CR belongs to the line end, so the last piece is "6"
    // without it.
    const Row rows[] = {
        {"at the limit", "12345\nok\n", TLwMaxLineAction::maException, false, {"12345", "ok"}},
        {"one over the limit raises", "123456\nok\n", TLwMaxLineAction::maException, true, {}},
        {"over the limit without any LF yet raises", "1234567890", TLwMaxLineAction::maException, true, {}},
        {"split into pieces", "123456789012\nok\n", TLwMaxLineAction::maSplit, false, {"12345+", "67890+", "12", "ok"}},
        {"split of a CR LF line", "123456\r\n", TLwMaxLineAction::maSplit, false, {"12345+", "6"}},
    };
    for (const Row& row : rows) {
        for (int chunk : kChunkSizes) {
            SCOPED_TRACE(std::string(row.Name) + ", " + Chunked(chunk));
            TStreamedClient s(row.Input, chunk);
            s.Client.SetMaxLineLength(5);
            s.Client.SetMaxLineAction(row.Action);
            if (row.Raises) {
                EXPECT_THROW((void)s.Client.ReadLine(), ELwReadLnMaxLineLengthExceeded);
                // With small receives the limit may be hit as soon as the sixth byte arrives,
                // while a whole receive also brings what follows. Only the first six bytes are in
                // the buffer in each case, so only they are compared.
                EXPECT_EQ(s.Client.InputBuffer().substr(0, 6), std::string(row.Input).substr(0, 6));  // kept
                continue;
            }
            for (const std::string& expected : row.Lines) {
                const std::string line = s.Client.ReadLine();
                EXPECT_EQ(line + (s.Client.ReadLineSplit() ? "+" : ""), expected);
            }
        }
    }
}

TEST(LwTCPConnection, MaxLineLengthZeroMeansNoLimit)
{
    // 100002 bytes in receives of at most 4096 take at least 25 receives, so the line must grow
    // across many of them without the limit stepping in.
    const std::string huge(100000, 'z');
    TStreamedClient s(huge + "\r\n", 4096);
    s.Client.SetMaxLineLength(0);
    EXPECT_EQ(s.Client.ReadLine(), huge);
}

// The argument is the number of blank lines to put up with. A line of spaces and tabs counts as
// blank, and an empty result means that the count ran out, not that the server closed.
TEST(LwTCPConnection, ReadNonBlankLineSkipsBlankLinesAndTrims)
{
    TStreamedClient s("\r\n \t\r\n  +OK hi  \r\n\r\n\r\nlast\r\n");
    EXPECT_EQ(s.Client.ReadNonBlankLine(5), "+OK hi");
    EXPECT_EQ(s.Client.ReadNonBlankLine(2), "");  // gives up after two blank lines
    EXPECT_EQ(s.Client.ReadNonBlankLine(2), "last");
}

// The count leaves out the terminator, which is consumed but not stored. Unstuffing removes one
// dot only where a line starts with two: ".." becomes ".", while ".x" stays whole.
TEST(LwTCPConnection, CaptureLinesUnstuffsDotsAndStopsAtTheTerminator)
{
    struct Row {
        const char* Name;
        bool Unstuff;
        std::vector<std::string> Lines;
    };
    const Row rows[] = {
        {"unstuffed", true, {".", ".x", "plain", ""}},
        {"kept as sent", false, {"..", ".x", "plain", ""}},
    };
    for (const Row& row : rows) {
        for (int chunk : kChunkSizes) {
            SCOPED_TRACE(std::string(row.Name) + ", " + Chunked(chunk));
            TStreamedClient s("..\r\n.x\r\nplain\r\n\r\n.\r\n...\r\n", chunk);
            TStringList lines;
            EXPECT_EQ(s.Client.CaptureLines(&lines, ".", row.Unstuff), 4);
            EXPECT_EQ(lines.Items(), row.Lines);
            // ReadLine does no unstuffing, so all three dots come back.
            EXPECT_EQ(s.Client.ReadLine(), "...");  // the line after the terminator is left unread
        }
    }
}

TEST(LwTCPConnection, CaptureLinesObeysTheLineLimit)
{
    for (int chunk : kChunkSizes) {
        SCOPED_TRACE(Chunked(chunk));
        TStreamedClient raises("ok\r\n123456\r\n.\r\n", chunk);
        raises.Client.SetMaxLineLength(5);
        TStringList lines;
        EXPECT_THROW((void)raises.Client.CaptureLines(&lines), ELwReadLnMaxLineLengthExceeded);
        // Lines captured before the failure stay in the list, so a caller that catches the
        // exception holds a partial result.
        EXPECT_EQ(lines.Items(), (std::vector<std::string>{"ok"}));

        TStreamedClient splits("ok\r\n123456\r\n.\r\n", chunk);
        splits.Client.SetMaxLineLength(5);
        splits.Client.SetMaxLineAction(TLwMaxLineAction::maSplit);
        // The list still holds "ok" from the first half of the test.
        lines.Clear();
        // Each piece of a split line counts as a line of its own: "ok", "12345" and "6" make 3.
        EXPECT_EQ(splits.Client.CaptureLines(&lines), 3);
        EXPECT_EQ(lines.Items(), (std::vector<std::string>{"ok", "12345", "6"}));
    }
}

// Consumed bytes stay in memory in front of an offset, so taking many short lines does not move
// the rest each time. Only PrepareAppend compacts, once the consumed part has reached the
// threshold.
TEST(LwInputBuffer, ConsumingAdvancesAnOffsetAndCompactsOnlyAfter32768Bytes)
{
    TLwInputBuffer b;
    const std::size_t half = TLwInputBuffer::kCompactAfter / 2;
    // PrepareAppend gives room to write in, and CommitAppend makes the bytes count. Asking for
    // 65536 and filling 49152 leaves free space, so a later PrepareAppend(1) has no need to grow
    // and a moved pointer can only come from compaction.
    std::fill_n(b.PrepareAppend(4 * half), 3 * half, 'a');  // room to spare
    b.CommitAppend(3 * half);
    b.Consume(half);
    // View starts at the first unread byte. If this address is unchanged after PrepareAppend, the
    // data has not moved.
    const char* before = b.View().data();
    (void)b.PrepareAppend(1);  // fewer than 32768 consumed bytes: nothing moves
    EXPECT_EQ(b.View().data(), before);
    b.Consume(half);
    (void)b.PrepareAppend(1);  // 32768 consumed: the rest moves to the front
    EXPECT_NE(b.View().data(), before);
    EXPECT_EQ(b.Size(), half);
    b.Consume(half);  // removing everything empties it
    EXPECT_TRUE(b.Empty());
}

// The capture can go to a stream or be dropped. A stream gets CR LF after each line even where the
// server sent a bare LF. With monostate the lines are still counted and read through the
// terminator, so the connection stays in step.
TEST(LwTCPConnection, CaptureLinesWritesStreamsWithCRLFOrDropsTheLines)
{
    TStreamedClient s("a\nb\r\n.\r\nc\r\n.\r\n");
    TMemoryStream stream;
    EXPECT_EQ(s.Client.CaptureLines(&stream), 2);
    EXPECT_EQ(stream.DataString(), "a\r\nb\r\n");
    EXPECT_EQ(s.Client.CaptureLines(std::monostate{}), 1);
    EXPECT_EQ(s.Client.InputBuffer(), "");
}

TEST(LwTCPConnection, CaptureLinesReportsOneReadPeriodCountingLineEnds)
{
    TStreamedClient s("ab\r\nc\n.\r\nrest\r\n");
    std::vector<std::string> events;
    s.Client.OnWorkBegin = [&](TLwComponent*, TWorkMode, std::int64_t max) {
        events.push_back("begin " + std::to_string(max));
    };
    s.Client.OnWork = [&](TLwComponent*, TWorkMode m, std::int64_t n) {
        events.push_back((m == TWorkMode::wmRead ? "read " : "write ") + std::to_string(n));
    };
    s.Client.OnWorkEnd = [&](TLwComponent*, TWorkMode) { events.push_back("end"); };
    (void)s.Client.CaptureLines(std::monostate{});
    // Totals are running sums per line with its line end: "ab\r\n" is 4, "c\n" makes 6 and the
    // terminator ".\r\n" makes 9. "rest" arrived in the same receive but is not counted, so
    // progress follows the lines taken and not the bytes received.
    EXPECT_EQ(events, (std::vector<std::string>{"begin 0", "read 4", "read 6", "read 9", "end"}));
    events.clear();
    (void)s.Client.ReadLine();  // outside a period: no events
    EXPECT_TRUE(events.empty());
}

// A progress display opened by the begin event relies on the end event, so the period must close
// even when the capture leaves by an exception.
TEST(LwTCPConnection, CaptureLinesEndsItsPeriodWhenTheServerCloses)
{
    TStreamedClient s("one\r\ntwo\r\n");
    int begins = 0;
    int ends = 0;
    s.Client.OnWorkBegin = [&](TLwComponent*, TWorkMode, std::int64_t) { ++begins; };
    s.Client.OnWorkEnd = [&](TLwComponent*, TWorkMode) { ++ends; };
    TStringList lines;
    EXPECT_THROW((void)s.Client.CaptureLines(&lines), ELwConnClosedGracefully);
    EXPECT_EQ(lines.Count(), 2);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
}

TEST(LwTCPConnection, SendCommandWritesTheLineAndChecksTheReply)
{
    // The replies are used up in order, one per command, and the two 550 lines form a single
    // reply.
    TStreamedClient s("-ERR unknown\r\n+OK 1 2\r\n550-no\r\n550 never\r\n+OK after\r\n");
    EXPECT_EQ(s.Client.SendCommand("NOOP"), 0);  // no allowed code: nothing raises
    // "+OK" has the numeric code 0, so 0 is the allowed code to pass for a command answered that
    // way.
    EXPECT_EQ(s.Client.SendCommand("STAT", 0), 0);
    try {
        (void)s.Client.SendCommand("DELE 1", 250);
        FAIL() << "refused reply did not raise";
    } catch (const ELwProtocolReplyError& e) {
        EXPECT_EQ(e.ReplyCode(), 550);
        // The message is the reply text without its codes, each line followed by CR LF.
        EXPECT_STREQ(e.what(), "no\r\nnever\r\n");
    }
    // The refused reply was read to its last line before the exception was raised. Had "550 never"
    // been left behind, this command would take it for its own reply.
    EXPECT_EQ(s.Client.SendCommand("NOOP", 0), 0);  // still in step after the refusal
    EXPECT_EQ(s.Client.LastReply().Text()[0], "after");
    EXPECT_EQ(s.Sent.DataString(), "NOOP\r\nSTAT\r\nDELE 1\r\nNOOP\r\n");
}

TEST(LwTCPConnection, ServerCloseLeavesBufferedLinesReadableThenRaisesAfterTheEvents)
{
    for (int chunk : kChunkSizes) {
        SCOPED_TRACE(Chunked(chunk));
        TStreamedClient s("+OK a\r\n+OK b\r\n", chunk);
        std::vector<std::string> events;
        s.Client.OnStatus = [&](TLwComponent*, TLwStatus, const std::string& text) { events.push_back(text); };
        s.Client.OnDisconnected = [&](TLwComponent* sender) {
            EXPECT_EQ(sender, &s.Client);
            events.push_back("OnDisconnected");
        };
        EXPECT_EQ(s.Client.ReadLine(), "+OK a");
        EXPECT_EQ(s.Client.ReadLine(), "+OK b");
        try {
            (void)s.Client.ReadLine();
            FAIL() << "read after the close did not raise";
        } catch (const ELwConnClosedGracefully& e) {
            EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
        }
        // When the server closes, the status text comes before OnDisconnected. A call to
        // Disconnect gives a different order, with "Disconnected." last.
        EXPECT_EQ(events, (std::vector<std::string>{"Disconnected.", "OnDisconnected"}));
        EXPECT_TRUE(s.Client.ClosedGracefully());
        EXPECT_FALSE(s.Client.Connected());
        EXPECT_EQ(events.size(), 2u);  // noticed once
        // Writing after the server's close raises the same exception as reading, not the one for a
        // client that was never connected.
        EXPECT_THROW(s.Client.WriteLine("QUIT"), ELwConnClosedGracefully);
    }
}

TEST(LwTCPConnection, BufferedLinesSurviveTheCloseBeingNoticedEarly)
{
    // Chunks of 3 bring the close while "+OK b" is still being assembled.
    TStreamedClient s("+OK a\r\n+OK b\r\npartial", 3);
    EXPECT_EQ(s.Client.ReadLine(), "+OK a");
    EXPECT_EQ(s.Client.ReadLine(), "+OK b");
    EXPECT_THROW((void)s.Client.ReadLine(), ELwConnClosedGracefully);  // an unterminated line is not a line
}

TEST(LwTCPConnection, DisconnectAnnouncesInOrderOnlyWhenOpen)
{
    TLwTCPClient never;
    std::vector<std::string> events;
    never.OnStatus = [&](TLwComponent*, TLwStatus, const std::string& text) { events.push_back(text); };
    never.OnDisconnected = [&](TLwComponent*) { events.push_back("OnDisconnected"); };
    never.Disconnect();
    EXPECT_TRUE(events.empty());

    TStreamedClient s("+OK\r\n");
    // The copied handlers still refer to the same events vector, which is empty up to here. What
    // it holds afterwards therefore comes from this client alone.
    s.Client.OnStatus = never.OnStatus;
    s.Client.OnDisconnected = never.OnDisconnected;
    s.Client.Disconnect();
    EXPECT_EQ(events, (std::vector<std::string>{"Disconnecting.", "OnDisconnected", "Disconnected."}));
    EXPECT_FALSE(s.Client.Connected());
    s.Client.Disconnect();  // already closed: nothing more
    EXPECT_EQ(events.size(), 3u);
}

// Asking for the state without a transport is allowed and answers false; only reading and writing
// raise.
TEST(LwTCPConnection, ReadsAndWritesWithoutTransportRaiseNotConnected)
{
    TLwTCPClient c;
    try {
        c.WriteLine("NOOP");
        FAIL();
    } catch (const ELwNotConnected& e) {
        EXPECT_STREQ(e.what(), "Not Connected");
    }
    EXPECT_THROW((void)c.ReadLine(), ELwNotConnected);
    EXPECT_FALSE(c.Connected());
}

// The helper's constructor has already connected, so this Connect is the second one.
TEST(LwTCPConnection, ConnectOnAnOpenTransportRaisesAlreadyConnected)
{
    TStreamedClient s("+OK\r\n");
    try {
        s.Client.Connect();
        FAIL();
    } catch (const ELwAlreadyConnected& e) {
        EXPECT_STREQ(e.what(), "Already connected.");
    }
    EXPECT_TRUE(s.Client.Connected());  // the open connection is untouched
}

TEST(LwTCPConnection, ConnectEmptiesTheInputBufferAndReopens)
{
    TLwIOHandlerStream transport;
    // The input is a local object passed by address, so the transport must not delete it. It is
    // also needed again for the second Connect.
    transport.FreeStreams = false;
    TMemoryStream input("+OK one\r\nleft over\r\n");
    transport.SetInputStream(&input);
    TLwTCPClient c;
    c.SetIOHandler(&transport);
    c.Connect();
    EXPECT_EQ(c.ReadLine(), "+OK one");
    // The first receive takes the whole input, so "left over" already waits in the buffer when the
    // first line is returned.
    EXPECT_FALSE(c.InputBuffer().empty());
    c.Disconnect();
    c.Connect();
    // Bytes left from the earlier session must be gone, or the first command after reconnecting
    // would read them as its reply.
    EXPECT_TRUE(c.InputBuffer().empty());
    EXPECT_FALSE(c.ClosedGracefully());
}

// "abc" and "def" make 6 bytes, below the threshold of 8, so nothing is sent. "ghij" makes 10:
// exactly 8 go out and "ij" stays. Closing the buffer then sends "ijk", so a caller that forgets
// to close it leaves the tail unsent.
TEST(LwTCPConnection, WriteBufferCollectsUntilThresholdAndSendsTheRestOnClose)
{
    TStreamedClient s("");
    s.Client.OpenWriteBuffer(8);
    s.Client.Write("abc");
    s.Client.Write("def");
    EXPECT_EQ(s.Sent.DataString(), "");
    s.Client.Write("ghij");  // 10 bytes collected: the first 8 go
    EXPECT_EQ(s.Sent.DataString(), "abcdefgh");
    s.Client.Write("k");
    s.Client.CloseWriteBuffer();
    EXPECT_EQ(s.Sent.DataString(), "abcdefghijk");
    s.Client.Write("!");  // no longer collecting
    EXPECT_EQ(s.Sent.DataString(), "abcdefghijk!");
}

TEST(LwTCPConnection, SentBytesCountAsWriteProgressInsideAPeriod)
{
    TStreamedClient s("");
    std::vector<std::int64_t> totals;
    s.Client.OnWork = [&](TLwComponent*, TWorkMode m, std::int64_t n) {
        if (m == TWorkMode::wmWrite) totals.push_back(n);
    };
    s.Client.WriteLine("USER a");  // no period open: no event
    {
        // The period lasts as long as this object, so the inner braces decide which writes are
        // counted.
        TLwWorkPeriod period(s.Client, TWorkMode::wmWrite);
        s.Client.WriteLine("USER a");
        s.Client.WriteLine("PASS b");
    }
    // Each line is six characters plus CR LF, so the running total goes from 8 to 16. The line
    // written before the period is not part of it.
    EXPECT_EQ(totals, (std::vector<std::int64_t>{8, 16}));
}

// Setting either form of the code rewrites the other. Text that is not a decimal number gives 0: a
// parser that guesses the base would turn "0x1F" into 31. In the other direction 2 becomes "2",
// without padding to three digits.
TEST(LwTCPConnection, ReplyCodeRecordKeepsCodeAndTextInStep)
{
    TLwRFCReply r;
    r.SetTextCode("250");
    EXPECT_EQ(r.NumericCode(), 250);
    r.SetTextCode("+OK");
    EXPECT_EQ(r.NumericCode(), 0);
    EXPECT_EQ(r.TextCode(), "+OK");
    r.SetNumericCode(2);
    EXPECT_EQ(r.TextCode(), "2");
    r.SetTextCode("0x1F");  // not a decimal number
    EXPECT_EQ(r.NumericCode(), 0);
    r.Text().Add("x");
    r.Clear();
    EXPECT_EQ(r.NumericCode(), 0);
    EXPECT_EQ(r.TextCode(), "");
    EXPECT_TRUE(r.Text().Empty());
}

}  // namespace
}  // namespace lw
