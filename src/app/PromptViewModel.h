#pragma once
// The prompt editor's view model: the starting text, the hint and Clear while editing, and
// Done, which stores the trimmed text. Main thread.

#include <QObject>
#include <QString>

#include "platform/UserDefaults.h"

namespace vantel {

class PromptViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString initialPrompt READ initialPrompt CONSTANT)

public:
    explicit PromptViewModel(UserDefaults& defaults, QObject* parent = nullptr);

    QString initialPrompt() const { return initialPrompt_; }
    Q_INVOKABLE bool showsEmptyHint(const QString& prompt) const;
    Q_INVOKABLE void done(const QString& prompt);

signals:
    void stored();
    void closeRequested();

private:
    UserDefaults& defaults_;
    QString initialPrompt_;
};

}  // namespace vantel
