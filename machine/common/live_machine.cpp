// The live-memory services on the machine attached on first use (live_machine.h).
// The program writes into the machine only what the run asks for: a vector is
// written only when a patch changes it, and put back at the end only if it
// still holds what the run wrote, so a change that the machine's own software
// (or another program) made meanwhile is kept. The values put back are those
// the load-time vectors held when the run took the machine for changes: a
// patch run that started while another one had them patched must not take
// that run's patches for the machine's own.
// SPDX-License-Identifier: MIT
#include "machine/common/live_machine.h"

#include "machine/services.h"

namespace {

const MachineBackend* Backend;  // null while detached
bool Locked;
bool ReadOnlyRun;
char MachineName[MachineNameSize];
std::uint32_t LoadTime[LoadTimeVectorCount];

// The vectors this run wrote, with the value each got.
bool Written[VectorCount];
std::uint32_t WrittenValue[VectorCount];
// For a put-back from a signal handler (PutBackAtOnce), which may cut in
// anywhere: each vector this run has written, also once put back, and what
// it held from this run before the write under way (the value itself once
// the write is done), for the handler cannot know whether that write went in.
bool SetByRun[VectorCount];
std::uint32_t Earlier[VectorCount];

std::uint32_t Pack(std::uint16_t segment, std::uint16_t offset)
{
    return static_cast<std::uint32_t>(segment) << 16 | offset;
}

VectorEntry Unpack(std::uint32_t v)
{
    return VectorEntry{static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(v >> 16)};
}

void TakeLoadTimeValues()
{
    for (std::size_t k = 0; k < LoadTimeVectorCount; ++k)
        LoadTime[k] = Backend->readVector(LoadTimeVectorNumbers[k]);
}

const MachineBackend& Machine()
{
    if (Backend == nullptr) {
        if (MachineName[0] == '\0')
            LocateMachine(MachineName);
        const MachineBackend* chosen = &BackendFor(MachineName);
        chosen->attach(MachineName);
        Backend = chosen;
        TakeLoadTimeValues();
    }
    return *Backend;
}

}  // namespace

void ReadLiveTable(VectorEntry (&table)[VectorCount])
{
    std::uint32_t vectors[VectorCount];
    Machine().readTable(vectors);
    for (int n = 0; n < VectorCount; ++n)
        table[n] = Unpack(vectors[n]);
}

VectorEntry ReadLiveVector(std::uint8_t n) { return Unpack(Machine().readVector(n)); }

std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset)
{
    // Real-mode addressing without the wrap at 1 MiB.
    return Machine().readByte(segment * 16u + offset);
}

void ClaimLiveTable()
{
    if (!Locked) {
        Machine().lock();
        Locked = true;
        // Taken anew under the lock: until now another patch run may have
        // held them, with its own values in them. Nothing of this run has
        // been written yet, so these are the values to put back.
        TakeLoadTimeValues();
    }
}

void SetVector(std::uint8_t n, std::uint16_t segment, std::uint16_t offset)
{
    ClaimLiveTable();
    std::uint32_t value = Pack(segment, offset);
    if (Machine().readVector(n) == value)
        return;  // nothing to write, also into a read-only machine
    // Recorded before the write, so that a handler cutting in finds it.
    Earlier[n] = Written[n] ? WrittenValue[n] : value;
    Written[n] = true;
    WrittenValue[n] = value;
    SetByRun[n] = true;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    Machine().writeVector(n, value);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    Earlier[n] = value;
}

// Puts vector n back to value if it still holds what this run wrote (or,
// while that write is under way, what it held from this run before).
void PutBack(const MachineBackend& backend, std::uint8_t n, std::uint32_t value)
{
    if (value == WrittenValue[n])
        return;
    if (!backend.compareAndSwap(n, WrittenValue[n], value) && Earlier[n] != WrittenValue[n])
        backend.compareAndSwap(n, Earlier[n], value);  // a failure means a newer change: kept
}

void RestoreVector(std::uint8_t n, VectorEntry loadTime)
{
    if (Backend == nullptr || !Written[n])
        return;
    Written[n] = false;
    PutBack(*Backend, n, Pack(loadTime.segment, loadTime.offset));
}

void PutBackAtOnce()
{
    const MachineBackend* backend = Backend;
    if (backend == nullptr || ReadOnlyRun)
        return;
    for (std::size_t k = 0; k < LoadTimeVectorCount; ++k)
        if (SetByRun[LoadTimeVectorNumbers[k]])
            PutBack(*backend, LoadTimeVectorNumbers[k], LoadTime[k]);
}

const MachineBackend& AttachedMachine() { return Machine(); }

const char* LiveMachineName()
{
    if (MachineName[0] == '\0')
        LocateMachine(MachineName);
    return MachineName;
}

void SetReadOnlyRun() { ReadOnlyRun = true; }

VectorEntry LoadTimeVector(std::size_t k)
{
    if (ReadOnlyRun)
        return {};  // nothing is written, so nothing is put back
    Machine();
    return Unpack(LoadTime[k]);
}

void DetachMachine()
{
    if (Backend == nullptr)
        return;
    const MachineBackend* attached = Backend;
    Backend = nullptr;
    Locked = false;
    attached->detach();
}

void MachineBeforeKeyWait()
{
    if (Backend != nullptr)
        Backend->beforeKeyWait();
}
