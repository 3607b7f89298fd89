#pragma once

class QWidget;

// Lets Enter and the keypad's Enter press the focused push button of a window, as Space does.
// Only a button with the focus is pressed; where the focus is on another control, Enter stays
// that control's (a folder list opens a folder with it).
void enterPressesFocusedButton(QWidget& window);
