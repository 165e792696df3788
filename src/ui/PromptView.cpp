#include "ui/PromptView.h"

#include "core/Settings.h"
#include "core/Utf8Text.h"
#include "platform/UserDefaults.h"

namespace vantel {

std::string PromptView::trimmed(std::string_view text) { return std::string(Utf8Text::trimWhitespaceAndNewlines(text)); }

std::string PromptView::initialPrompt(const UserDefaults& defaults) {
    return defaults.string(DefaultsKey::pttPrompt).value_or("");
}

bool PromptView::hasPrompt(const UserDefaults& defaults) {
    const auto stored = defaults.string(DefaultsKey::pttPrompt);
    return stored && !stored->empty();
}

void PromptView::done(UserDefaults& defaults) const { defaults.set(DefaultsKey::pttPrompt, trimmed(prompt)); }

}  // namespace vantel
