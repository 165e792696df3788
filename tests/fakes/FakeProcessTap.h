/*
 * Each override records its name first, then either returns a scripted nonzero status or changes
 * the live sets under one mutex. Taps, devices and I/O procs all draw ids from one counter, so no
 * two objects made by one fake share an id. An I/O proc is stored together with its device, so
 * destroying that device also drops the proc and its running mark. A test can then check
 * nothingLive() to see that nothing created is still held.
 */
#pragma once
// A process tap in memory: every call is recorded by name, each step's status can be scripted,
// and a test runs I/O cycles itself with deliver(). Tracks which taps, devices and procs are live.

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/ProcessTap.h"

namespace vantel {

class FakeProcessTap final : public ProcessTap {
public:
    // Scripted answers.
    std::map<pid_t, AudioObjectId> processes;  // pids that have an audio object
    // A nonzero create status fails that call before an id is taken or anything is made live. The
    // two destroy statuses are returned only after the object has already been forgotten.
    AudioStatus translateStatus = 0;
    AudioStatus createTapStatus = 0;
    AudioStatus createDeviceStatus = 0;
    AudioStatus rateStatus = 0;
    double rate = 48000;
    AudioStatus createProcStatus = 0;
    // When set, createIOProc reports success with a zero handle and stores no block.
    bool procYieldsNoHandle = false;
    AudioStatus startStatus = 0;
    AudioStatus destroyDeviceStatus = 0;
    AudioStatus destroyTapStatus = 0;

    AudioCreated<AudioObjectId> translatePid(pid_t pid) override {
        record("translatePid");
        // A lookup miss is not an error: it succeeds with object id 0. For example, pid 42 missing
        // from processes gives {0, 0}.
        if (translateStatus != 0) return {translateStatus, 0};
        auto found = processes.find(pid);
        return {0, found == processes.end() ? 0 : found->second};
    }
    AudioCreated<AudioObjectId> createProcessTap(const TapDescription& description) override {
        record("createProcessTap");
        std::lock_guard guard(mutex_);
        // The description is kept even when the scripted status then fails the call, and the same
        // holds for device descriptions.
        tapDescriptions.push_back(description);
        if (createTapStatus != 0) return {createTapStatus, 0};
        const AudioObjectId id = nextId_++;
        liveTaps.insert(id);
        return {0, id};
    }
    AudioStatus destroyProcessTap(AudioObjectId tap) override {
        record("destroyProcessTap");
        std::lock_guard guard(mutex_);
        liveTaps.erase(tap);
        return destroyTapStatus;
    }
    AudioCreated<AudioObjectId> createAggregateDevice(const TapDeviceDescription& description) override {
        record("createAggregateDevice");
        std::lock_guard guard(mutex_);
        deviceDescriptions.push_back(description);
        if (createDeviceStatus != 0) return {createDeviceStatus, 0};
        const AudioObjectId id = nextId_++;
        liveDevices.insert(id);
        return {0, id};
    }
    // Destroying a device takes its I/O procs with it.
    AudioStatus destroyAggregateDevice(AudioObjectId device) override {
        record("destroyAggregateDevice");
        std::lock_guard guard(mutex_);
        liveDevices.erase(device);
        // Erases while walking. map::erase returns the next iterator, so the loop stays valid
        // while it removes every proc of this device.
        for (auto it = procDevice.begin(); it != procDevice.end();) {
            if (it->second == device) {
                procs.erase(it->first);
                running.erase(it->first);
                it = procDevice.erase(it);
            } else {
                ++it;
            }
        }
        return destroyDeviceStatus;
    }
    AudioCreated<double> inputSampleRate(AudioObjectId) override {
        record("inputSampleRate");
        return {rateStatus, rate};
    }
    AudioCreated<IOProcId> createIOProc(AudioObjectId device, TapIOBlock block) override {
        record("createIOProc");
        if (createProcStatus != 0) return {createProcStatus, 0};
        // Checked before nextId_ is read, so a handle-less proc uses up no id.
        if (procYieldsNoHandle) return {0, 0};
        std::lock_guard guard(mutex_);
        const IOProcId id = nextId_++;
        procs[id] = std::move(block);
        procDevice[id] = device;
        return {0, id};
    }
    AudioStatus destroyIOProc(AudioObjectId, IOProcId proc) override {
        record("destroyIOProc");
        std::lock_guard guard(mutex_);
        procs.erase(proc);
        procDevice.erase(proc);
        return 0;
    }
    AudioStatus startDevice(AudioObjectId, IOProcId proc) override {
        record("startDevice");
        // A failing start leaves the proc out of running, so deliver() never calls it.
        if (startStatus != 0) return startStatus;
        std::lock_guard guard(mutex_);
        running.insert(proc);
        return 0;
    }
    AudioStatus stopDevice(AudioObjectId, IOProcId proc) override {
        record("stopDevice");
        std::lock_guard guard(mutex_);
        running.erase(proc);
        return 0;
    }

    // Runs one I/O cycle on every running proc, as the server's thread would.
    void deliver(std::span<const TapBuffer> buffers) {
        // Copies the blocks under the lock and calls them after it is released. A block can
        // therefore call back into the fake, for example stopDevice, without blocking on the
        // non-recursive mutex_.
        std::vector<TapIOBlock> blocks;
        {
            std::lock_guard guard(mutex_);
            for (IOProcId id : running) blocks.push_back(procs[id]);
        }
        for (auto& block : blocks) block(buffers);
    }
    void deliverStereo(const std::vector<float>& interleaved) {
        // The size is counted at four bytes per float, so 960 interleaved floats give 3840. The
        // buffer points into `interleaved`, which must outlive the call.
        const TapBuffer buffer{2, static_cast<std::uint32_t>(interleaved.size() * 4), interleaved.data()};
        deliver(std::span(&buffer, 1));
    }

    std::vector<std::string> calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    bool nothingLive() const {
        std::lock_guard guard(mutex_);
        return liveTaps.empty() && liveDevices.empty() && procs.empty() && running.empty();
    }
    std::size_t runningCount() const {
        std::lock_guard guard(mutex_);
        return running.size();
    }

    std::vector<TapDescription> tapDescriptions;
    std::vector<TapDeviceDescription> deviceDescriptions;

private:
    // Takes mutex_ itself, so it must never be called while that lock is held; each override calls
    // it before taking its own lock_guard.
    void record(const char* name) {
        std::lock_guard guard(mutex_);
        calls_.emplace_back(name);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::set<AudioObjectId> liveTaps;
    std::set<AudioObjectId> liveDevices;
    std::map<IOProcId, TapIOBlock> procs;
    std::map<IOProcId, AudioObjectId> procDevice;
    std::set<IOProcId> running;
    // Starting at 100 keeps every issued id apart from the 0 that failed or missing results carry.
    std::uint32_t nextId_ = 100;
};

}  // namespace vantel
