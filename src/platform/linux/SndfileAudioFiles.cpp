#include "platform/linux/SndfileAudioFiles.h"

#include <sndfile.h>

#include <cmath>
#include <string>

namespace vantel {

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

class SndfileAudioFile final : public AudioFile {
public:
    explicit SndfileAudioFile(SNDFILE* file) : file_(file) {}

    Status write(std::span<const float> samples) override {
        const auto count = static_cast<sf_count_t>(samples.size());
        const sf_count_t written = sf_write_float(file_.get(), samples.data(), count);
        if (written != count) return Error(std::string("Failed to write audio file: ") + sf_strerror(file_.get()));
        return {};
    }

private:
    std::unique_ptr<SNDFILE, SndfileCloser> file_;
};

}  // namespace

Result<std::unique_ptr<AudioFile>> SndfileAudioFiles::openForWriting(const std::filesystem::path& path, AudioFormat format) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(format.sampleRate));
    info.channels = static_cast<int>(format.channelCount);
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (!sf_format_check(&info)) return Error("Unsupported audio file format");
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return Error(std::string(sf_strerror(nullptr)));
    // Rewrites the header after each write so that a cut-off recording stays readable.
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return std::unique_ptr<AudioFile>(std::make_unique<SndfileAudioFile>(file));
}

}  // namespace vantel
