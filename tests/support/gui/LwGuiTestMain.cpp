// Entry of the GUI test binary: one QApplication (offscreen) for all tests.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <cstdlib>
#include <unistd.h>
#include <gtest/gtest.h>

#include "coders/LwMessageCoder.h"

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A private runtime folder keeps Qt quiet about XDG_RUNTIME_DIR.
    const QString runtime = QDir::tempPath() + "/letterwell-gui-tests-" + QString::number(::getuid());
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ::setenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData(), 1);
    // Listings keep header blocks in the header cache: a private one per run, so the
    // user's own stays untouched and no run sees another's.
    const QString cache = QDir::tempPath() + "/letterwell-gui-tests-cache-" + QString::number(::getpid());
    QDir(cache).removeRecursively();
    QDir().mkpath(cache);
    ::setenv("XDG_CACHE_HOME", cache.toLocal8Bit().constData(), 1);
    // The friends and blocked senders too: a private data home per run.
    const QString data = cache + "/data";
    QDir().mkpath(data);
    ::setenv("XDG_DATA_HOME", data.toLocal8Bit().constData(), 1);
    lw::RegisterStandardCoders();  // as the program does at start
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    QDir(cache).removeRecursively();
    return status;
}
