/*
 * Moves bytes, lines and command replies between a protocol and its transport. The readers take
 * what they need from one input buffer and call FillInputBuffer when it runs short; replies are
 * built on the line readers. Writes go out at once or collect in a write buffer, and both ways
 * lead through SendBytes. FClosedGracefully links the two directions: a receive or send sets it
 * when the peer has closed, and CheckDisconnect then closes the transport and announces it. Views
 * returned by the line readers point into internal buffers, so they must be used before the next
 * read.
 */
#include "net/LwTCPConnection.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "net/LwAntiFreeze.h"
#include "rtl/LwException.h"
#include "net/LwIOHandlerSocket.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

// Winsock's numbers: the transport has to report receive errors in that numbering for
// FillInputBuffer's comparison to work.
constexpr int kSocketShutDown = 10058;
constexpr int kConnectionAborted = 10053;

bool IsAllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Finds the LF first, then looks for an earlier lone CR when bareCR is set. With bareCR,
// "ab\r\r\n" gives length 2 and next 5, while "ab\rcd\r\n" ends at the first CR with length 2 and
// next 3. No result means that the line needs more bytes or does not fit the window.
std::optional<TLwLineEnd> FindLineEnd(std::string_view data, std::size_t from, std::size_t window, bool bareCR,
                                      bool final)
{
    const std::size_t searchEnd = std::min(window, data.size());
    if (from >= searchEnd) return std::nullopt;
    const char* const base = data.data();
    const auto position = [base](const void* hit) {
        return static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    };
    const void* lf = std::memchr(base + from, '\n', searchEnd - from);
    // A CR that ends a line counts as a byte of it, as the CR before an LF does.
    std::size_t length = lf != nullptr ? position(lf) : std::min(searchEnd, window - 1);
    if (lf != nullptr && length > 0 && base[length - 1] == '\r') {
        --length;
        if (bareCR && length > 0 && base[length - 1] == '\r') --length;
    }
    // The fast path: CR LF and LF lines hold no CR before their end.
    const void* cr = bareCR && from < length ? std::memchr(base + from, '\r', length - from) : nullptr;
    if (cr == nullptr) {
        if (lf == nullptr) return std::nullopt;
        return TLwLineEnd{length, position(lf) + 1, false};
    }
    const std::size_t at = position(cr);
    // Without an LF, what follows the CR decides: a CR LF after it makes it part
    // of a line end beyond the window; the end of the data leaves it open.
    if (lf == nullptr) {
        const std::string_view after = data.substr(at + 1, 2);
        if (after == "\r\n") return std::nullopt;
        // After "ab\r" the next byte may still be the LF of a CR LF, so the answer has to wait.
        // Once final is set nothing can follow, and the CR ends the line.
        if ((after.empty() || after == "\r") && !final) return std::nullopt;
    }
    return TLwLineEnd{at, at + 1, true};
}

// ---- TLwRFCReply ----

void TLwRFCReply::SetNumericCode(int value)
{
    FNumericCode = value;
    // Zero or a negative value leaves the text code as it was.
    if (value > 0) FTextCode = IntToStr(value);
}

// An empty value clears the text code but keeps the number. Codes that are not all digits, such as
// "+OK" or "-5", set the number to 0.
void TLwRFCReply::SetTextCode(const std::string& value)
{
    FTextCode = value;
    if (value.empty()) return;
    std::int32_t code = 0;
    FNumericCode = IsAllDigits(value) && TryStrToInt(value, code) ? code : 0;
}

void TLwRFCReply::Clear()
{
    FNumericCode = 0;
    FTextCode.clear();
    FText.Clear();
}

// ---- TLwInputBuffer ----

void TLwInputBuffer::Consume(std::size_t count) noexcept
{
    // Only the offsets move; the bytes stay where they are, which lets TakeLine return a view of a
    // line it has already removed. An emptied buffer restarts at 0, sparing PrepareAppend a move.
    FBegin += std::min(count, Size());
    if (FBegin == FEnd) FBegin = FEnd = 0;
}

