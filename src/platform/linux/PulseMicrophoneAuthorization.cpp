#include "platform/linux/PulseMicrophoneAuthorization.h"

#include "platform/linux/PulseContext.h"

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
    pulse_->await(pa_context_get_source_info_by_name(
        context, query.source.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
            if (eol == 0 && info) static_cast<Query*>(userdata)->found = true;
        },
        &query));
    return query.found;
}

void PulseMicrophoneAuthorization::requestAccess(std::function<void(bool)> completion) {
    executor_.post([this, completion = std::move(completion)] { completion(isAuthorized()); });
}

}  // namespace vantel
