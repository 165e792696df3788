#pragma once
// Where blocking work (downloads, model loads, inference, probes) runs, off the main loop.
// post() is safe from any thread; the task runs later on some worker, never inline.

#include "core/MainLoop.h"

namespace vantel {

class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(Task task) = 0;
};

}  // namespace vantel
