#pragma once
// The dictation-instructions editor: what it shows while editing and what "Done" stores.

#include <optional>
#include <string>
#include <string_view>

namespace vantel {

class UserDefaults;

class PromptView {
public:
    static constexpr std::string_view windowTitle = "AI Prompt";
    static constexpr int defaultWidth = 440;
    static constexpr int defaultHeight = 380;

    // Removes white space and line breaks (Unicode White_Space) from both ends of UTF-8 text.
    static std::string trimmed(std::string_view text);
    // The editor's starting text: the stored string, else empty.
    static std::string initialPrompt(const UserDefaults& defaults);
    // The menu's "Active" caption: a non-empty stored string, not trimmed.
    static bool hasPrompt(const UserDefaults& defaults);

    std::string prompt;

    bool showsEmptyHint() const { return trimmed(prompt).empty(); }
    bool showsClear() const { return !showsEmptyHint(); }
    void clear() { prompt.clear(); }
    // Stores the trimmed text under "pttPrompt"; the editor keeps its own text.
    void done(UserDefaults& defaults) const;
};

}  // namespace vantel
