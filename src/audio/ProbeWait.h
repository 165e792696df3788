#pragma once
// The probe's listening time. waitFor blocks the calling worker; cancel (any thread) ends a wait
// in progress at once and makes every later wait return at once.

namespace vantel {

class ProbeWait {
public:
    virtual ~ProbeWait() = default;
    virtual void waitFor(double seconds) = 0;
    virtual void cancel() = 0;
};

}  // namespace vantel
