// Drives the real main window (offscreen) against a POP3 server for
// bench/window_bench.py: connects and lists the whole mailbox, then opens the
// last message (a double-click with auto open off), and prints, one "name value"
// per line: the listing time, the resident memory with every row listed, and
// the longest gap between two ticks of a 10 ms timer during the listing and
// during the download (how long the window did not take input), and the most
// processor time the window's thread spent between two ticks (the same on a quiet
// machine; on a busy one it leaves out the time the thread waited for a core, so it
// shows what the window itself does without a turn). Anti-freeze on.
// With --delete-all it then selects every row and deletes them (the question answered
// Yes at once) and prints the time until every row is marked; the messages are removed
// from the server when the window closes.
//
//   LETTERWELL_PASSWORD=... lw_bench_window PORT USER [--delete-all]
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/frmLetterwellMain.h"
#include "app/untMessageList.h"
#include "coders/LwMessageCoder.h"
#include "prefs/cboZelPreferences.h"
#include "rtl/LwTempFile.h"
#include "ui/untModalUi.h"

namespace {

// Resident set size of this process in MB (VmRSS of /proc/self/status).
double ResidentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
    }
    return -1;
}

// Processor time of the calling thread, in ms.
double ThreadCpuMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The longest time between two ticks of a 10 ms timer while it is measuring, in
// wall time and in the processor time of the window's thread.
class TGapMeter {
public:
    TGapMeter()
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
        FTimer.start();
    }
    void Start()
    {
        FClock.start();
        FLast = 0;
        FLongest = 0;
        FLongestEnd = 0;
        FLastCpu = ThreadCpuMilliseconds();
        FLongestCpu = 0;
    }
    [[nodiscard]] qint64 Stop()
    {
        Tick();
        return FLongest;
    }
    // When the longest gap ended, in ms after Start (where in the listing it was).
    [[nodiscard]] qint64 LongestEndedAt() const { return FLongestEnd; }
    [[nodiscard]] double LongestCpu() const { return FLongestCpu; }

private:
    void Tick()
    {
        if (!FClock.isValid()) return;
        const qint64 now = FClock.elapsed();
        if (now - FLast > FLongest) {
            FLongest = now - FLast;
            FLongestEnd = now;
        }
        FLast = now;
        const double cpu = ThreadCpuMilliseconds();
        FLongestCpu = std::max(FLongestCpu, cpu - FLastCpu);
        FLastCpu = cpu;
    }
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FLongest = 0;
    qint64 FLongestEnd = 0;
    double FLastCpu = 0;
    double FLongestCpu = 0;
};

// Answers every question with Yes (or OK) and every dialog with Cancel.
class TYesModalUi : public lw::TModalUi {
public:
    int MessageBox(const std::string&, const std::string&, int) override { return lw::id::Yes; }
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    using TModalUi::SaveFile;
    bool SaveFile(const lw::TSaveFileRequest&, std::string&, int&) override { return false; }
    bool BrowseFolder(const std::string&, const std::string&, std::string&) override { return false; }
    void Beep() override {}
    bool OpenBrowser(const std::string&) override { return false; }
};

}  // namespace

int main(int argc, char** argv)
{
    const bool deleteAll = argc == 4 && std::string(argv[3]) == "--delete-all";
    if ((argc != 3 && !deleteAll) || std::getenv("LETTERWELL_PASSWORD") == nullptr) {
        std::fprintf(stderr, "usage: LETTERWELL_PASSWORD=... lw_bench_window PORT USER [--delete-all]\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    lw::RegisterStandardCoders();
    const std::string ini = lw::TempFolder() + "lw_bench_window." + std::to_string(::getpid()) + ".ini";
    {
        lw::TZelPreferences writer({"lw_bench_window"}, ini);
        writer.SetAccountInfo({"Bench", "127.0.0.1", "bench@example.net", argv[2], std::getenv("LETTERWELL_PASSWORD")});
        lw::TStringList names;
        names.Add("Bench");
        writer.SetAccountNames(names);
        writer.SetLastUsedAccount("Bench");
        writer.SetAutoOpenMail(false);
        writer.SetUseAntiFreeze(true);
    }
    lw::AppPreferences = std::make_unique<lw::TZelPreferences>(std::vector<std::string>{"lw_bench_window"}, ini);
    int exitCode = 0;
    {
        QApplication app(argc, argv);
        lw::TMainForm form;
        form.SetServerPort(std::atoi(argv[1]));
        form.show();
        auto* list = form.findChild<lw::TMessageList*>("lstvwMessages");
        // Shown and painted, as a user sees it before choosing Connect: its first paint
        // is no pause of the listing.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        TGapMeter meter;

        QElapsedTimer clock;
        meter.Start();
        clock.start();
        form.findChild<QAction*>("actnConnect")->trigger();
        const double listSeconds = clock.nsecsElapsed() / 1e9;
        const qint64 listGap = meter.Stop();
        std::printf(
            "window_list_seconds %.3f\nwindow_rows %d\nwindow_rss_mb %.1f\nwindow_list_max_gap_ms %lld\n"
            "window_list_max_gap_end_ms %lld\nwindow_list_max_cpu_gap_ms %.0f\n",
            listSeconds, list->RowsShown(), ResidentMegabytes(), static_cast<long long>(listGap),
            static_cast<long long>(meter.LongestEndedAt()), meter.LongestCpu());

        if (list->RowsShown() > 0) {
            const QModelIndex last = list->model()->index(list->RowsShown() - 1, 0);
            list->selectionModel()->select(last, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            meter.Start();
            clock.restart();
            emit list->doubleClicked(last);
            QApplication::processEvents();  // the queued double-click runs the download
            const double downloadSeconds = clock.nsecsElapsed() / 1e9;
            std::printf(
                "window_download_seconds %.3f\nwindow_download_max_gap_ms %lld\nwindow_rss_after_download_mb %.1f\n",
                downloadSeconds, static_cast<long long>(meter.Stop()), ResidentMegabytes());
        } else {
            exitCode = 1;
        }
        // Every question is answered Yes: the delete's, and closing's (remove the marks).
        TYesModalUi yes;
        lw::TModalUiOverride answers(yes);
        if (deleteAll && list->RowsShown() > 0) {
            const int rows = list->RowsShown();
            list->selectAll();
            meter.Start();
            clock.restart();
            form.findChild<QAction*>("actnDeleteMsg")->trigger();
            const double deleteSeconds = clock.nsecsElapsed() / 1e9;
            std::printf("window_delete_seconds %.3f\nwindow_deleted_rows %d\nwindow_delete_max_gap_ms %lld\n",
                        deleteSeconds, rows - list->Model().Count(), static_cast<long long>(meter.Stop()));
        }
        form.close();
    }
    lw::AppPreferences.reset();
    std::remove(ini.c_str());
    return exitCode;
}
