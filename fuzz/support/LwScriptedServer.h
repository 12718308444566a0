// A POP3 server played from a fuzz input, answering by command rather than by
// position, so that a seed stays in step however the client orders or pipelines
// its commands (CAPA before or after log-in, USER and PASS together, LIST and
// UIDL together).
//
// Script: the greeting, then sections, each a 0x01 byte, a name, LF and the
// bytes of one reply. A command takes the next reply scripted for its verb
// ("TOP 3 0" takes the next "TOP" reply); a command with none left ends the
// connection once the replies before it are read. A section whose name begins
// with "#" is no reply but a file that the fuzz target reads (Section); it runs
// to the end of the script.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "net/LwTCPConnection.h"
#include "rtl/LwSysUtils.h"

namespace lw::fuzz {

class TLwScriptedServer : public TLwIOHandler {
public:
    static constexpr char kSectionMark = '\x01';

    explicit TLwScriptedServer(std::string_view script)
    {
        std::size_t end = script.find(kSectionMark);
        FGreeting = script.substr(0, end);
        while (end != std::string_view::npos) {
            const std::size_t start = end + 1;
            // A file section runs to the end of the script: a file may hold any byte.
            end = start < script.size() && script[start] == '#' ? std::string_view::npos
                                                                : script.find(kSectionMark, start);
            const std::string_view section = script.substr(start, end == std::string_view::npos ? end : end - start);
            const std::size_t lf = section.find('\n');
            const std::string name = UpperCase(section.substr(0, lf));
            const std::string_view body = lf == std::string_view::npos ? std::string_view{} : section.substr(lf + 1);
            FSections[name].emplace_back(body);
        }
    }

    // The bytes of every section of that name, in script order.
    [[nodiscard]] const std::deque<std::string>& Section(const std::string& name) const
    {
        static const std::deque<std::string> kNone;
        const auto it = FSections.find(name);
        return it == FSections.end() ? kNone : it->second;
    }

    void Open() override
    {
        FOpen = true;
        FToClient = FGreeting;
        FRead = 0;
        FHungUp = false;
    }
    void Close() override { FOpen = false; }
    [[nodiscard]] bool IsOpen() const override { return FOpen; }
    // Never waits: what the script holds is there at once, the rest never comes.
    [[nodiscard]] bool Readable(int) override { return true; }

    TLwIOResult Recv(char* buffer, std::size_t count) override
    {
        const std::size_t n = std::min(count, FToClient.size() - FRead);
        std::memcpy(buffer, FToClient.data() + FRead, n);
        FRead += n;
        return {n, 0};
    }

    TLwIOResult Send(const char* buffer, std::size_t count) override
    {
        FFromClient.append(buffer, count);
        std::size_t start = 0;
        for (std::size_t lf; (lf = FFromClient.find('\n', start)) != std::string::npos; start = lf + 1)
            Answer(std::string_view(FFromClient).substr(start, lf - start));
        FFromClient.erase(0, start);
        return {count, 0};
    }

private:
    void Answer(std::string_view command)
    {
        if (FHungUp) return;
        const std::string verb = UpperCase(command.substr(0, command.find_first_of(" \r")));
        auto it = FSections.find(verb);
        if (verb.empty() || verb[0] == '#' || it == FSections.end() || it->second.empty()) {
            FHungUp = true;
            return;
        }
        FToClient += it->second.front();
        it->second.pop_front();
    }

    std::string FGreeting;
    std::map<std::string, std::deque<std::string>> FSections;
    std::string FToClient;
    std::size_t FRead = 0;
    std::string FFromClient;
    bool FOpen = false;
    bool FHungUp = false;
};

}  // namespace lw::fuzz
