#pragma once

#include <QIcon>

namespace snipwell {

// The program's icon (icon resource 128), drawn from its SVG at the usual sizes.
QIcon AppIcon();

}  // namespace snipwell
