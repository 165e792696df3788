#pragma once
// The hotkey recorder's row: while it listens, every key press of the application's windows is
// taken by an application-wide event filter, translated to the stored key code and modifier
// bits, and handed to HotkeyRecorderView. Main thread.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "ui/HotkeyRecorderView.h"

namespace vantel {

struct TranslatedKey {
    std::uint16_t keyCode = 0;
    std::uint64_t modifiers = 0;
};

// From an X key event (keycode, keysym, state mask) to the stored form; empty for a key that
// cannot be a hotkey by itself (a modifier key pressed alone).
using KeyTranslator =
    std::function<std::optional<TranslatedKey>(std::uint32_t keycode, std::uint32_t keysym, std::uint32_t state)>;

class HotkeyRecorderViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayText READ displayText NOTIFY displayTextChanged)

public:
    HotkeyRecorderViewModel(Settings& settings, KeyTranslator translate, QObject* parent = nullptr);
    ~HotkeyRecorderViewModel() override;

    QString displayText() const { return QString::fromStdString(recorder_.displayText()); }
    bool isListening() const { return recorder_.isListening(); }

    void startListening();
    void stopListening();
    Q_INVOKABLE void cancel() { recorder_.cancel(); }

signals:
    void displayTextChanged();
    void saved();
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyTranslator translate_;
    HotkeyRecorderView recorder_;
    bool filtering_ = false;
};

}  // namespace vantel
