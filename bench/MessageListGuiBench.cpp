// Sorting and filtering the main window's message list (offscreen Qt), with the
// real window around it (totals in the status bar, the filter box):
//
//   FilterKeystroke/N/S one keystroke in the filter box with N rows listed: typing
//                       "newsletter" letter by letter, then deleting it again;
//                       each iteration is one change of the text, with the layout
//                       and the paint of the list that follow it; S = 1: every row
//                       was selected first (Ctrl+A), so the filter deselects rows
//   SortClick/N         one click on a column header: From, Subject, Sent, Size,
//                       each ascending then descending, in turn (the collation
//                       keys of From and Subject are made by the first clicks)
//   FirstSortBy/From/N  the first sort by sender (by subject: FirstSortBy/Subject) of
//                       a freshly filled list, making the collation keys; .../FromAfterListing
//                       and .../SubjectAfterListing: once the list has made them in its
//                       idle time, as after a listing (longest_idle_slice_ms: the longest
//                       turn of the event loop that took)
//   SortByVerdict/N     one click on the verdict column's header, ascending then
//                       descending in turn (rows of every level, mostly clean)
//   SendersChanged/N    what "Block This Sender" costs the list once the file is
//                       written: every row judged again with the lists (a lookup
//                       per row) and, sorted by verdict, put in its new place
//
// Goal: at most 50 ms per keystroke and per click with 100,000 rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "app/frmLetterwellMain.h"
#include "app/untMessageList.h"
#include "prefs/cboZelPreferences.h"
#include "support/LwTestPaths.h"
#include "verdict/LwSenderLists.h"
#include "verdict/LwVerdict.h"

namespace {

using namespace lw;

// Rows like a real mailbox's: a few hundred senders, subjects of several words.
void Fill(TMessageList& list, int rows)
{
    static const char* const Names[] = {"Anna",    "Bernd",  "Chloé", "Dmitri", "Émile", "Fatima", "Günter",
                                        "Hiroshi", "Ingrid", "José",  "Kofi",   "Lena",  "Mateo",  "Nora"};
    static const char* const Words[] = {"report",  "invoice", "meeting", "newsletter", "update", "offer",
                                        "weekly",  "photos",  "order",   "shipping",   "your",   "account",
                                        "project", "draft",   "review",  "holiday",    "Re:",    "Fwd:"};
    std::mt19937 random(42);
    const auto pick = [&](auto& table) { return QString::fromUtf8(table[random() % std::size(table)]); };
    for (int n = 1; n <= rows; ++n) {
        TMessageListRow row;
        row.Number = n;
        row.From = pick(Names) + ' ' + pick(Names) + QString::number(random() % 30);
        row.SenderAddress = row.From.toLower().replace(' ', '.') + "@example.org";
        row.Subject = pick(Words) + ' ' + pick(Words) + ' ' + pick(Words) + ' ' + pick(Words);
        row.Date = 46000 + static_cast<double>(random() % 100000) / 100.0;
        row.Size = 1000 + static_cast<std::int64_t>(random() % 5000000);
        // One in ten junk, one in ten suspect, one in twenty a friend, with scores that differ.
        const auto kind = random() % 20;
        row.HeaderVerdict.Level = kind < 2   ? TLwVerdictLevel::Junk
                                  : kind < 4 ? TLwVerdictLevel::Suspect
                                  : kind < 5 ? TLwVerdictLevel::Friend
                                             : TLwVerdictLevel::Clean;
        row.HeaderVerdict.Score = static_cast<int>(random() % 20);
        row.HeaderVerdict.Reasons = {"The provider marked it as spam (X-Spam-Flag: YES)"};
        row.Verdict = row.HeaderVerdict;
        list.AddMessage(row);
    }
}

// The main window, shown offscreen at its default size, with rows listed.
struct TWindow {
    explicit TWindow(int rows)
    {
        AppPreferences = std::make_unique<TZelPreferences>(std::vector<std::string>{"bench"}, Dir.File("bench.ini"));
        Form = std::make_unique<TMainForm>();
        Form->show();
        List = Form->findChild<TMessageList*>("lstvwMessages");
        Filter = Form->findChild<QLineEdit*>("edtFilter");
        Fill(*List, rows);
        Settle();
    }
    ~TWindow()
    {
        Form.reset();
        AppPreferences.reset();
    }
    // The layout, the totals and the paint that a change sets off.
    void Settle() const
    {
        QApplication::processEvents();
        List->viewport()->repaint();
    }