// Returns room for count bytes after the live ones without counting them as input yet. It may move
// or reallocate the data, so earlier views and pointers end here. With capacity 100, FBegin 30 and
// FEnd 90, a count of 40 fits once the 60 live bytes move to the front; a count of 50 needs 110,
// so the capacity doubles to 200.
char* TLwInputBuffer::PrepareAppend(std::size_t count)
{
    const std::size_t live = Size();
    if (FBegin >= kCompactAfter || (FEnd + count > FCapacity && live + count <= FCapacity)) {
        std::memmove(FData.get(), FData.get() + FBegin, live);
        FBegin = 0;
        FEnd = live;
    }
    if (FEnd + count > FCapacity) {
        const std::size_t capacity = std::max(FCapacity * 2, live + count);
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        if (live > 0) std::memcpy(data.get(), FData.get() + FBegin, live);
        FData = std::move(data);
        FCapacity = capacity;
        FBegin = 0;
        FEnd = live;
    }
    return FData.get() + FEnd;
}

// ---- TLwTCPConnection ----

TLwTCPConnection::TLwTCPConnection() = default;

TLwTCPConnection::~TLwTCPConnection()
{
    // Closes the transport without events; an owned one is freed with the connection.
    if (FIOHandler != nullptr && FIOHandler->IsOpen()) {
        // An exception leaving a destructor would terminate the program.
        try {
            FIOHandler->Close();
        } catch (...) {
        }
    }
}

// The default for a transport without TLS: it raises, so a caller cannot go on in plain text as if
// the connection had been secured.
void TLwIOHandler::StartTLS()
{
    throw ELwTLSError("This connection cannot be secured with TLS.");
}

// Takes a transport without owning it. An owned predecessor is retired rather than freed, so that
// a call still running inside it does not return into a destroyed object. Setting the current
// transport again changes nothing, ownership included.
void TLwTCPConnection::SetIOHandler(TLwIOHandler* value)
{
    if (value == FIOHandler) return;
    FIOHandler = value;
    if (FOwnedIOHandler) FRetiredIOHandler = std::move(FOwnedIOHandler);
}

// Frees both the retired and the previously owned transport, so neither may still have a call
// running in it.
void TLwTCPConnection::AdoptIOHandler(std::unique_ptr<TLwIOHandler> handler)
{
    FRetiredIOHandler.reset();
    FOwnedIOHandler = std::move(handler);
    FIOHandler = FOwnedIOHandler.get();
}

// Needed for every new connection: CloseTransport leaves FClosedGracefully set, and with it still
// set CheckDisconnect would close the newly opened transport at once.
void TLwTCPConnection::ResetInput() noexcept
{
    FInput.Clear();
    FClosedGracefully = false;
    FAfterBareCR = false;
}

void TLwTCPConnection::RemoveInput(std::size_t count)
{
    // The observer runs before Consume because its view is taken from the front of the buffer. The
    // count includes line ends.
    if (OnInputConsumed) OnInputConsumed(FInput.View().substr(0, count));
    FInput.Consume(count);
    DoWork(TWorkMode::wmRead, static_cast<std::int64_t>(count));
}

std::string TLwTCPConnection::ReadLine(std::string_view terminator, int timeout, int maxLength)
{
    return std::string(ReadLineView(terminator, timeout, maxLength));
}

// Copies in pieces: for 10 bytes with 4 buffered it takes 4, fills the buffer, then takes the
// other 6. If a read fails midway, the bytes already copied have left the input.
void TLwTCPConnection::ReadBytes(void* buffer, std::size_t count)
{
    char* out = static_cast<char*>(buffer);
    FAfterBareCR = false;
    while (count > 0) {
        if (FInput.Empty()) {
            CheckDisconnect(true, true);
            FillInputBuffer(true, TimeoutDefault, true);
            continue;
        }
        const std::size_t n = std::min(count, FInput.Size());
        std::memcpy(out, FInput.View().data(), n);
        RemoveInput(n);
        out += n;
        count -= n;
    }
}

