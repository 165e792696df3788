#pragma once
// What sherpa-onnx ends the process on when a model lacks it, checked before the library sees the
// file: an ONNX model (a ModelProto with a graph) whose graph has the inputs and outputs an engine
// feeds and reads and whose metadata holds the keys the library reads. The file is scanned in
// place: the weights are skipped by their length, never read. Pure apart from reading the file;
// any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantel {

struct OnnxModelShape {
    std::string kind;  // for the message: "a pyannote segmentation model"
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::vector<std::string> metadata;  // keys of metadata_props
};

// Nothing when `file` is a model of that shape; else what is wrong, in words ("… is not a pyannote
// segmentation model: its metadata lacks window_size").
std::optional<std::string> onnxModelProblem(const std::filesystem::path& file, const OnnxModelShape& expected);

}  // namespace vantel
