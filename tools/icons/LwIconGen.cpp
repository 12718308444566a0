// Build tool: writes the application icon for the desktop's icon theme, drawn by the
// program's own icon code: <dir>/scalable/apps/letterwell.svg and
// <dir>/<n>x<n>/apps/letterwell.png for the usual sizes.
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

#include "zel/ZelAppIcon.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString scalable = root + "/scalable/apps";
    if (!QDir().mkpath(scalable)) return 1;
    QFile svg(scalable + "/letterwell.svg");
    const std::string text = lw::AppIconSvg();
    if (!svg.open(QIODevice::WriteOnly) || svg.write(text.data(), static_cast<qint64>(text.size())) < 0) return 1;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QString("%1/%2x%2/apps").arg(root).arg(size);
        if (!QDir().mkpath(folder) || !lw::AppIconImage(size).save(folder + "/letterwell.png", "PNG")) {
            std::fprintf(stderr, "cannot write the %dx%d icon\n", size, size);
            return 1;
        }
    }
    return 0;
}
