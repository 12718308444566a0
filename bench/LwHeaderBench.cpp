// Header work done once per listed message: reading fields out of a header
// block (GetField unfolds continuation lines) and parsing an address list; and a
// header block with one huge field, read as the listing reads every block: the
// time must grow with the field's size, no faster.
#include <benchmark/benchmark.h>

#include <string>

#include "message/LwCoderHeader.h"
#include "message/LwEMailAddress.h"
#include "message/LwHeaderList.h"
#include "message/LwMessage.h"
#include "net/LwMailboxListing.h"

namespace {

// A 40-line header block as servers deliver it: Received chains folded over
// several lines, a folded To, and the fields the listing reads near the end.
lw::TLwHeaderList FortyLineHeader()
{
    lw::TLwHeaderList list;
    for (int i = 0; i < 6; ++i) {
        list.Add("Received: from mx" + std::to_string(i) + ".example.net (mx" + std::to_string(i) +
                 ".example.net [192.0.2." + std::to_string(i) + "])");
        list.Add("\tby mail.example.org (Postfix) with ESMTPS id 4Bc" + std::to_string(i) + "x");
        list.Add("\tfor <alice@example.org>; Tue, 3 Jun 2003 14:05:0" + std::to_string(i) + " +0200 (CEST)");
    }
    list.Add("Return-Path: <bob@example.net>");
    list.Add("Message-ID: <20030603120509.GA1234@example.net>");
    list.Add("MIME-Version: 1.0");
    list.Add("Content-Type: multipart/mixed;");
    list.Add("\tboundary=\"=_Part_1234_5678.1054642509\"");
    list.Add("X-Mailer: Example Mail 4.2");
    list.Add("X-Spam-Status: No, score=-2.6 required=5.0 tests=BAYES_00,");
    list.Add("\tDKIM_SIGNED,DKIM_VALID autolearn=ham version=3.4.6");
    list.Add("To: Alice <alice@example.org>, \"Lee, Ann\" <ann@example.org>,");
    list.Add(" carol@example.org, Dave <dave@example.org>");
    list.Add("Cc: eve@example.org");
    list.Add("Disposition-Notification-To: bob@example.net");
    list.Add("Reply-To: bob@example.net");
    list.Add("Organization: Example Inc.");
    list.Add("Priority: normal");
    list.Add("X-Priority: 3");
    list.Add("Sender: bob@example.net");
    list.Add("From: Bob Example <bob@example.net>");
    list.Add("Subject: =?UTF-8?Q?Quarterly_report_and_caf=C3=A9_menu?=");
    list.Add(" =?UTF-8?Q?_for_June?=");
    list.Add("Date: Tue, 3 Jun 2003 14:05:09 +0200");
    return list;
}

// GetField for the fields a listing row needs, from the 40-line block.
void BM_GetFieldFortyLineHeader(benchmark::State& state)
{
    const lw::TLwHeaderList list = FortyLineHeader();
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.GetField("From"));
        benchmark::DoNotOptimize(list.GetField("Subject"));
        benchmark::DoNotOptimize(list.GetField("Date"));
        benchmark::DoNotOptimize(list.GetField("Received"));
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_GetFieldFortyLineHeader);

std::string FiftyAddressField()
{
    std::string to;
    for (int i = 0; i < 50; ++i) {
        if (i > 0) to += ", ";
        switch (i % 3) {
            case 0:
                to += "user" + std::to_string(i) + "@example.org";
                break;
            case 1:
                to += "User Number" + std::to_string(i) + " <user" + std::to_string(i) + "@example.org>";
                break;
            default:
                to += "\"Last" + std::to_string(i) + ", First\" <first.last" + std::to_string(i) + "@example.org>";
        }
    }
    return to;
}

void BM_ParseAddressListFiftyAddresses(benchmark::State& state)
{
    const std::string to = FiftyAddressField();
    lw::TLwEMailAddressList list;
    for (auto _ : state) {
        list.ParseAddressList(to);
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetItemsProcessed(state.iterations() * 50);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(to.size()));
}
BENCHMARK(BM_ParseAddressListFiftyAddresses);

void BM_DecodeHeaderWordsSubject(benchmark::State& state)
{
    const std::string subject =
        "Re: =?UTF-8?Q?Quarterly_report_and_caf=C3=A9_menu?= =?UTF-8?B?IGZvciBKdW5lIOKCrA==?= (draft)";
    for (auto _ : state) benchmark::DoNotOptimize(lw::DecodeHeaderWords(subject));
}
BENCHMARK(BM_DecodeHeaderWordsSubject);

// The large field of BM_HeaderBlockWithLargeField: a Date of blank-separated tokens,
// a Subject of encoded words, a References folded over many lines.
enum TLargeField { lfDate, lfSubject, lfReferences };

std::string HeaderBlockWithLargeField(TLargeField field, std::size_t size)
{
    std::string block = "From: Bob Example <bob@example.net>\n";
    const auto repeat = [&](std::string_view piece) {
        while (block.size() < size) block += piece;
    };
    switch (field) {
        case lfDate:
            block += "Date: Tue, 3 Jun 2003 14:05:09 ";
            repeat("a ");
            break;
        case lfSubject:
            block += "Subject: ";
            repeat("=?UTF-8?Q?caf=C3=A9?= ");
            break;
        case lfReferences:
            block += "References: <first@example.org>\n";
            repeat(" <20030603120509.GA1234@example.net>\n");
            break;
    }
    return block + "\n";
}

void BM_HeaderBlockWithLargeField(benchmark::State& state)
{
    const std::string block =
        HeaderBlockWithLargeField(static_cast<TLargeField>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    lw::TLwMessage msg;
    for (auto _ : state) {
        lw::LoadHeaderBlockText(msg, block);
        benchmark::DoNotOptimize(msg.Date());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BM_HeaderBlockWithLargeField)
    ->ArgNames({"field", "bytes"})
    ->ArgsProduct({{lfDate, lfSubject, lfReferences}, {64 << 10, 256 << 10, 1 << 20}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
