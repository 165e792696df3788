#pragma once
// The application's own recording of a meeting: it begins with the application's first sample,
// `startsAt` seconds into the mixed recording (the microphone alone was heard before it), which is
// where the speakers found in it are put.

#include <filesystem>

namespace vantel {

struct AppRecording {
    std::filesystem::path file;
    double startsAt = 0;
};

}  // namespace vantel
