#include "core/SequenceChecker.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace vantel {

bool ThreadAffinity::calledOnValidThread() const {
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id owner = owner_.load();
    if (owner == std::thread::id{} && owner_.compare_exchange_strong(owner, self)) return true;
    return owner == self;
}

void ThreadAffinity::check(const char* file, int line) const {
    if (calledOnValidThread()) return;
    std::ostringstream message;
    message << file << ":" << line << ": called on thread " << std::this_thread::get_id()
            << ", but the object belongs to thread " << owner_.load() << "\n";
    std::fputs(message.str().c_str(), stderr);
    std::abort();
}

}  // namespace vantel
