// Reading a large message over loopback: one 100 MB base64 attachment and a
// short text part, served by the scriptable POP3 server in a child process (so
// that its copy of the mailbox does not count in our memory figures).
//
//   CaptureLines  the connection layer alone: RETR, every line read and dropped
//                 (/1: with lone CRs ending lines too, as for a message)
//   ReadMessage   the message reader: header block, then the body decoded, the
//                 attachment streamed to its temporary file
//
// Counters: wire MB/s (bytes as served, CR LF and dot-stuffing included) and,
// for ReadMessage, peak_rss_growth_MB: the process's peak resident size
// (getrusage) minus its resident size before the first read.
//
// Options after the benchmark ones: LW_BENCH_ATTACHMENT_MB (environment) sets
// the attachment size; the default is 100.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "coders/LwCoderMIME.h"
#include "coders/LwMessageCoder.h"
#include "message/LwMessage.h"
#include "message/LwMessageClient.h"
#include "support/LwPop3TestServer.h"

namespace {

using namespace lw;

std::size_t AttachmentBytes()
{
    const char* mb = std::getenv("LW_BENCH_ATTACHMENT_MB");
    return static_cast<std::size_t>(mb != nullptr ? std::atoi(mb) : 100) * 1024 * 1024;
}

// The message as a mailbox holds it (CR LF line ends, not dot-stuffed).
std::string BuildMessage(std::size_t attachmentBytes)
{
    std::string data(attachmentBytes, '\0');
    std::mt19937 random(42);
    for (char& c : data) c = static_cast<char>(random());
    const std::string encoded = TLwEncoderMIME().Encode(data);
    std::string m =
        "From: Alice <alice@example.org>\r\nTo: bob@example.net\r\nSubject: big attachment\r\n"
        "Date: Tue, 01 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"BENCH\"\r\n\r\n"
        "--BENCH\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nHere is the file.\r\n\r\n"
        "--BENCH\r\nContent-Type: application/octet-stream; name=\"big.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"big.bin\"\r\n\r\n";
    m.reserve(m.size() + encoded.size() + encoded.size() / 38 + 64);
    for (std::size_t i = 0; i < encoded.size(); i += 76) {
        m.append(encoded, i, 76);
        m += "\r\n";
    }
    m += "--BENCH--\r\n";
    return m;
}

struct TServerProcess {
    pid_t Pid = -1;
    int Port = 0;
    std::size_t WireBytes = 0;  // RETR's data as sent, with the final ".\r\n"
    int StopPipe = -1;
};

// Forks a child that builds the message, serves it and waits until the pipe closes.
TServerProcess StartServer()
{
    int toParent[2];
    int toChild[2];
    if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) std::abort();
    TServerProcess server;
    server.Pid = ::fork();
    if (server.Pid == 0) {
        ::close(toParent[0]);
        ::close(toChild[1]);
        lw::test::TPop3TestServer pop3;
        const std::string message = BuildMessage(AttachmentBytes());
        pop3.AddMessage(message);
        const std::size_t wire = message.size() + 3;  // no line of this message begins with a dot
        const long long info[2] = {pop3.Port(), static_cast<long long>(wire)};
        if (::write(toParent[1], info, sizeof info) != sizeof info) std::_Exit(1);
        char c;
        while (::read(toChild[0], &c, 1) > 0) {
        }
        pop3.Stop();
        std::_Exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    long long info[2] = {0, 0};
    if (::read(toParent[0], info, sizeof info) != sizeof info) std::abort();
    ::close(toParent[0]);
    server.Port = static_cast<int>(info[0]);
    server.WireBytes = static_cast<std::size_t>(info[1]);
    server.StopPipe = toChild[1];
    return server;
}

TServerProcess& Server()
{
    static TServerProcess server = StartServer();
    return server;
}

double ResidentMB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double PeakResidentMB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Connects, logs in and sends RETR 1; the connection then stands at the message.
void Retrieve(TLwMessageClient& client)
{
    client.SetHost("127.0.0.1");
    client.SetPort(Server().Port);
    client.Connect();
    client.ReadReply({});
    client.SendCommand("USER alice");
    client.SendCommand("PASS wonderland");
    client.SendCommand("RETR 1");
}

void Finish(TLwMessageClient& client)
{
    client.SendCommand("QUIT");
    client.Disconnect();
}

// state.range(0) 1: lines end at a lone CR too, as while a message is read
// (every CR LF line is then also searched for a CR before its end).
void BM_CaptureLines(benchmark::State& state)
{
    for (auto _ : state) {
        TLwMessageClient client;
        Retrieve(client);
        client.SetBareCRLineEnds(state.range(0) != 0);
        benchmark::DoNotOptimize(client.CaptureLines(std::monostate{}));
        Finish(client);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Server().WireBytes));
}

void BM_ReadMessage(benchmark::State& state)
{
    RegisterStandardCoders();
    const double before = ResidentMB();
    for (auto _ : state) {
        TLwMessageClient client;
        TLwMessage message;
        Retrieve(client);
        if (client.ReadHeaderBlock(message, "").empty()) client.ReadBody(message, ".");
        Finish(client);
        state.PauseTiming();
        if (message.Parts().Count() != 2) state.SkipWithError("wrong number of parts");
        for (int i = 0; i < message.Parts().Count(); ++i) {
            if (auto* a = dynamic_cast<TLwAttachment*>(&message.Parts()[i])) ::unlink(a->StoredPath().c_str());
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Server().WireBytes));
    state.counters["rss_before_MB"] = before;
    state.counters["peak_rss_MB"] = PeakResidentMB();
    state.counters["peak_rss_growth_MB"] = PeakResidentMB() - before;
}

BENCHMARK(BM_CaptureLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReadMessage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    Server();  // fork before any thread exists
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::close(Server().StopPipe);
    int status = 0;
    ::waitpid(Server().Pid, &status, 0);
    return 0;
}