// The common case of a single-byte terminator: a whole line of at most limit
// bytes is already buffered. Searches no further than limit + 1 bytes, so a too
// long line is left to the general path.
// Flattened: it runs once for every line read, and the calls it makes are small.
[[gnu::flatten]] bool TLwTCPConnection::TakeBufferedLine(char terminator, std::size_t limit, std::string_view& line,
                                                         std::size_t* searchedBytes)
{
    // For npos, limit + 1 would wrap to 0 and search nothing. With a limit of 5 the window is 6
    // bytes: "hello\n" fits, but "hello\r\n" does not, since its CR counts.
    const std::size_t searched = std::min(FInput.Size(), limit == std::string_view::npos ? limit : limit + 1);
    if (searchedBytes != nullptr) *searchedBytes = searched;
    const std::optional<TLwLineEnd> end = FindBufferedLineEnd(terminator, 0, searched, FClosedGracefully);
    if (!end) return false;
    FReadLineSplit = false;
    FReadLineTimedOut = false;
    line = TakeLine(*end);
    return true;
}

// Only an LF terminator gets the CR rules; any other byte is matched literally, and final has no
// effect on it.
std::optional<TLwLineEnd> TLwTCPConnection::FindBufferedLineEnd(char terminator, std::size_t from, std::size_t window,
                                                                bool final) const
{
    const std::string_view data = FInput.View();
    if (terminator == '\n') return FindLineEnd(data, from, window, FBareCRLineEnds, final);
    window = std::min(window, data.size());
    const void* hit = from < window ? std::memchr(data.data() + from, terminator, window - from) : nullptr;
    if (hit == nullptr) return std::nullopt;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - data.data());
    return TLwLineEnd{at, at + 1, false};
}

// A dot after a lone CR was not at the start of a line for a sender that ends lines with CR LF, so
// it was not doubled there. Doubling it here keeps it data: "a\r.\r\n" reads as "a" and "..", not
// as "a" and the "." that would end a capture.
std::string_view TLwTCPConnection::AsStuffed(std::string_view line)
{
    if (!FBareCRLineEnds || !FAfterBareCR || !line.starts_with('.')) return line;
    FStuffedLine.assign(1, '.').append(line);
    return FStuffedLine;
}

std::string_view TLwTCPConnection::TakeLine(const TLwLineEnd& end)
{
    // AsStuffed must run before the flag changes, because it asks how the previous line ended.
    const std::string_view line = AsStuffed(FInput.View().substr(0, end.Length));
    FAfterBareCR = end.LoneCR;
    RemoveInput(end.Next);
    return line;
}

// A maxLength of -1 means FMaxLineLength, and a limit that is still not positive means none. An
// empty result can be a blank line or a timeout; FReadLineTimedOut tells them apart.
std::string_view TLwTCPConnection::ReadLineView(std::string_view terminator, int timeout, int maxLength)
{
    if (maxLength == -1) maxLength = FMaxLineLength;
    if (terminator.empty()) terminator = "\n";
    FReadLineSplit = false;
    FReadLineTimedOut = false;
    constexpr std::size_t npos = std::string_view::npos;
    const std::size_t limit = maxLength > 0 ? static_cast<std::size_t>(maxLength) : npos;
    std::size_t scanned = 0;
    std::string_view line;
    if (terminator.size() == 1 && TakeBufferedLine(terminator[0], limit, line, &scanned)) return line;
    // A terminator of several bytes may straddle the end of the bytes already
    // searched; so may a CR LF (or CR CR LF) whose CR waited for what follows it.
    const std::size_t overlap = terminator.size() - 1;
    const std::size_t back = std::max<std::size_t>(overlap, 2);
    for (;;) {
        const std::string_view data = FInput.View();
        // Resumes a little before the end of the last search instead of at the start: after 100
        // bytes with a one-byte terminator, at 98.
        const std::size_t from = scanned > back ? scanned - back : 0;
        std::optional<TLwLineEnd> end;
        if (terminator.size() == 1) {
            end = FindBufferedLineEnd(terminator[0], from, limit == npos ? npos : limit + 1, FClosedGracefully);
        } else if (const std::size_t at = data.find(terminator, from); at != npos) {
            end = TLwLineEnd{at, at + terminator.size(), false};
        }
        scanned = data.size();
        // Bytes that can no longer begin a terminator belong to the line.
        const bool tooLong = end ? end->Length > limit : (limit != npos && scanned > limit + overlap);
        // With limit 5 and a two-byte terminator, 6 bytes without a match are still acceptable, as
        // the sixth may begin the terminator; 7 are too long. When this raises, the bytes stay in
        // the buffer.
        if (tooLong) {
            if (FMaxLineAction == TLwMaxLineAction::maException) throw ELwReadLnMaxLineLengthExceeded();
            FReadLineSplit = true;
            // The first piece begins the line; the pieces after it continue it.
            line = AsStuffed(data.substr(0, limit));
            FAfterBareCR = false;
            RemoveInput(limit);
            return line;
        }
        if (end) return TakeLine(*end);
        // Ignores buffered bytes: they were just searched without finding a line end, and a closed
        // connection will not bring one.
        CheckDisconnect(true, true);
        // An explicit timeout returns an empty line and keeps the partial one buffered for the
        // next call; the default timeout raises ELwReadTimeout instead.
        if (FillInputBuffer(true, timeout, timeout == TimeoutDefault) == -1) {
            FReadLineTimedOut = true;
            return {};
        }
    }
}

