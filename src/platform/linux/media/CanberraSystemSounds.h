#pragma once
// System sounds as freedesktop sound-theme events through libcanberra, by a fixed table of names.

#include <optional>
#include <string>

#include "core/ThreadAnnotations.h"
#include "platform/SystemSounds.h"

struct ca_context;

namespace vantel {

class CanberraSystemSounds final : public SystemSounds {
public:
    CanberraSystemSounds();
    ~CanberraSystemSounds() override;
    CanberraSystemSounds(const CanberraSystemSounds&) = delete;
    CanberraSystemSounds& operator=(const CanberraSystemSounds&) = delete;

    void play(const std::string& name) override;

    // The theme event a sound name plays; none for a name the table does not hold.
    static std::optional<std::string> eventId(const std::string& name);

private:
    Mutex mutex_;
    ca_context* context_ GUARDED_BY(mutex_) = nullptr;
};

}  // namespace vantel
