#pragma once

class QAction;

// Names an action's shortcut where people look for it: in its tool tip and status tip (when
// they are not texts of their own) and, to assistive technology, in the description of its
// entry in an open menu. Kept up to date when the action's text or shortcut changes.
void describeShortcut(QAction* action);