// Shows the next line without consuming it or changing FAfterBareCR. A line over the limit comes
// back as maxLength + 1 bytes, so the caller can tell: with 4, "abcdefg" gives "abcde".
std::string_view TLwTCPConnection::PeekLineView(std::size_t maxLength)
{
    for (;;) {
        const std::string_view data = FInput.View();
        if (const auto end = FindBufferedLineEnd('\n', 0, maxLength + 1, FClosedGracefully))
            return AsStuffed(data.substr(0, end->Length));
        if (data.size() > maxLength) return data.substr(0, maxLength + 1);
        if (FillInputBuffer(false, TimeoutDefault, true) == 0) {
            // The end of the data: the bytes left are the line (a CR at their end ends it).
            const std::string_view rest = FInput.View();
            const auto end = FindBufferedLineEnd('\n', 0, maxLength + 1, true);
            return AsStuffed(rest.substr(0, end ? end->Length : rest.size()));
        }
    }
}

// Returns an empty string when all maxTries lines were blank.
std::string TLwTCPConnection::ReadNonBlankLine(int maxTries)
{
    std::string result;
    for (int i = 0; i < maxTries && result.empty(); ++i) result = Trim(ReadLine());
    return result;
}

bool TLwTCPConnection::WaitReadable(int timeout)
{
    if (!TLwAntiFreeze::InUse()) return FIOHandler->Readable(timeout);
    // Waits in slices of IdleTimeOut (the remainder first) and lets the window
    // process its messages after each slice.
    const int slice = std::max(1, TLwAntiFreeze::Current()->IdleTimeOut);
    int remaining = timeout;
    // For a timeout of 250 and a slice of 100 the planned waits are 50, 100 and 100, shortened
    // when a window turn is due sooner. A timeout of 0 still polls once, because the wait is
    // capped by what remains.
    int wait = timeout == TimeoutInfinite ? slice : (timeout % slice != 0 ? timeout % slice : slice);
    for (;;) {
        // A slice ends when the window's next turn is due: a wait that data ended early
        // does not put it off by a whole slice more.
        wait = std::min({wait, timeout == TimeoutInfinite ? slice : remaining, TLwAntiFreeze::MillisecondsUntilTurn()});
        const bool readable = FIOHandler->Readable(wait);
        TLwAntiFreeze::DoProcess(!readable);
        // Has to precede the next use of FIOHandler: a Disconnect from a window event sets it to
        // null when the transport is owned.
        CheckStillOpenAfterPump();
        if (readable) return true;
        if (timeout != TimeoutInfinite) {
            remaining -= wait;
            if (remaining <= 0) return false;
        }
        wait = slice;
    }
}

// A window event run by the anti-freeze may have closed the connection.
void TLwTCPConnection::CheckStillOpenAfterPump()
{
    if (FIOHandler == nullptr || !FIOHandler->IsOpen()) RaiseNotConnected();
}

void TLwTCPConnection::RaiseNotConnected()
{
    throw ELwNotConnected();
}

// Runs one transport call. An exception from it closes the connection first and then goes on to
// the caller unchanged, which relies on CloseAfterFailure being noexcept.
template <class TCall>
auto TLwTCPConnection::OnTransport(TCall&& call) -> decltype(call())
{
    try {
        return call();
    } catch (...) {
        CloseAfterFailure();
        throw;
    }
}