    // What the window does once a listing is complete, in its idle time; the longest
    // turn of the event loop it took, in ms.
    double PrepareTextOrder() const
    {
        List->Model().PrepareTextOrder();
        double longest = 0;
        while (List->Model().PreparingTextOrder()) {
            QElapsedTimer turn;
            turn.start();
            QApplication::processEvents();
            longest = std::max(longest, static_cast<double>(turn.nsecsElapsed()) / 1e6);
        }
        return longest;
    }

    test::TempDir Dir;
    std::unique_ptr<TMainForm> Form;
    TMessageList* List = nullptr;
    QLineEdit* Filter = nullptr;
};

void FilterKeystroke(benchmark::State& state)
{
    TWindow window(static_cast<int>(state.range(0)));
    if (state.range(1) != 0) window.List->selectAll();
    const QString word = "newsletter";
    // "n", "ne", ... "newsletter", "newslette", ... "n", "".
    std::vector<QString> texts;
    for (int i = 1; i <= word.size(); ++i) texts.push_back(word.left(i));
    for (int i = static_cast<int>(word.size()) - 1; i >= 0; --i) texts.push_back(word.left(i));
    std::size_t next = 0;
    for (auto _ : state) {
        window.Filter->setText(texts[next]);
        window.Settle();
        next = (next + 1) % texts.size();
        // Rows the filter hid are no longer selected: select everything shown again.
        if (state.range(1) != 0 && next == 1) window.List->selectAll();
    }
    state.counters["shown"] = static_cast<double>(window.List->RowsShown());
}

void SortClick(benchmark::State& state)
{
    TWindow window(static_cast<int>(state.range(0)));
    int click = 0;
    for (auto _ : state) {
        // Two clicks per column: ascending, then descending.
        emit window.List->header()->sectionClicked((click / 2) % TMessageListModel::colCount);
        window.Settle();
        ++click;
    }
}

void FirstSortBy(benchmark::State& state, int column, bool prepared)
{
    double longestSlice = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<TWindow>(static_cast<int>(state.range(0)));
        if (prepared) longestSlice = std::max(longestSlice, window->PrepareTextOrder());
        state.ResumeTiming();
        emit window->List->header()->sectionClicked(column);
        window->Settle();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    if (prepared) state.counters["longest_idle_slice_ms"] = longestSlice;
}

void SortByVerdict(benchmark::State& state)
{
    TWindow window(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        emit window.List->header()->sectionClicked(TMessageListModel::colVerdict);
        window.Settle();
    }
}

void SendersChanged(benchmark::State& state)
{
    TWindow window(static_cast<int>(state.range(0)));
    TLwSenderLists lists(window.Dir.File("senders"));
    lists.BlockDomain("example.net");
    lists.Trust("anna.lena3@example.org");
    lists.Block("nora.kofi7@example.org");
    emit window.List->header()->sectionClicked(TMessageListModel::colVerdict);
    window.Settle();
    for (auto _ : state) {
        window.List->Model().SetVerdicts([&lists](const TMessageListRow& row) {
            return WithSenderLists(row.HeaderVerdict, lists, row.SenderAddress.toStdString());
        });
        window.Settle();
    }
}

BENCHMARK(FilterKeystroke)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SortClick)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstSortBy, From, TMessageListModel::colFrom, false)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(FirstSortBy, Subject, TMessageListModel::colSubject, false)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(FirstSortBy, FromAfterListing, TMessageListModel::colFrom, true)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(FirstSortBy, SubjectAfterListing, TMessageListModel::colSubject, true)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(SortByVerdict)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(SendersChanged)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
