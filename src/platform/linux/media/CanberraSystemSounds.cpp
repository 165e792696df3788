/*
 * Plays named system sounds through libcanberra. eventId maps two known names to sound-theme event
 * ids; play drops any other name, then plays the event on the shared context under the mutex.
 */
#include "platform/linux/media/CanberraSystemSounds.h"

#include <canberra.h>

namespace vantel {

CanberraSystemSounds::CanberraSystemSounds() {
    // On failure context_ stays null, and both play and the destructor check for that.
    if (ca_context_create(&context_) != CA_SUCCESS) context_ = nullptr;
}

CanberraSystemSounds::~CanberraSystemSounds() {
    if (context_) ca_context_destroy(context_);
}

std::optional<std::string> CanberraSystemSounds::eventId(const std::string& name) {
    if (name == "Pop") return "message-new-instant";
    if (name == "Blow") return "complete";
    return std::nullopt;
}

void CanberraSystemSounds::play(const std::string& name) {
    const auto id = eventId(name);
    if (!id) return;
    MutexLock guard(mutex_);
    if (!context_) return;
    // Fire and forget: a missing theme or sound server plays nothing.
    ca_context_play(context_, 0, CA_PROP_EVENT_ID, id->c_str(), CA_PROP_EVENT_DESCRIPTION, name.c_str(), nullptr);
}

}  // namespace vantel
