// One open connection as a line-oriented command and reply channel: buffers the
// bytes that arrive, cuts them into lines, writes command lines, reads server
// replies, reads multi-line data up to a terminator line with dot-unstuffing,
// and notices when the peer has closed the connection.
//
// The bytes move through a transport (TLwIOHandler): sockets, two byte streams,
// or any other implementation. Everything runs on the caller's thread and
// blocks; while a read waits, the anti-freeze (LwAntiFreeze.h) may let the
// window process its messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/LwComponent.h"
#include "rtl/LwStreams.h"
#include "rtl/LwStringList.h"

namespace lw {

// Timeouts are milliseconds, with two special values.
constexpr int TimeoutDefault = -1;   // the connection's ReadTimeout (0 there means no limit)
constexpr int TimeoutInfinite = -2;  // no limit

enum class TLwMaxLineAction { maException, maSplit };

// A server reply: its code (numeric and as text) and its text lines.
class TLwRFCReply {
public:
    [[nodiscard]] int NumericCode() const noexcept { return FNumericCode; }
    // A value greater than 0 also sets TextCode to its decimal text.
    void SetNumericCode(int value);
    [[nodiscard]] const std::string& TextCode() const noexcept { return FTextCode; }
    // A non-empty value also sets NumericCode to its decimal value (0 when it is not a number).
    void SetTextCode(const std::string& value);
    [[nodiscard]] TStringList& Text() noexcept { return FText; }
    [[nodiscard]] const TStringList& Text() const noexcept { return FText; }
    void Clear();

private:
    int FNumericCode = 0;
    std::string FTextCode;
    TStringList FText;
};

// What one receive or send moved: Count bytes, or a failure with the socket error
// number in Error (the numbers of LwIOHandlerSocket.h). Count 0 without an error
// means that the other side has closed (receive) or that nothing could be sent.
struct TLwIOResult {
    std::size_t Count = 0;
    int Error = 0;
};

// Where and how a client connects; transports without a network ignore it.
struct TLwConnectTarget {
    std::string Host;
    int Port = 0;
    std::string BoundIP;  // local address to bind; empty = any
    int BoundPort = 0;    // local port to bind; 0 = any
    int Timeout = TimeoutDefault;
};

// The transport interface. Open sets the active flag and Close clears it.
class TLwIOHandler : public TLwComponent {
public:
    virtual void Open() = 0;
    virtual void Close() = 0;
    [[nodiscard]] virtual bool IsOpen() const = 0;
    // True when a receive will not block, within timeoutMs (>= 0) or without limit (TimeoutInfinite).
    [[nodiscard]] virtual bool Readable(int timeoutMs) = 0;
    virtual TLwIOResult Recv(char* buffer, std::size_t count) = 0;
    virtual TLwIOResult Send(const char* buffer, std::size_t count) = 0;
    // Octets that a send is sure to find room for in the system's buffers while the
    // peer reads nothing (0: not known). Pipelined commands up to this many never
    // leave a send waiting for a server that waits for its replies to be read.
    [[nodiscard]] virtual std::size_t SendRoom() const { return 0; }
    // Raises on failure; does nothing for transports without a network.
    virtual void ConnectToHost(const TLwConnectTarget& target) { (void)target; }
    // Secures the open connection with TLS from here on (STARTTLS). Transports
    // that cannot raise ELwTLSError.
    virtual void StartTLS();
};

class TLwTCPConnection;

// Watches the traffic of a connection (the traffic log). The connection calls
// Connect once its transport is connected, Disconnect whenever it closes the
// transport, Receive for every chunk received and Send for every chunk about to be
// sent; Send may change the chunk, and the changed bytes are what is sent.
class TLwIntercept {
public:
    TLwIntercept() = default;
    virtual ~TLwIntercept() = default;
    TLwIntercept(const TLwIntercept&) = delete;
    TLwIntercept& operator=(const TLwIntercept&) = delete;

    virtual void Connect(TLwTCPConnection& connection) = 0;
    virtual void Disconnect() = 0;
    virtual void Receive(std::string_view chunk) = 0;
    virtual void Send(std::string& chunk) = 0;
};

using TLwNotifyEvent = std::function<void(TLwComponent* Sender)>;

// Where CaptureLines puts the lines: nowhere, a string list (one item per line)
// or a byte stream (each line followed by CR LF). Null pointers mean nowhere.
using TLwCaptureDestination = std::variant<std::monostate, TStringList*, TStream*>;

// The bytes received and not yet consumed. Consuming advances an offset; the
// remaining bytes move to the front only once at least kCompactAfter consumed
// bytes have gathered (or when the space at the end runs out), so a view of the
// consumed bytes stays valid until the next append.
class TLwInputBuffer {
public:
    static constexpr std::size_t kCompactAfter = 32768;

