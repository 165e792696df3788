#include "app/PromptViewModel.h"

#include "ui/PromptView.h"

namespace vantel {

PromptViewModel::PromptViewModel(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults), initialPrompt_(QString::fromStdString(PromptView::initialPrompt(defaults))) {}

bool PromptViewModel::showsEmptyHint(const QString& prompt) const {
    return PromptView{prompt.toStdString()}.showsEmptyHint();
}

void PromptViewModel::done(const QString& prompt) {
    PromptView{prompt.toStdString()}.done(defaults_);
    emit stored();
    emit closeRequested();
}

}  // namespace vantel
