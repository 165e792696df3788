#pragma once
// Short named system sounds ("Pop", "Blow"). Any thread; returns at once, the sound plays on.
// A name the system does not have plays nothing.

#include <string>

namespace vantel {

class SystemSounds {
public:
    virtual ~SystemSounds() = default;
    virtual void play(const std::string& name) = 0;
};

}  // namespace vantel
