#pragma once
// The whole-clip decodes the word tests compare with depend only on the samples, the model files
// and the library that decodes them, so they are kept on disk below the build tree under a key
// made from the content of all of them, and decoded once per build however many tests ask. Only
// the library's own decodes belong here, never the engines' output: a change of the code under
// test would not change the key.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vantel {

class YardstickCache {
public:
    // `dependencies`: the files whose content decides the text (models, the library itself);
    // `settings`: whatever else does (language, decoding options).
    YardstickCache(std::filesystem::path folder, const std::vector<std::filesystem::path>& dependencies,
                   const std::string& settings);

    // The text kept for `samples`, else `decode()`'s, kept for the next asker. Askers of one key in
    // other processes wait for the first one's decode instead of decoding again. Any thread.
    std::string text(const std::vector<float>& samples, const std::function<std::string()>& decode) const;

private:
    std::filesystem::path folder_;
    std::string base_;  // hex digest of the dependencies' content and the settings
};

}  // namespace vantel
