// Drives the real main window (offscreen, anti-freeze on) into connection faults on
// 127.0.0.1 and prints, one "name value" per line, for each fault: the longest gap
// between two ticks of a 10 ms timer while the window waits (how long it did not take
// input), and how long closing the window takes (from close() until the command that
// was waiting has returned).
//
//   lw_bench_window_faults [SECONDS_BEFORE_CLOSE]      (default 3)
//
// Faults: a connect that is never answered (a listening socket whose queue is full,
// which drops the SYN like a black-hole host), a TLS handshake that never finishes
// (a server that accepts and says nothing), a host name lookup that never answers
// (the resolver seam), and a reset in the middle of the listing.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/frmLetterwellMain.h"
#include "coders/LwMessageCoder.h"
#include "prefs/cboZelPreferences.h"
#include "rtl/LwTempFile.h"
#include "support/LwPop3TestServer.h"
#include "support/gui/LwScriptedModalUi.h"

namespace {

// The longest time between two ticks of a 10 ms timer while it is measuring.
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
    }
    [[nodiscard]] qint64 Stop()
    {
        Tick();
        const qint64 longest = FLongest;
        FClock.invalidate();
        return longest;
    }

private:
    void Tick()
    {
        if (!FClock.isValid()) return;
        const qint64 now = FClock.elapsed();
        FLongest = std::max(FLongest, now - FLast);
        FLast = now;
    }
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FLongest = 0;
};

// A socket on 127.0.0.1 that listens and never accepts; with its queue filled by
// connections of its own, the next connect gets no answer at all.
class TSilentListener {
public:
    explicit TSilentListener(bool fillQueue)
    {
        FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(a);
        if (FFd < 0 || bind(FFd, reinterpret_cast<sockaddr*>(&a), length) != 0 || listen(FFd, 0) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &length);
        FPort = ntohs(a.sin_port);
        for (int i = 0; fillQueue && i < 16; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            FFillers.push_back(fd);
            connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 200) == 0) return;  // this one hangs: the queue is full
        }
    }
    ~TSilentListener()
    {
        for (int fd : FFillers) close(fd);
        close(FFd);
    }
    TSilentListener(const TSilentListener&) = delete;
    TSilentListener& operator=(const TSilentListener&) = delete;
    [[nodiscard]] int Port() const noexcept { return FPort; }

private:
    int FFd = -1;
    int FPort = 0;
    std::vector<int> FFillers;
};

struct TFault {
    const char* Name;
    std::string Host;
    int Port;
    lw::TLwSecurity Security;
    bool DeadResolver;
};

void WriteAccount(const std::string& ini, const TFault& fault)
{
    lw::TZelPreferences writer({"lw_bench_window_faults"}, ini);
    lw::TZelAccountInfo info{"Bench", fault.Host, "bench@example.net", "alice", "wonderland"};
    info.Security = fault.Security;
    info.Port = fault.Port;
    writer.SetAccountInfo(info);
    lw::TStringList names;
    names.Add("Bench");
    writer.SetAccountNames(names);
    writer.SetLastUsedAccount("Bench");
    writer.SetAutoOpenMail(false);
    writer.SetUseAntiFreeze(true);
}

// Connects; after `waitMs` closes the window. Prints the longest gap before the close
// and how long the close took to end the waiting command.
void Measure(const TFault& fault, int waitMs, const std::string& ini, const lw::TLwResolver& deadResolver)
{
    WriteAccount(ini, fault);
    lw::AppPreferences = std::make_unique<lw::TZelPreferences>(std::vector<std::string>{"lw_bench_window_faults"}, ini);
    {
        lw::test::TScriptedModalUi ui;  // error boxes are recorded, not shown
        lw::TMainForm form;
        if (fault.DeadResolver) form.POP3().SetResolver(deadResolver);
        form.show();
        TGapMeter meter;
        QElapsedTimer closing;
        qint64 gap = 0;
        QTimer::singleShot(waitMs, &form, [&] {
            gap = meter.Stop();
            closing.start();
            form.close();
        });
        meter.Start();
        form.findChild<QAction*>("actnConnect")->trigger();
        if (!closing.isValid()) {  // the fault ended the command first (a reset)
            gap = meter.Stop();
            closing.start();
            form.close();
        }
        const qint64 closeMs = closing.elapsed();
        std::printf("%s_max_gap_ms %lld\n%s_close_ms %lld\n%s_boxes %zu\n", fault.Name, static_cast<long long>(gap),
                    fault.Name, static_cast<long long>(closeMs), fault.Name, ui.Calls.size());
    }
    lw::AppPreferences.reset();
}

}  // namespace

int main(int argc, char** argv)
{
    const int waitMs = argc > 1 ? std::atoi(argv[1]) * 1000 : 3000;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    lw::RegisterStandardCoders();
    const std::string ini = lw::TempFolder() + "lw_bench_window_faults." + std::to_string(::getpid()) + ".ini";
    QApplication app(argc, argv);

    TSilentListener blackHole(true);
    TSilentListener mute(false);  // the kernel accepts; nobody ever answers
    lw::test::TPop3TestServer resetting;
    for (int i = 0; i < 200; ++i) resetting.AddMessage("From: a@example.org\nSubject: s\n\nbody\n");
    resetting.On("TOP 150").ResetBeforeReply();
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    const lw::TLwResolver deadResolver = [released](const std::string&, int) {
        released.wait();
        return std::vector<lw::TLwSocketAddress>{};
    };

    const TFault faults[] = {
        {"black_hole_connect", "127.0.0.1", blackHole.Port(), lw::TLwSecurity::secNone, false},
        {"stalled_tls_handshake", "127.0.0.1", mute.Port(), lw::TLwSecurity::secTLS, false},
        {"dead_name_lookup", "mail.example.test", mute.Port(), lw::TLwSecurity::secNone, true},
        {"reset_in_listing", "127.0.0.1", resetting.Port(), lw::TLwSecurity::secNone, false},
    };
    for (const TFault& fault : faults) Measure(fault, waitMs, ini, deadResolver);
    release.set_value();
    std::remove(ini.c_str());
    return 0;
}