// Returns the number of bytes added, 0 when the connection has ended without raising, or -1 for a
// timeout that is not to be raised. A default timeout with FReadTimeout 0 waits without limit.
int TLwTCPConnection::FillInputBuffer(bool raiseIfDisconnected, int timeout, bool raiseOnTimeout)
{
    if (timeout == TimeoutDefault) timeout = FReadTimeout == 0 ? TimeoutInfinite : FReadTimeout;
    CheckDisconnect(raiseIfDisconnected, false);
    if (!Connected()) {
        if (raiseIfDisconnected) RaiseNotConnected();
        return 0;
    }
    std::size_t n = 0;
    do {
        if (!OnTransport([&] { return WaitReadable(timeout); })) {
            if (raiseOnTimeout) throw ELwReadTimeout();
            return -1;
        }
        const auto want = static_cast<std::size_t>(FRecvBufferSize);
        char* chunk = FInput.PrepareAppend(want);
        const TLwIOResult received = OnTransport([&] { return FIOHandler->Recv(chunk, want); });
        n = received.Error == 0 ? received.Count : 0;
        // Zero bytes without an error is the peer's orderly close. The flag makes the
        // CheckDisconnect below close the transport and announce it.
        FClosedGracefully = received.Error == 0 && n == 0;
        if (received.Error != 0) {
            // Every receive error ends the connection (reset, time-out, abort...);
            // bytes buffered before a shut-down or an abort can still be read.
            CloseAfterFailure();
            const bool keepBuffered = received.Error == kSocketShutDown || received.Error == kConnectionAborted;
            if (!keepBuffered || FInput.Empty()) RaiseSocketError(received.Error);
        }
        if (n > 0) {
            if (FIntercept != nullptr) FIntercept->Receive({chunk, n});
            FInput.CommitAppend(n);
        }
        CheckDisconnect(raiseIfDisconnected, false);
    } while (n == 0 && Connected());
    return static_cast<int>(std::min<std::size_t>(n, std::numeric_limits<int>::max()));
}

// Turns a recorded close into a real one, announcing it only while the transport is still open, so
// that repeated checks do not repeat the events. Unread input holds back the exception unless
// ignoreBuffer is set. A null transport returns without raising, which is why callers also test
// Connected.
void TLwTCPConnection::CheckDisconnect(bool raiseIfDisconnected, bool ignoreBuffer)
{
    if (FIOHandler == nullptr) return;
    bool disconnected = !FIOHandler->IsOpen();
    if (FClosedGracefully) {
        if (FIOHandler->IsOpen()) {
            CloseTransport();
            AnnounceDisconnected();
        }
        disconnected = true;
    }
    if (disconnected && (FInput.Empty() || ignoreBuffer) && raiseIfDisconnected) throw ELwConnClosedGracefully();
}

// Not a plain getter: after the peer has closed, this call may close the transport and fire the
// disconnect events.
bool TLwTCPConnection::Connected()
{
    CheckDisconnect(false, false);
    return FIOHandler != nullptr && FIOHandler->IsOpen();
}

// Closes without announcing, which is left to the caller. The flag is set before Close so that
// CloseAfterFailure, if Close fails inside it, takes the connection as already handled. Buffered
// input is kept.
void TLwTCPConnection::CloseTransport()
{
    if (FIOHandler == nullptr) return;
    FClosedGracefully = true;
    if (FIntercept != nullptr) FIntercept->Disconnect();
    FIOHandler->Close();
}

void TLwTCPConnection::AnnounceDisconnected()
{
    DoStatus(TLwStatus::hsDisconnected);
    if (OnDisconnected) OnDisconnected(this);
}

void TLwTCPConnection::CloseAfterFailure() noexcept
{
    // Closed by the connection itself: already announced, or never opened.
    if (FIOHandler == nullptr || (!FIOHandler->IsOpen() && FClosedGracefully)) return;
    // Both branches leave the transport's end recorded in FClosedGracefully, so a second call for
    // the same failure returns early and announces nothing.
    try {
        if (FIOHandler->IsOpen()) {
            CloseTransport();
        } else {
            // The transport closed itself on the failure.
            FClosedGracefully = true;
            if (FIntercept != nullptr) FIntercept->Disconnect();
        }
        AnnounceDisconnected();
    } catch (...) {
        // The failure that ended the connection is the one the caller needs to see.
    }
}

