#pragma once

#include <QFont>

// The font of every window of the workbench: "MS Sans Serif" 8.25 pt or, on machines that do
// not have it, a face of its metrics at that size, drawn narrow enough for every caption to
// fit its control.
QFont legacyFont();
