#include "core/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/Uuid.h"

namespace vantel {

Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    const auto temporary = path.parent_path() / ("." + path.filename().string() + "." + Uuid::random().toString() + ".tmp");
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) {
            return Error("The file \u201C" + path.filename().string() + "\u201D couldn\u2019t be saved in the folder \u201C" +
                         path.parent_path().string() + "\u201D: " + std::strerror(errno));
        }
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        file.flush();
        if (!file) {
            const std::string reason = std::strerror(errno);
            file.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return Error("The file \u201C" + path.filename().string() + "\u201D couldn\u2019t be written: " + reason);
        }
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
