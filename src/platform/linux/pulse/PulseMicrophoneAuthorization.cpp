#include "platform/linux/pulse/PulseMicrophoneAuthorization.h"

#include "platform/linux/desktop/DesktopSoundSettings.h"
#include "platform/linux/pulse/PulseContext.h"

namespace vantel {

PulseMicrophoneAuthorization::PulseMicrophoneAuthorization(Executor& executor, std::optional<std::string> server)
    : executor_(executor), server_(std::move(server)) {}

PulseMicrophoneAuthorization::~PulseMicrophoneAuthorization() = default;

bool PulseMicrophoneAuthorization::isAuthorized() {
    MutexLock guard(mutex_);
    int error = 0;
    // shared() hands back the live connection, or makes a new one after a lost server.
    pulse_ = PulseContext::shared(server_, error);
    if (!pulse_) return false;
    auto lock = pulse_->lock();
    struct Query {
        std::string source;
        bool found = false;
        bool defaultIsMonitor = false;
        bool realSource = false;  // one that is no sink's monitor
    } query;
    pa_context* context = pulse_->context();
    if (!pulse_->await(pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* userdata) {
                if (info && info->default_source_name) static_cast<Query*>(userdata)->source = info->default_source_name;
            },
            &query)))
        return false;
    if (query.source.empty()) return false;
    if (!pulse_->await(pa_context_get_source_info_list(
            context,
            [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
                if (eol != 0 || !info) return;
                auto* found = static_cast<Query*>(userdata);
                const bool monitor = info->monitor_of_sink != PA_INVALID_INDEX;
                if (!monitor) found->realSource = true;
                if (info->name && found->source == info->name) {
                    found->found = true;
                    found->defaultIsMonitor = monitor;
                }
            },
            &query)))
        return false;
    // With no input device the server makes a sink's monitor the default source: that records the
    // speakers, not the user. A monitor the user chose over a real source is kept.
    return query.found && (!query.defaultIsMonitor || query.realSource);
}

bool PulseMicrophoneAuthorization::canOpenSettings() { return DesktopSoundSettings::command().has_value(); }

void PulseMicrophoneAuthorization::openSettings() {
    if (auto command = DesktopSoundSettings::command()) DesktopSoundSettings::launch(*command);
}

void PulseMicrophoneAuthorization::requestAccess(std::function<void(bool)> completion) {
    executor_.post([this, completion = std::move(completion)] { completion(isAuthorized()); });
}

}  // namespace vantel
