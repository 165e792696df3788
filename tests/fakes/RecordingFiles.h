#pragma once
// Reading back what was written: a text file, a WAV file's samples.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "platform/linux/media/SndfileAudioReader.h"

namespace vantel {

inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file's samples as mono 16 kHz, as the transcription reads them; empty when unreadable.
inline std::vector<float> readBack(const std::filesystem::path& file) {
    SndfileAudioReader reader;
    auto info = reader.open(file);
    if (!info) return {};
    auto samples = reader.readMono16k(file, info.value());
    auto* read = std::get_if<std::vector<float>>(&samples);
    return read ? std::move(*read) : std::vector<float>{};
}

}  // namespace vantel
