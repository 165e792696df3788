#include "engines/ThrottledModelRepository.h"

#include <algorithm>

namespace vantel {

Result<std::filesystem::path> ThrottledModelRepository::download(const std::filesystem::path& downloadBase,
                                                                 const ModelRepositoryRequest& request,
                                                                 std::function<void(double)> progress,
                                                                 const std::atomic<bool>* cancel) {
    if (!progress) return repository_.download(downloadBase, request, nullptr, cancel);
    // The reports of one download come on the thread that runs it, before it returns.
    double passed = 0;
    double passedAt = clock_.monotonicNow();
    double held = 0;
    auto result = repository_.download(
        downloadBase, request,
        [&](double fraction) {
            if (!(fraction > passed)) return;  // NaN too
            const double now = clock_.monotonicNow();
            if (fraction - passed < minimumStep || now - passedAt < minimumInterval) {
                held = std::max(held, fraction);
                return;
            }
            passed = fraction;
            passedAt = now;
            progress(fraction);
        },
        cancel);
    if (held > passed) progress(held);
    return result;
}

}  // namespace vantel