    [[nodiscard]] std::string_view View() const noexcept { return {FData.get() + FBegin, FEnd - FBegin}; }
    [[nodiscard]] std::size_t Size() const noexcept { return FEnd - FBegin; }
    [[nodiscard]] bool Empty() const noexcept { return FEnd == FBegin; }
    void Consume(std::size_t count) noexcept;
    // Room for count more bytes at the end; CommitAppend then keeps the first n of them.
    [[nodiscard]] char* PrepareAppend(std::size_t count);
    void CommitAppend(std::size_t n) noexcept { FEnd += n; }
    void Clear() noexcept { FBegin = FEnd = 0; }

private:
    std::unique_ptr<char[]> FData;
    std::size_t FCapacity = 0;
    std::size_t FBegin = 0;
    std::size_t FEnd = 0;
};

// Where the first line of some bytes ends (see FindLineEnd).
struct TLwLineEnd {
    std::size_t Length = 0;  // bytes of the line, its end not included
    std::size_t Next = 0;    // where the next line begins
    bool LoneCR = false;     // the line ended in a CR that no LF follows
};

// Finds the end of the first line among the first window bytes of data: an LF,
// with the CR before it (and, when bareCR, the CR CR of a line end converted
// twice). When bareCR, a CR that no LF follows ends a line too, as old mailers
// and some gateways end their lines; a CR among the last bytes of data, which
// an LF may still follow, ends nothing yet unless final (no more bytes come).
// Bytes before from are known to hold no line end (nor a CR, bar the last two).
// Nothing when the window holds no line end.
[[nodiscard]] std::optional<TLwLineEnd> FindLineEnd(std::string_view data, std::size_t from, std::size_t window,
                                                    bool bareCR, bool final);

class TLwTCPConnection : public TLwComponent {
public:
    static constexpr int kDefaultMaxLineLength = 16384;
    static constexpr int kDefaultBufferSize = 32768;

    TLwTCPConnection();
    ~TLwTCPConnection() override;

    // Longest line, in bytes before the LF (a CR before it counted), that ReadLine
    // accepts by default; 0 = no limit.
    [[nodiscard]] int MaxLineLength() const noexcept { return FMaxLineLength; }
    void SetMaxLineLength(int value) { FMaxLineLength = value < 0 ? 0 : value; }
    [[nodiscard]] TLwMaxLineAction MaxLineAction() const noexcept { return FMaxLineAction; }
    void SetMaxLineAction(TLwMaxLineAction value) noexcept { FMaxLineAction = value; }
    // Milliseconds a read with the default timeout waits; 0 = no limit.
    [[nodiscard]] int ReadTimeout() const noexcept { return FReadTimeout; }
    void SetReadTimeout(int value) noexcept { FReadTimeout = value < 0 ? 0 : value; }
    // Most bytes taken from the transport by one receive.
    [[nodiscard]] int RecvBufferSize() const noexcept { return FRecvBufferSize; }
    void SetRecvBufferSize(int value) noexcept { FRecvBufferSize = value < 1 ? 1 : value; }
    [[nodiscard]] int SendBufferSize() const noexcept { return FSendBufferSize; }
    // Whether reads up to LF also end a line at a CR that no LF follows (off by
    // default: protocol replies end in CR LF, and a stray CR in one must not cut
    // it in two). The message reader turns it on for the lines of a message.
    // A line that begins after such a CR was not dot-stuffed by the server
    // (stuffing goes by CR LF lines), so a leading dot comes back doubled: every
    // line then reads as a stuffed one, and a "." there never ends the data.
    [[nodiscard]] bool BareCRLineEnds() const noexcept { return FBareCRLineEnds; }
    void SetBareCRLineEnds(bool value) noexcept { FBareCRLineEnds = value; }
    void SetSendBufferSize(int value) noexcept { FSendBufferSize = value < 1 ? 1 : value; }

