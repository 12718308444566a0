// Starts the test suite's Dovecot with a generated mailbox for the benchmark
// scripts: prints "PORT <n>" once the server is ready, then runs until its
// standard input closes, and stops the server.
//
//   lw_bench_dovecot [--messages N] [--size BYTES] [--attachment-mb MB] [--folder DIR]
//
// User "bench", password "bench". --messages: N messages of about BYTES each
// (default 2000 of 3000); --attachment-mb: one more message with a base64
// attachment of that many megabytes of random bytes; --folder: the files of DIR
// (sorted by name) instead of the generated messages, so that another server can
// serve the very same mailbox.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>
#include <random>
#include <string>

#include "support/LwDovecotServer.h"

namespace {

constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string SmallMessage(int number, int size)
{
    std::string m = "Return-Path: <sender" + std::to_string(number) + "@example.org>\r\n";
    m += "Received: from mx.example.org by mail.example.net; Mon, 14 Dec 2026 09:30:00 +0100\r\n";
    m += "Message-Id: <bench-" + std::to_string(number) + "@example.org>\r\n";
    m += "From: Sender Number " + std::to_string(number) + " <sender" + std::to_string(number) + "@example.org>\r\n";
    m += "To: Bench <bench@example.net>\r\n";
    m += "Subject: =?UTF-8?Q?Benchmark_message_n=C2=BA_" + std::to_string(number) + "?=\r\n";
    m += "Date: Mon, 14 Dec 2026 09:30:00 +0100\r\n";
    m += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    const std::string line = "The quick brown fox jumps over the lazy dog, again and again and again.\r\n";
    while (static_cast<int>(m.size()) + static_cast<int>(line.size()) <= size) m += line;
    return m;
}

std::string BigMessage(int megabytes)
{
    std::string m =
        "From: Big Sender <big@example.com>\r\nTo: bench@example.net\r\nSubject: Big attachment\r\n"
        "Date: Tue, 15 Dec 2026 08:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"big-boundary\"\r\n\r\n"
        "--big-boundary\r\nContent-Type: text/plain\r\n\r\nThe data is attached.\r\n\r\n"
        "--big-boundary\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"data.bin\"\r\n\r\n";
    std::mt19937 random(42);
    const std::size_t bytes = static_cast<std::size_t>(megabytes) * 1024 * 1024;
    // Random bytes encode to random base64 digits; 57 bytes make one line of 76.
    std::size_t groups = bytes / 3;
    std::string line;
    for (std::size_t g = 0; g < groups; ++g) {
        for (int k = 0; k < 4; ++k) line += kAlphabet[random() % 64];
        if (line.size() == 76) {
            m += line + "\r\n";
            line.clear();
        }
    }
    if (!line.empty()) m += line + "\r\n";
    m += "\r\n--big-boundary--\r\n";
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    int messages = 2000;
    int size = 3000;
    int attachmentMb = 0;
    std::string folder;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--folder") {
            folder = argv[i + 1];
            continue;
        }
        int value = std::stoi(argv[i + 1]);
        if (option == "--messages")
            messages = value;
        else if (option == "--size")
            size = value;
        else if (option == "--attachment-mb")
            attachmentMb = value;
    }
    try {
        lw::test::TDovecotServer server;
        server.AddUser("bench", "bench");
        if (folder.empty()) {
            for (int n = 1; n <= messages; ++n) server.Deliver("bench", SmallMessage(n, size));
        } else {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                std::ifstream in(file, std::ios::binary);
                std::ostringstream text;
                text << in.rdbuf();
                server.Deliver("bench", text.str());
            }
        }
        if (attachmentMb > 0) server.Deliver("bench", BigMessage(attachmentMb));
        server.Start();
        std::cout << "PORT " << server.Port() << std::endl;
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        server.Stop();
    } catch (const std::exception& e) {
        std::cerr << "lw_bench_dovecot: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
