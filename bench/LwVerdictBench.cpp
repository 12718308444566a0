// What verdicts cost: the listing of 10,000 header blocks from a POP3 server on
// 127.0.0.1, as the companion prints it, without and with a verdict per row; and
// the verdict of one header block alone.
#include <benchmark/benchmark.h>

#include <string>

#include "message/LwMessage.h"
#include "net/LwMailboxListing.h"
#include "net/LwPOP3.h"
#include "support/LwPop3TestServer.h"
#include "verdict/LwSenderDisplay.h"
#include "verdict/LwSenderLists.h"
#include "verdict/LwVerdict.h"

namespace {

using lw::test::TPop3TestServer;

constexpr int kMessages = 10000;

// A header block as a large provider delivers it: its Authentication-Results and spam
// status on top, a Received chain, a folded To, and From, Reply-To and Subject; every
// seventh message spam-flagged, every fifth with a name that poses as another sender.
std::string HeaderBlock(int n)
{
    std::string block =
        "Authentication-Results: mx.provider.example;\r\n"
        " dkim=pass header.d=shop" +
        std::to_string(n % 97) +
        ".example; spf=pass smtp.mailfrom=shop.example;\r\n"
        " dmarc=pass header.from=shop.example\r\n";
    block += n % 7 == 0 ? "X-Spam-Flag: YES\r\nX-Spam-Status: Yes, score=8.1 required=5.0\r\n"
                        : "X-Spam-Status: No, score=-0.4 required=5.0\r\n";
    for (int i = 0; i < 4; ++i)
        block += "Received: from mx" + std::to_string(i) + ".example.net (mx" + std::to_string(i) +
                 ".example.net [192.0.2." + std::to_string(i) + "])\r\n\tby mail.provider.example with ESMTPS id 4Bc" +
                 std::to_string(n) + "\r\n";
    block += "Message-ID: <" + std::to_string(n) + "@shop.example>\r\nMIME-Version: 1.0\r\n";
    block += "To: Alice <alice@example.org>, \"Lee, Ann\" <ann@example.org>,\r\n carol@example.org\r\n";
    block += n % 5 == 0 ? "From: \"Shop <service@bank.example>\" <offers@shop.example>\r\n"
                        : "From: Shop Team <offers@shop.example>\r\n";
    block += "Reply-To: help@support.shop.example\r\n";
    block += "Subject: =?UTF-8?Q?Offer_number_" + std::to_string(n) + "_caf=C3=A9?=\r\n";
    block += "Date: Tue, 3 Jun 2025 14:05:09 +0200\r\n\r\nbody\r\n";
    return block;
}

TPop3TestServer& Server()
{
    static TPop3TestServer server;
    static const bool filled = [] {
        for (int n = 1; n <= kMessages; ++n) server.AddMessage(HeaderBlock(n), "uid-" + std::to_string(n));
        return true;
    }();
    (void)filled;
    return server;
}

// The listing as the companion runs it: every row's sender and subject made shown
// text; with verdicts (state.range(0) == 1) each row judged too.
void BM_Listing10000(benchmark::State& state)
{
    const bool verdicts = state.range(0) == 1;
    TPop3TestServer& server = Server();
    const lw::TLwSenderLists lists("/nonexistent/letterwell-bench-senders");
    for (auto _ : state) {
        lw::TLwPOP3 pop;
        pop.SetHost("127.0.0.1");
        pop.SetPort(server.Port());
        pop.SetUsername(server.User());
        pop.SetPassword(server.Password());
        pop.Connect();
        lw::TLwMessage msg;
        lw::TLwMailboxListing listing(pop, msg);
        lw::TLwVerdictJudge judge(&lists);
        std::size_t shown = 0;
        int junk = 0;
        listing.OnRow = [&](const lw::TLwListedMessage& row, lw::TLwMessage& m) {
            shown += lw::SenderText(m.From()).size() + lw::ShownText(m.Subject()).size();
            if (verdicts && judge.JudgeRow(row, m).Level == lw::TLwVerdictLevel::Junk) ++junk;
        };
        listing.Run();
        pop.Disconnect();
        benchmark::DoNotOptimize(shown);
        state.counters["junk"] = junk;
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_Listing10000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The verdict of one header block already read (what a row costs on top of the listing).
void BM_JudgeHeaderBlock(benchmark::State& state)
{
    lw::TLwMessage msg;
    lw::LoadHeaderBlockText(msg, HeaderBlock(static_cast<int>(state.range(0))));
    const lw::TLwSenderLists lists("/nonexistent/letterwell-bench-senders");
    lw::TLwVerdictJudge judge(&lists, "mx.provider.example");
    for (auto _ : state) benchmark::DoNotOptimize(judge.Judge(msg));
}
BENCHMARK(BM_JudgeHeaderBlock)->Arg(1)->Arg(5)->Arg(7);

}  // namespace

BENCHMARK_MAIN();
