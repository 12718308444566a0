/*
 * Turns the connection's hook calls into log events. Connecting and disconnecting go straight to
 * OnStatus, while both data directions share LogData, which builds the time stamp and text. While
 * Active is false every hook returns without effect.
 */
#include "net/LwLogEvent.h"

#include <ctime>

namespace lw {

namespace {

// The local date and time in the locale's short date and long time format.
std::string NowText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[128] = {};
    // strftime returns 0 when the text does not fit, which gives an empty stamp.
    const std::size_t n = std::strftime(text, sizeof(text), "%x %X", &local);
    return {text, n};
}

}  // namespace

std::string TLwLogEvent::ReplaceLineEnds(std::string_view chunk)
{
    std::string result;
    result.reserve(chunk.size() + chunk.size() / 8);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        const char c = chunk[i];
        // Looks only inside this chunk: a CR LF split across two chunks shows as "<CR>", then
        // "<LF>".
        if (c == '\r' && i + 1 < chunk.size() && chunk[i + 1] == '\n') {
            result += "<EOL>";
            ++i;
        } else if (c == '\r') {
            result += "<CR>";
        } else if (c == '\n') {
            result += "<LF>";
        } else {
            result += c;
        }
    }
    return result;
}

void TLwLogEvent::Connect(TLwTCPConnection& connection)
{
    if (!Active) return;
    FConnection = &connection;
    if (OnStatus) OnStatus(this, "Connected.");
}

void TLwLogEvent::Disconnect()
{
    if (!Active) return;
    // Reported before the pointer is cleared, so the handler can still call Connection().
    if (OnStatus) OnStatus(this, "Disconnected.");
    FConnection = nullptr;
}

void TLwLogEvent::Receive(std::string_view chunk)
{
    if (Active) LogData(OnReceived, chunk);
}

void TLwLogEvent::Send(std::string& chunk)
{
    if (Active) LogData(OnSent, chunk);
}

void TLwLogEvent::LogData(const TLogItemDataEvent& event, std::string_view chunk)
{
    // Without a handler, no text is built.
    if (!event) return;
    const std::string text = ReplaceCRLF ? ReplaceLineEnds(chunk) : std::string(chunk);
    event(this, LogTime ? NowText() : std::string(), text);
}

}  // namespace lw