void TLwTCPConnection::Disconnect()
{
    // Connected may itself discover and announce the peer's close; wasOpen is then false and the
    // events are not fired twice.
    const bool wasOpen = Connected();
    if (wasOpen) {
        DoStatus(TLwStatus::hsDisconnecting);
        CloseTransport();
    }
    // Done before OnDisconnected, so a handler already finds no owned transport. A transport that
    // is not owned stays set and can be opened again.
    if (FOwnedIOHandler) {
        FIOHandler = nullptr;
        FRetiredIOHandler = std::move(FOwnedIOHandler);
    }
    if (wasOpen) {
        if (OnDisconnected) OnDisconnected(this);
        DoStatus(TLwStatus::hsDisconnected);
    }
}

void TLwTCPConnection::Write(std::string_view text)
{
    if (text.empty()) return;
    // Unread input must not hide a closed connection from a writer, so the buffer is ignored here.
    CheckDisconnect(true, true);
    if (!Connected()) RaiseNotConnected();
    if (!FWriteBufferOpen) {
        SendBytes(text);
        return;
    }
    FWriteBuffer.append(text);
    // Sends at most one threshold-sized piece per call: with a threshold of 1024, 1000 bytes held
    // and 100 added, 1024 go out and 76 stay. A threshold of 0 or less holds everything until
    // CloseWriteBuffer.
    if (FWriteThreshold > 0 && FWriteBuffer.size() >= static_cast<std::size_t>(FWriteThreshold)) {
        const std::string head = FWriteBuffer.substr(0, static_cast<std::size_t>(FWriteThreshold));
        FWriteBuffer.erase(0, head.size());
        SendBytes(head);
    }
}

void TLwTCPConnection::SendBytes(std::string_view bytes)
{
    std::string changed;
    // For hidden bytes the intercept gets only a copy of the substitute text, and its changes to
    // that copy are dropped. Otherwise what it leaves in the string is what gets sent.
    if (FIntercept != nullptr && FHiddenShown != nullptr) {
        std::string shown = *FHiddenShown;
        FIntercept->Send(shown);
    } else if (FIntercept != nullptr) {
        changed.assign(bytes);
        FIntercept->Send(changed);
        bytes = changed;
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // Checked in each round, since a window event run after the previous partial send may have
        // dropped the transport.
        if (FIOHandler == nullptr) RaiseNotConnected();
        const TLwIOResult result =
            OnTransport([&] { return FIOHandler->Send(bytes.data() + sent, bytes.size() - sent); });
        TLwAntiFreeze::DoProcess(false);
        if (result.Error != 0) {
            // A failed send leaves the session out of step, whatever the error.
            CloseAfterFailure();
            RaiseSocketError(result.Error);
        }
        // A send that moves nothing counts as a close. CheckDisconnect closes the transport but
        // does not raise while input is unread, hence the separate throw after it.
        FClosedGracefully = result.Count == 0;
        CheckDisconnect(true, false);
        // Nothing moved: never report the rest as sent.
        if (result.Count == 0) throw ELwConnClosedGracefully();
        sent += result.Count;
        DoWork(TWorkMode::wmWrite, static_cast<std::int64_t>(result.Count));
    }
}

void TLwTCPConnection::WriteHiddenLine(std::string_view text, std::string_view shown)
{
    WriteHidden(std::string(text) + "\r\n", std::string(shown) + "\r\n");
}

void TLwTCPConnection::WriteHidden(std::string_view bytes, std::string_view shown)
{
    CheckDisconnect(true, true);
    if (!Connected()) RaiseNotConnected();
    // Straight to the transport: what was collected before goes first, as the log saw it.
    if (FWriteBufferOpen) CloseWriteBuffer();
    const std::string shownBytes(shown);
    // Clears the pointer on exceptions too; otherwise it would dangle, and later sends would show
    // this text in place of their own.
    struct TShownScope {
        const std::string*& Shown;
        ~TShownScope() { Shown = nullptr; }
    } scope{FHiddenShown};
    FHiddenShown = &shownBytes;
    SendBytes(bytes);
}

// Joins text and line end into one Write, so that an unbuffered line is not sent in two parts.
void TLwTCPConnection::WriteLine(std::string_view text)
{
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text);
    line.append("\r\n");
    Write(line);
}

