// Program entry: the preferences store first (it reads the command line and the
// INI file), then the application object, the main window and the event loop.
#include <QAction>
#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/frmLetterwellMain.h"
#include "app/untMessageList.h"
#include "ui/untUtilities.h"
#include "coders/LwMessageCoder.h"
#include "prefs/cboZelPreferences.h"
#ifdef LETTERWELL_HAVE_KEYCHAIN
#include "prefs/LwKeychainStore.h"
#endif
#include "zel/ZelAppIcon.h"
#include "rtl/LwSysUtils.h"
#include "rtl/LwTempFile.h"

namespace {

constexpr const char* Usage =
    "Usage: letterwell [-DEBUG] [--config FILE] [--connect] [--screenshot FILE]\n"
    "  -DEBUG, /DEBUG     add the debug window (any letter case)\n"
    "  --config FILE      the preferences file to read and write\n"
    "  --connect          connect to the last used account at start and list the mailbox\n"
    "  --screenshot FILE  connect to the last used account, list the mailbox, preview\n"
    "                     the first message, save a picture of the window as FILE (PNG)\n"
    "                     and quit\n"
    "  --help             show this text\n";

struct TOptions {
    std::string Screenshot;
    bool Connect = false;
};

// The value after option at args[i] ("--screenshot a.png" or "--screenshot=a.png"); advances i.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, std::size_t& i, const std::string& option)
{
    const std::string& a = args[i];
    if (a == option) {
        if (i + 1 >= args.size()) return std::nullopt;
        return args[++i];
    }
    if (a.rfind(option + "=", 0) == 0) return a.substr(option.size() + 1);
    return std::nullopt;
}

// Parses the program's own options; the store reads -DEBUG and --config itself.
// Returns the exit status when the program must end at once.
std::optional<int> ParseOptions(const std::vector<std::string>& args, TOptions& options)
{
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (a == "--connect") {
            options.Connect = true;
        } else if (a == "--screenshot" || a.rfind("--screenshot=", 0) == 0) {
            const auto value = OptionValue(args, i, "--screenshot");
            if (!value || value->empty()) {
                std::fprintf(stderr, "letterwell: --screenshot needs a file name\n");
                return 2;
            }
            options.Screenshot = *value;
        } else if (a == "--config") {
            ++i;  // its value belongs to the option
        }
    }
    return std::nullopt;
}

// Connects, waits for the listing, previews the first message, saves the picture and closes.
void TakeScreenshot(lw::TMainForm& form, const std::string& fileName)
{
    QObject::connect(&form, &lw::TMainForm::ListingFinished, &form, [&form, fileName] {
        // Let the listing's own handler return first, then show the first message.
        QTimer::singleShot(0, &form, [&form, fileName] {
            if (auto* list = form.findChild<lw::TMessageList*>("lstvwMessages"); list && list->RowsShown() > 0)
                list->setCurrentIndex(list->model()->index(0, 0));
            QTimer::singleShot(500, &form, [&form, fileName] {
                if (!form.grab().save(QString::fromStdString(fileName), "PNG"))
                    std::fprintf(stderr, "letterwell: could not write %s\n", fileName.c_str());
                form.close();
            });
        });
    });
    QTimer::singleShot(200, &form, [&form] { form.findChild<QAction*>("actnConnect")->trigger(); });
}

// Connects (and so lists) once the window is on the screen.
void ConnectAtStart(lw::TMainForm& form)
{
    QTimer::singleShot(0, &form, [&form] {
        if (QAction* connect = form.findChild<QAction*>("actnConnect"); connect && connect->isEnabled())
            connect->trigger();
    });
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    TOptions options;
    if (const std::optional<int> exitCode = ParseOptions(args, options)) return *exitCode;
    lw::RegisterStandardCoders();
    lw::TAppPreferencesScope preferences(args);

    QApplication app(argc, argv);
#ifdef LETTERWELL_HAVE_KEYCHAIN
    lw::AppPreferences->SetSecretStore(std::make_unique<lw::TLwKeychainStore>());
#endif
    lw::SetApplicationTitle("Letterwell");
    QApplication::setApplicationName("Letterwell");
    QApplication::setWindowIcon(lw::AppIcon());
    // Lets the desktop match the windows to letterwell.desktop (and its icon).
    QGuiApplication::setDesktopFileName("letterwell");
    // The hidden debug window must not keep the program alive: it ends with the main window.
    QApplication::setQuitOnLastWindowClosed(false);

    lw::TMainForm mainForm;
    QObject::connect(&mainForm, &lw::TMainForm::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
    mainForm.show();
    if (!options.Screenshot.empty()) {
        TakeScreenshot(mainForm, options.Screenshot);
    } else if (options.Connect) {
        ConnectAtStart(mainForm);
    }
    const int exitCode = QApplication::exec();
    // Attachment files of messages shown only in message windows are still on disk.
    lw::RemoveTempFilesOfThisRun();
    return exitCode;
}
