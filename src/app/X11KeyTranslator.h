#pragma once
// Key presses of the application's windows, as X reports them to Qt, in the stored form of the
// hotkey, through the same key table as the hotkey monitor. Main thread.

#include "app/HotkeyRecorderViewModel.h"

namespace vantel {

// Reads the keyboard mapping of Qt's X connection at each key; without X, only the keycode's
// place on a US keyboard is known.
KeyTranslator makeX11KeyTranslator();

}  // namespace vantel
