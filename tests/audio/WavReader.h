#pragma once
// Reads back a WAV file as the tests need it: its format and its samples as floats.

#include <sndfile.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace vantel::test {

struct WavContents {
    int sampleRate = 0;
    int channels = 0;
    int format = 0;  // SF_FORMAT_* bits
    std::vector<float> samples;
};

inline std::optional<WavContents> readWav(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return std::nullopt;
    WavContents contents;
    contents.sampleRate = info.samplerate;
    contents.channels = info.channels;
    contents.format = info.format;
    contents.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t read = sf_read_float(file, contents.samples.data(), static_cast<sf_count_t>(contents.samples.size()));
    contents.samples.resize(static_cast<std::size_t>(read));
    sf_close(file);
    return contents;
}

}  // namespace vantel::test
