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
    lw::RegisterStandardCoders();  // as the program does at start
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