    // Borrowed: the traffic log must outlive the connection or be unset first.
    [[nodiscard]] TLwIntercept* Intercept() const noexcept { return FIntercept; }
    void SetIntercept(TLwIntercept* value) noexcept { FIntercept = value; }
    // Borrowed: the transport must outlive the connection or be unset first. Without
    // one, Connect creates a socket transport that the connection owns.
    [[nodiscard]] TLwIOHandler* IOHandler() const noexcept { return FIOHandler; }
    void SetIOHandler(TLwIOHandler* value);

    TLwNotifyEvent OnDisconnected;
    // Sees every byte that a read takes from InputBuffer, in order, as it was
    // received (line ends included); the message reader keeps a message as
    // received with it. Unset (empty) by default.
    std::function<void(std::string_view consumed)> OnInputConsumed;

    // Reads one line ending in terminator (LF by default; with LF a CR before it is
    // dropped too, and with BareCRLineEnds a CR that no LF follows ends a line). maxLength -1 means MaxLineLength. A
    // line with more than maxLength bytes before its terminator raises ELwReadLnMaxLineLengthExceeded (maException, the
    // bytes stay buffered) or comes in pieces of maxLength bytes with ReadLineSplit set (maSplit). When a wait with a
    // non-default timeout runs out, returns "" with ReadLineTimedOut set.
    virtual std::string ReadLine(std::string_view terminator = "\n", int timeout = TimeoutDefault, int maxLength = -1);
    // ReadLine without the copy: the view stays valid until the next read.
    std::string_view ReadLineView(std::string_view terminator, int timeout, int maxLength);
    // The next line (up to LF, a CR before it dropped; see BareCRLineEnds) without consuming it,
    // waiting for it with the default timeout. At most maxLength bytes are
    // looked at: a longer line gives its first maxLength + 1 bytes. At the end
    // of the data (the peer closed) the bytes left are the line. The view stays
    // valid until the next read.
    std::string_view PeekLineView(std::size_t maxLength);
    // Reads exactly count bytes, waiting for them with the default timeout (the
    // byte-stream view of a connection uses it).
    void ReadBytes(void* buffer, std::size_t count);
    // The first line that is not blank after trimming, trimmed; at most maxTries reads.
    std::string ReadNonBlankLine(int maxTries);
    void Write(std::string_view text);
    // Sends text followed by CR LF.
    virtual void WriteLine(std::string_view text);
    // Sends text followed by CR LF, but the traffic log (Intercept) sees shown
    // instead: for lines that carry a credential (a password, a token, a SASL
    // response). The bytes sent are text, unchanged by the intercept.
    void WriteHiddenLine(std::string_view text, std::string_view shown);
    // The same for bytes as they are (several lines at once); shown likewise.
    void WriteHidden(std::string_view bytes, std::string_view shown);
    // WriteLine(command), then ReadReply with allowedCode (no check when -1).
    int SendCommand(std::string_view command, int allowedCode = -1);
    // Reads one reply and returns CheckReply of its code. An empty list accepts every reply.
    virtual int ReadReply(const std::vector<int>& allowedCodes);
    void ReadReplyLines();
    virtual int CheckReply(int code, const std::vector<int>& allowedCodes);
    // Raises ELwProtocolReplyError with the text of LastReply.
    [[noreturn]] virtual void RaiseReplyError();
    // Reads lines up to the terminator line (consumed, never stored); with unstuffDots
    // a line beginning ".." loses its first dot. Returns the number of lines stored.
    // Runs in one read work period. Lines are read with ReadLine's defaults (not
    // through an override of ReadLine).
    int CaptureLines(TLwCaptureDestination destination, std::string_view terminator = ".", bool unstuffDots = true);
    // One receive into InputBuffer (repeated while a receive brings nothing and the
    // connection stays open). Returns the bytes received, 0 when disconnected and not
    // raising, -1 when the wait ran out and not raising.
    virtual int FillInputBuffer(bool raiseIfDisconnected = true, int timeout = TimeoutDefault,
                                bool raiseOnTimeout = true);
    // Notices a peer close (closes the transport, status hsDisconnected, OnDisconnected)
    // and raises ELwConnClosedGracefully when disconnected and nothing (or, with
    // ignoreBuffer, not enough) is buffered.
    virtual void CheckDisconnect(bool raiseIfDisconnected = true, bool ignoreBuffer = false);
    virtual bool Connected();
    virtual void Disconnect();
    virtual void CloseTransport();
    // Ends the connection after a failure on it (a receive, send or wait that failed,
    // a reply that leaves the session out of step): closes the transport when it is
    // still open and announces the drop (hsDisconnected, OnDisconnected), unless
    // the connection closed it itself before (Disconnect, a noticed peer close).
    // Raises nothing.
    void CloseAfterFailure() noexcept;
    // Collects writes in memory; with threshold > 0, a write that makes the buffer
    // hold threshold bytes sends the first threshold of them.
    void OpenWriteBuffer(int threshold = -1);
    // Sends what was collected and stops collecting (also when sending fails).
    void CloseWriteBuffer();

