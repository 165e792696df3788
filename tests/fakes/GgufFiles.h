#pragma once
// Bad copies of a good GGUF model, edited through llama.cpp's own GGUF reader and writer: the
// metadata changed, the tensors' data carried over as it is, so that the copy is well formed and
// only what the edit changed is wrong with it.

#include <gguf.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace vantel {

// False when `from` cannot be read or `to` written.
inline bool writeEditedGguf(const std::filesystem::path& from, const std::filesystem::path& to,
                            const std::function<void(gguf_context*)>& edit) {
    gguf_context* context = gguf_init_from_file(from.c_str(), {true, nullptr});
    if (!context) return false;
    std::ifstream in(from, std::ios::binary);
    std::string data{std::istreambuf_iterator<char>(in), {}};
    data.erase(0, gguf_get_data_offset(context));
    edit(context);
    const bool written = gguf_write_to_file(context, to.c_str(), true);
    gguf_free(context);
    std::ofstream out(to, std::ios::binary | std::ios::app);
    return written && (out << data);
}

// tokenizer.ggml.tokens with the token `from` spelled `to`; unchanged when it holds no `from`.
inline void respellGgufToken(gguf_context* context, const std::string& from, const std::string& to) {
    const auto key = gguf_find_key(context, "tokenizer.ggml.tokens");
    if (key < 0) return;
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < gguf_get_arr_n(context, key); ++i)
        tokens.emplace_back(gguf_get_arr_str(context, key, i));
    const auto found = std::find(tokens.begin(), tokens.end(), from);
    if (found == tokens.end()) return;
    *found = to;
    std::vector<const char*> texts;
    for (const auto& token : tokens) texts.push_back(token.c_str());
    gguf_set_arr_str(context, "tokenizer.ggml.tokens", texts.data(), texts.size());
}

}  // namespace vantel
