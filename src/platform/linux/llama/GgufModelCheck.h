#pragma once
// What llama.cpp ends the process on in a GGUF language model, checked before the library sees the
// file, with the header and the file's layout: the magic, a version it reads, every key-value pair
// and tensor record within the file's bytes, each tensor's data inside the file, the keys a load
// needs, the layer and expert counts the library asserts on, a vocabulary that holds no token
// twice and, for a SentencePiece vocabulary, a token for every byte (its fall-back when it
// tokenizes text). Counts and lengths are weighed against the bytes left before anything is read
// by them; the weights are skipped, never read. Pure apart from reading the file; any thread.

#include <filesystem>
#include <optional>
#include <string>

namespace vantel {

// Nothing when llama.cpp may be given `file`; else what is wrong, in words ("… is not a GGUF
// model: it does not begin with GGUF", "… lacks the key general.architecture").
std::optional<std::string> ggufModelProblem(const std::filesystem::path& file);

}  // namespace vantel
