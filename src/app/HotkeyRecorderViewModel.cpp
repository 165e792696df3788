#include "app/HotkeyRecorderViewModel.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace vantel {

HotkeyRecorderViewModel::HotkeyRecorderViewModel(Settings& settings, KeyTranslator translate, QObject* parent)
    : QObject(parent),
      translate_(std::move(translate)),
      recorder_(settings, [this] { emit saved(); }, [this] { emit cancelled(); }) {}

HotkeyRecorderViewModel::~HotkeyRecorderViewModel() { stopListening(); }

void HotkeyRecorderViewModel::startListening() {
    recorder_.startListening();
    if (!filtering_) {
        QCoreApplication::instance()->installEventFilter(this);
        filtering_ = true;
    }
}

void HotkeyRecorderViewModel::stopListening() {
    recorder_.stopListening();
    if (filtering_) {
        QCoreApplication::instance()->removeEventFilter(this);
        filtering_ = false;
    }
}

bool HotkeyRecorderViewModel::eventFilter(QObject* watched, QEvent* event) {
    if (!recorder_.isListening()) return QObject::eventFilter(watched, event);
    // The same press reaches the filter once per receiver on its way (window, then item); only
    // the window's delivery counts, the rest are swallowed with it.
    const auto type = event->type();
    if (type == QEvent::ShortcutOverride || type == QEvent::KeyRelease) return true;
    if (type != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    if (!watched->isWindowType()) return true;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (translate_) {
        if (auto translated = translate_(key->nativeScanCode(), key->nativeVirtualKey(), key->nativeModifiers())) {
            const std::string before = recorder_.displayText();
            recorder_.handleRecordedKey(translated->keyCode, translated->modifiers);
            if (recorder_.displayText() != before) emit displayTextChanged();
            if (!recorder_.isListening()) stopListening();
        }
    }
    return true;
}

}  // namespace vantel