    [[nodiscard]] TLwRFCReply& LastReply() noexcept { return FLastReply; }
    [[nodiscard]] const TLwRFCReply& LastReply() const noexcept { return FLastReply; }
    [[nodiscard]] std::string_view InputBuffer() const noexcept { return FInput.View(); }
    [[nodiscard]] bool ClosedGracefully() const noexcept { return FClosedGracefully; }
    [[nodiscard]] bool ReadLineSplit() const noexcept { return FReadLineSplit; }
    [[nodiscard]] bool ReadLineTimedOut() const noexcept { return FReadLineTimedOut; }

protected:
    // Takes a whole buffered line ending in terminator (at most limit bytes before
    // it); false, with nothing removed, when there is none. searchedBytes receives
    // how many buffered bytes were searched.
    bool TakeBufferedLine(char terminator, std::size_t limit, std::string_view& line,
                          std::size_t* searchedBytes = nullptr);
    // The end of the first buffered line with a one-byte terminator, searched
    // from from within the first window bytes (FindLineEnd for LF).
    [[nodiscard]] std::optional<TLwLineEnd> FindBufferedLineEnd(char terminator, std::size_t from, std::size_t window,
                                                                bool final) const;
    // Removes the line and its end from InputBuffer; returns the line (a leading
    // dot doubled after a CR line end, see BareCRLineEnds), valid until the next read.
    std::string_view TakeLine(const TLwLineEnd& end);
    // Removes bytes from the front of InputBuffer and reports them as read progress.
    void RemoveInput(std::size_t count);
    // For Connect: empties InputBuffer and clears ClosedGracefully.
    void ResetInput() noexcept;
    // Makes the connection own a transport it created.
    void AdoptIOHandler(std::unique_ptr<TLwIOHandler> handler);
    [[nodiscard]] bool OwnsIOHandler() const noexcept { return FOwnedIOHandler != nullptr; }

private:
    // The line as it reads: a leading dot doubled after a CR line end.
    std::string_view AsStuffed(std::string_view line);
    bool WaitReadable(int timeout);
    void CheckStillOpenAfterPump();
    // Runs one call on the transport; any exception from it ends the connection
    // (CloseAfterFailure) before it goes on.
    template <class TCall>
    auto OnTransport(TCall&& call) -> decltype(call());
    void AnnounceDisconnected();
    void SendBytes(std::string_view bytes);
    [[noreturn]] void RaiseNotConnected();

    int FMaxLineLength = kDefaultMaxLineLength;
    TLwMaxLineAction FMaxLineAction = TLwMaxLineAction::maException;
    int FReadTimeout = 0;
    int FRecvBufferSize = kDefaultBufferSize;
    int FSendBufferSize = kDefaultBufferSize;
    TLwIntercept* FIntercept = nullptr;
    TLwIOHandler* FIOHandler = nullptr;
    std::unique_ptr<TLwIOHandler> FOwnedIOHandler;
    // An owned transport that Disconnect gave up: kept alive (closed) until the next
    // Connect or the end of the connection, because Disconnect may run from a window
    // event while a call of that transport is still on the stack.
    std::unique_ptr<TLwIOHandler> FRetiredIOHandler;

    TLwRFCReply FLastReply;
    TLwInputBuffer FInput;
    bool FClosedGracefully = false;
    bool FReadLineSplit = false;
    bool FReadLineTimedOut = false;
    bool FBareCRLineEnds = false;
    // The last line read ended in a CR that no LF followed (BareCRLineEnds).
    bool FAfterBareCR = false;
    // A line given back with its leading dot doubled.
    std::string FStuffedLine;
    bool FWriteBufferOpen = false;
    // While WriteHiddenLine sends: what the intercept sees instead of the bytes.
    const std::string* FHiddenShown = nullptr;
    int FWriteThreshold = -1;
    std::string FWriteBuffer;
};

}  // namespace lw
