#pragma once

#include <string_view>

namespace vantel {

enum class AppStatus { needsSetup, loading, idle, recording, transcribing, processing };

constexpr std::string_view name(AppStatus status) {
    switch (status) {
        case AppStatus::needsSetup: return "needsSetup";
        case AppStatus::loading: return "loading";
        case AppStatus::idle: return "idle";
        case AppStatus::recording: return "recording";
        case AppStatus::transcribing: return "transcribing";
        case AppStatus::processing: return "processing";
    }
    return "?";
}

}  // namespace vantel
