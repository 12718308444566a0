// The application icon, drawn from one description: as a QPixmap of any size for the
// windows, and as SVG text for the desktop's icon theme.
#pragma once

#include <QIcon>
#include <QImage>

#include <string>

namespace lw {

// The icon at size x size pixels, transparent around it.
[[nodiscard]] QImage AppIconImage(int size);
// An icon with the usual sizes (16 ... 256).
[[nodiscard]] QIcon AppIcon();
// The same drawing as a scalable SVG document.
[[nodiscard]] std::string AppIconSvg();

}  // namespace lw
