#pragma once

#include <QIcon>

namespace snipwell {

// Icon resource id (resources/icons/<id>.svg), drawn from its SVG at the usual sizes (16 to
// 256 pixels; on Windows, the PNGs of those sizes rendered at build time). A null icon when
// there is no such resource.
QIcon ResourceIcon(int id);

// The program's icon (icon resource 128).
QIcon AppIcon();

}  // namespace snipwell
