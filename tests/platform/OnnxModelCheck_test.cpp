#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TempDir.h"
#include "platform/linux/sherpa/OnnxModelCheck.h"
#include "platform/linux/sherpa/SherpaDiarizationModelFactory.h"
#include "platform/linux/sherpa/SherpaWhisperModelLoader.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;
const fs::path fixtures = VANTEL_SPEECH_FIXTURES;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Each engine's files against the shape its library would otherwise end the process on; the
// problem named is the first one the file shows.
TEST(OnnxModelCheck, AModelIsTheShapeItsEngineReadsOrWhatItLacksIsSaid) {
    TempDir temp;
    const auto segmentation = fixtures / "diarization" / "segmentation.onnx";
    const auto embedding = fixtures / "diarization" / "embedding.onnx";
    const auto encoder = fixtures / "whisper" / "tiny-encoder.onnx";
    const auto decoder = fixtures / "whisper" / "tiny-decoder.onnx";
    const auto bytes = readAll(segmentation);
    const auto cut = temp.path() / "cut.onnx";
    writeAll(cut, bytes.substr(0, bytes.size() / 2));
    const auto text = temp.path() / "page.html";
    writeAll(text, "<html><body>Not found</body></html>\n");
    const auto empty = temp.path() / "empty.onnx";
    writeAll(empty, "");

    using Shapes = SherpaDiarizationModelFactory;
    struct Case {
        const char* name;
        fs::path file;
        OnnxModelShape shape;
        const char* problem;  // nullptr: none
    };
    const Case cases[] = {
        {"the segmentation model", segmentation, Shapes::segmentationShape(), nullptr},
        {"the embedding model", embedding, Shapes::embeddingShape(), nullptr},
        {"the encoder", encoder, SherpaWhisperModelLoader::encoderShape(), nullptr},
        {"the decoder", decoder, SherpaWhisperModelLoader::decoderShape(), nullptr},
        {"the embedding model in the segmentation slot", embedding, Shapes::segmentationShape(),
         "its graph lacks the output y"},
        {"the decoder in the encoder slot", decoder, SherpaWhisperModelLoader::encoderShape(),
         "its graph lacks the input mel"},
        {"half a model", cut, Shapes::segmentationShape(), "cut short or malformed"},
        {"a web page", text, Shapes::segmentationShape(), "it is no ONNX model"},
        {"an empty file", empty, Shapes::segmentationShape(), "it holds no graph"},
        {"no file", temp.path() / "missing.onnx", Shapes::segmentationShape(), "cannot be read"},
    };
    for (const auto& [name, file, shape, problem] : cases) {
        const auto found = onnxModelProblem(file, shape);
        if (!problem) {
            EXPECT_FALSE(found) << name << ": " << *found;
        } else {
            ASSERT_TRUE(found) << name;
            EXPECT_NE(found->find(problem), std::string::npos) << name << ": " << *found;
        }
    }
}

// A model whose metadata lacks one key the library reads: the library would end the process.
TEST(OnnxModelCheck, AMissingMetadataKeyIsNamed) {
    TempDir temp;
    auto bytes = readAll(fixtures / "diarization" / "segmentation.onnx");
    // The key's text is renamed in place, so the file stays well formed.
    const auto at = bytes.find("window_size");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 11, "widow_sizes");
    const auto file = temp.path() / "segmentation.onnx";
    writeAll(file, bytes);
    const auto found = onnxModelProblem(file, SherpaDiarizationModelFactory::segmentationShape());
    ASSERT_TRUE(found);
    EXPECT_NE(found->find("its metadata lacks window_size"), std::string::npos) << *found;
}

}  // namespace
}  // namespace vantel
