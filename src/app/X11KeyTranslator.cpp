#include "app/X11KeyTranslator.h"

#include <QGuiApplication>

#include "platform/linux/x11/X11KeyTable.h"

namespace vantel {

KeyTranslator makeX11KeyTranslator() {
    return [](std::uint32_t keycode, std::uint32_t keysym, std::uint32_t state) -> std::optional<TranslatedKey> {
        if (keycode == 0 || keycode > 255) return std::nullopt;
        const auto code = static_cast<std::uint8_t>(keycode);
        Display* display = nullptr;
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) display = x11->display();
        if (display) {
            X11KeyTable::X11KeyMap map(display);
            if (map.modifierFlagOfKeycode(code) != 0 || X11KeyTable::isModifierKeysym(keysym)) return std::nullopt;
            return TranslatedKey{map.virtualKeyCode(code), X11KeyTable::modifierFlags(state)};
        }
        if (X11KeyTable::isModifierKeysym(keysym)) return std::nullopt;
        return TranslatedKey{X11KeyTable::virtualKeyCode(code, X11KeyTable::usKeysymOfKeycode(code)),
                             X11KeyTable::modifierFlags(state)};
    };
}

}  // namespace vantel
