// An image file mapped as the machine: its lock for changes and the guard of
// a run that holds it, and what it is (the memory itself, an ELF core to lay
// out, or a dump that holds no plain memory).
// SPDX-License-Identifier: MIT
#include "machine/common/memory_image.h"

#include "machine/common/clock.h"
#include "machine/common/live_machine.h"
#include "machine/common/port_platform.h"
#include "machine/common/run_end.h"
#include "table/text.h"

namespace {

// How long a run that changes the image waits for another one that holds it.
constexpr int LockWaitSeconds = 5;

void (*LetGoOfImage)();
bool Guarded;

void PutBackAndLetGo()
{
    PutBackAtOnce();
    LetGoOfImage();
}

}  // namespace

void TakeForChanges(bool (*tryLock)(), void (*pause)(), void (*letGo)())
{
    long long deadline = MonotonicMs() + LockWaitSeconds * 1000LL;
    while (!tryLock()) {
        if (MonotonicMs() >= deadline) {
            Text reason("in use: another run is changing it (waited ");
            AppendDecimal(reason, LockWaitSeconds);
            reason += " seconds)";
            MachineFault("machine image ", Attached.name, reason);
        }
        pause();
    }
    LetGoOfImage = letGo;
    GuardEnding(PutBackAndLetGo);
    Guarded = true;
}

void EndChanges()
{
    if (Guarded) {
        Guarded = false;
        UnguardEnding();
    }
}

void TakeMappedImage(const char* path, void (*unmap)())
{
    if (IsElfFile(Attached.memory, Attached.size)) {
        // A short core gets the message of its own kind.
        alignas(4) static std::uint8_t core[RealModeSpan];
        if (const char* fault = ReadElfCore(Attached.memory, Attached.size, core))
            MachineFault("machine image ", path, fault);
        unmap();
        Attached.memory = core;
        Attached.size = RealModeSpan;
        Attached.readOnly = true;
    } else if (const char* fault = OtherDumpFormat(Attached.memory, Attached.size)) {
        MachineFault("machine image ", path, fault);  // it would list as garbage
    } else if (Attached.size < VectorTableBytes) {
        MachineFault("machine image ", path, "shorter than the 1024 bytes of a vector table");
    }
}