// Discards anything still collected from an earlier buffer.
void TLwTCPConnection::OpenWriteBuffer(int threshold)
{
    FWriteBuffer.clear();
    FWriteThreshold = threshold;
    FWriteBufferOpen = true;
}

void TLwTCPConnection::CloseWriteBuffer()
{
    // The buffer is emptied and closed before sending, so a failed send leaves nothing behind to
    // be sent again.
    const std::string pending = std::move(FWriteBuffer);
    FWriteBuffer.clear();
    FWriteBufferOpen = false;
    if (!pending.empty()) SendBytes(pending);
}

// An allowedCode of -1 accepts any reply code.
int TLwTCPConnection::SendCommand(std::string_view command, int allowedCode)
{
    WriteLine(command);
    return allowedCode == -1 ? ReadReply({}) : ReadReply({allowedCode});
}

// Reads "250-a", "250-b", "250 c" as one reply with code 250 and the texts "a", "b" and "c". Blank
// lines are skipped.
void TLwTCPConnection::ReadReplyLines()
{
    constexpr int kMaxTries = std::numeric_limits<int>::max();
    std::vector<std::string> lines;
    lines.push_back(ReadNonBlankLine(kMaxTries));
    if (lines.front().size() > 3 && lines.front()[3] == '-') {
        const std::string prefix = lines.front().substr(0, 3) + " ";
        for (;;) {
            lines.push_back(ReadNonBlankLine(kMaxTries));
            const std::string& line = lines.back();
            // Lines arrive trimmed, so a last line of "250 " is only "250"; the length test lets
            // it end the reply.
            if (line.size() < 4 || SameText(std::string_view(line).substr(0, 4), prefix)) break;
        }
    }
    // The last reply is replaced only after all lines are in, so a read that fails midway keeps
    // the earlier one.
    FLastReply.Clear();
    std::string code = Trim(std::string_view(lines.front()).substr(0, 4));
    if (code.size() == 4 && code[3] == '-') code.resize(3);
    FLastReply.SetTextCode(code);
    for (const std::string& line : lines) FLastReply.Text().Add(line.size() > 4 ? line.substr(4) : std::string());
}

int TLwTCPConnection::ReadReply(const std::vector<int>& allowedCodes)
{
    ReadReplyLines();
    return CheckReply(FLastReply.NumericCode(), allowedCodes);
}

// An empty list accepts every code. The exception takes its code and text from FLastReply, not
// from the code passed in.
int TLwTCPConnection::CheckReply(int code, const std::vector<int>& allowedCodes)
{
    if (!allowedCodes.empty() && std::find(allowedCodes.begin(), allowedCodes.end(), code) == allowedCodes.end()) {
        RaiseReplyError();
    }
    return code;
}

void TLwTCPConnection::RaiseReplyError()
{
    throw ELwProtocolReplyError(FLastReply.NumericCode(), FLastReply.Text().Text());
}

// Returns the number of lines without the terminator. With neither a list nor a stream, the lines
// are still read and counted, then dropped.
int TLwTCPConnection::CaptureLines(TLwCaptureDestination destination, std::string_view terminator, bool unstuffDots)
{
    TStringList* const list =
        std::holds_alternative<TStringList*>(destination) ? std::get<TStringList*>(destination) : nullptr;
    TStream* const stream = std::holds_alternative<TStream*>(destination) ? std::get<TStream*>(destination) : nullptr;
    const std::size_t limit = FMaxLineLength > 0 ? static_cast<std::size_t>(FMaxLineLength) : std::string_view::npos;
    int lineCount = 0;
    TLwWorkPeriod period(*this, TWorkMode::wmRead);
    for (;;) {
        // Lines already buffered are taken without the general reader's set-up.
        std::string_view line;
        if (!TakeBufferedLine('\n', limit, line)) line = ReadLineView("\n", TimeoutDefault, -1);
        // Compared before the dot is removed: a data line of "." arrives as "..", must not end the
        // capture, and is stored as ".".
        if (line == terminator) break;
        if (unstuffDots && line.starts_with("..")) line.remove_prefix(1);
        ++lineCount;
        if (list != nullptr) {
            list->Add(std::string(line));
        } else if (stream != nullptr) {
            stream->WriteBuffer(line.data(), line.size());
            stream->WriteBuffer("\r\n", 2);
        }
    }
    return lineCount;
}

}  // namespace lw
