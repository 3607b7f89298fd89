#pragma once

#include <QFont>

// The font of every window of the workbench: "MS Sans Serif" 8.25 pt, or the system's sans
// serif at that size on machines that do not have it.
QFont legacyFont();
