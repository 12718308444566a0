// The traffic log: watches a connection (as its Intercept) and reports its
// opening and closing and every chunk sent or received as text. A chunk is
// whatever one receive returned or one write sent, so one entry can hold several
// lines or part of one. The log never changes the bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "net/LwTCPConnection.h"

namespace lw {

class TLwLogEvent;

// AText: the time stamp (empty unless LogTime); AData: the chunk as text.
using TLogItemDataEvent = std::function<void(TLwLogEvent* ASender, const std::string& AText, const std::string& AData)>;
using TLogItemStatusEvent = std::function<void(TLwLogEvent* ASender, const std::string& AText)>;

class TLwLogEvent : public TLwIntercept {
public:
    bool Active = false;
    // Time-stamp every data event with the local date and time.
    bool LogTime = true;
    // Show CR LF as "<EOL>", other CR as "<CR>" and other LF as "<LF>".
    bool ReplaceCRLF = true;

    TLogItemDataEvent OnReceived;
    TLogItemDataEvent OnSent;
    TLogItemStatusEvent OnStatus;

    void Connect(TLwTCPConnection& connection) override;
    void Disconnect() override;
    void Receive(std::string_view chunk) override;
    void Send(std::string& chunk) override;

    // The connection between the connect and the disconnect hook, else nullptr.
    [[nodiscard]] TLwTCPConnection* Connection() const noexcept { return FConnection; }

    // The chunk as the log shows it under ReplaceCRLF.
    [[nodiscard]] static std::string ReplaceLineEnds(std::string_view chunk);

private:
    void LogData(const TLogItemDataEvent& event, std::string_view chunk);

    TLwTCPConnection* FConnection = nullptr;
};

}  // namespace lw
