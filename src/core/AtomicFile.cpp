#include "core/AtomicFile.h"

#include <system_error>

#include "core/PrivateFiles.h"
#include "core/Uuid.h"

namespace vantel {

Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    const auto temporary = path.parent_path() / ("." + path.filename().string() + "." + Uuid::random().toString() + ".tmp");
    // Created for the user alone: the new file takes the temporary's mode.
    if (Status written = createPrivateFile(temporary, bytes); !written.ok()) {
        return Error("The file \u201C" + path.filename().string() + "\u201D couldn\u2019t be saved in the folder \u201C" +
                     path.parent_path().string() + "\u201D: " + written.error().description);
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return Error("The file \u201C" + path.filename().string() + "\u201D couldn\u2019t be saved: " + error.message());
    }
    return {};
}

}  // namespace vantel
