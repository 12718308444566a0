#include "message/LwMessageFile.h"

#include "message/LwMessage.h"
#include "message/LwMessageClient.h"
#include "net/LwIOHandlerStream.h"
#include "rtl/LwStreams.h"

namespace lw {

bool IsTransmissionForm(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    auto lastBreak = text.find_last_of('\n');
    std::string_view lastLine = lastBreak == std::string_view::npos ? text : text.substr(lastBreak + 1);
    return lastLine == ".";
}

std::string ToTransmissionForm(std::string text)
{
    if (IsTransmissionForm(text)) return text;
    std::string out;
    out.reserve(text.size() + text.size() / 64 + 8);
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && c == '.') out += '.';
        out += c;
        lineStart = c == '\n';
    }
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    return out + ".\r\n";
}

void LoadMessageFile(const std::string& fileName, TLwMessage& msg)
{
    std::string content;
    {
        TFileStream in(fileName, TFileMode::fmOpenRead);
        content = in.ReadRemaining();
    }
    TLwIOHandlerStream transport;
    transport.SetInputStream(std::make_unique<TMemoryStream>(ToTransmissionForm(std::move(content))));
    TLwMessageClient reader;
    reader.SetIOHandler(&transport);
    reader.Connect();
    if (reader.ReadHeaderBlock(msg, "").empty()) reader.ReadBody(msg, ".");
    reader.Disconnect();
}

}  // namespace lw
