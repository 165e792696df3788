#pragma once

#include <string_view>

namespace vantel {

enum class LogCategory { audio, ml, hotkey, permissions, app, meeting };

constexpr std::string_view name(LogCategory category) {
    switch (category) {
        case LogCategory::audio: return "audio";
        case LogCategory::ml: return "ml";
        case LogCategory::hotkey: return "hotkey";
        case LogCategory::permissions: return "permissions";
        case LogCategory::app: return "app";
        case LogCategory::meeting: return "meeting";
    }
    return "app";
}

}  // namespace vantel
