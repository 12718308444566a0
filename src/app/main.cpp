// Program entry: the preferences store first (it reads the command line and the
// INI file), then the application object, the main window and the event loop.
#include <QApplication>

#include <string>
#include <vector>

#include "app/frmLetterwellMain.h"
#include "app/util/untUtilities.h"
#include "prefs/cboZelPreferences.h"
#include "zel/ZelAppIcon.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    lw::TAppPreferencesScope preferences(args);

    QApplication app(argc, argv);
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
    return QApplication::exec();
}
