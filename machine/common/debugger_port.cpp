// The PC behind a debugger stub as the machine
// (VEXTOOL_MACHINE=gdb:HOST:PORT or gdb:/PATH): an emulator's GDB remote
// serial protocol port, QEMU's -gdb for one.
//
// A stub stops the PC while a debugger is attached, so what a run reads and
// writes belongs to one moment: the table is read in one request when the run
// attaches, the bytes behind the vectors (for the IRET marks) are fetched
// together at the first look at one of them and kept, and each vector set is
// one 4-byte write, read back. The PC runs on while the program waits for a
// key (the run takes what the rest of the listing needs first, and lets go),
// and after the run, however it ends; a run that needs the PC again after a
// wait attaches anew, to a new moment. A run holds the PC 30 seconds at most,
// all its attachments together.
// SPDX-License-Identifier: MIT
#include "machine/common/debugger_port.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "machine/common/clock.h"
#include "machine/common/gdb_remote.h"
#include "machine/common/memory_image.h"
#include "machine/services.h"

namespace {

constexpr char Prefix[] = "gdb:";
constexpr std::size_t PrefixLength = sizeof Prefix - 1;
// How long the stub may take over each request.
constexpr int ReplyTimeoutMs = 5000;
// How long a run may hold the guest stopped, all its requests together (the
// key waits, while the guest runs, not counted).
constexpr int AttachedLimitMs = 30000;
// A run that has failed lets go of the PC, but waits no longer for that.
constexpr int FarewellTimeoutMs = 1000;

// The one Remote is a global, so its arrays start zeroed without an
// initializer: one here would clear their 1 MiB at the start of every run,
// whatever the machine.
struct Remote {
    GdbLink link;
    bool connected = false;  // attached, so the PC stands still
    const char* name;  // the machine's name, kept by the caller for the run
    // What the run has read of the PC's memory at this moment.
    std::uint8_t bytes[RealModeSpan];
    std::uint8_t known[RealModeSpan / 8 + 1];
    // How long the run has held the PC, and since when it holds it now.
    long long attachedMs;
    long long attachedSince;
    // The table as the run first found it, and the vectors it holds changed.
    bool original;
    std::uint32_t table[VectorCount];
    bool changed[VectorCount];
    // The put-back of load-time vectors after a refused write is under way.
    bool restoring;
    bool broken;  // the link is lost or out of step: no more writes are tried
};

Remote Pc;

bool Known(std::uint32_t address) { return Pc.known[address >> 3] >> (address & 7) & 1; }

void MarkKnown(std::uint32_t address, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i, ++address)
        Pc.known[address >> 3] |= static_cast<std::uint8_t>(1u << (address & 7));
}

// A stub keeps the PC stopped after a debugger that went without a word, so
// an ending of the process from outside while it is attached (Ctrl-C during
// a slow answer, a kill, a timer) first asks the stub to let the PC go: the
// packets sent as they are, the one that puts back the memory mode the run
// switched (QEMU keeps it for the next debugger), then the detach. The
// load-time vectors are not put back from there, as an image's are: the
// signal may come in the middle of an exchange, when nobody can tell whether
// the write under way went in, and a write is only known done once read back,
// which would mean waiting for the stub inside the handler.
bool Guarding;

void FarewellAtOnce()
{
    char farewell[64];
    std::size_t n = GdbFarewell(Pc.link, farewell, sizeof farewell);
    std::size_t sent = 0;
    int error = 0;
    if (n > 0)
        SocketSend(Pc.link.fd, farewell, n, sent, error);
}

void Guard()
{
    GuardEnding(FarewellAtOnce);
    Guarding = true;
}

void Unguard()
{
    if (!Guarding)
        return;
    Guarding = false;
    UnguardEnding();
}

// Lets the PC run on, as far as the link still allows; what went wrong, or
// null. After a failure (at once) the farewell is sent, and waited for only
// while the stub still answers.
const char* LetGo(bool atOnce)
{
    if (!Pc.connected)
        return nullptr;
    Pc.connected = false;
    Pc.attachedMs += MonotonicMs() - Pc.attachedSince;
    const char* fault = nullptr;
    if (atOnce && Pc.link.failure != GdbFailure::Refused && Pc.link.failure != GdbFailure::None) {
        GdbDetachAtOnce(Pc.link);
    } else {
        if (atOnce) {
            Pc.link.timeoutMs = FarewellTimeoutMs;
            Pc.link.endBy = MonotonicMs() + FarewellTimeoutMs;
        }
        fault = GdbDetach(Pc.link);
    }
    Unguard();
    return fault;
}

// Names the vectors the run holds changed, as "; set before it: 21h, 60h".
void NameChanged(char* out, std::size_t size, const char* head)
{
    constexpr int Named = 12;  // more are counted
    int count = 0;
    std::size_t k = std::strlen(out);
    for (int n = 0; n < VectorCount; ++n) {
        if (!Pc.changed[n])
            continue;
        if (count < Named)
            k += static_cast<std::size_t>(snprintf(out + k, size - k, "%s%02Xh", count == 0 ? head : ", ", n));
        ++count;
        if (k >= size)
            return;
    }
    if (count > Named)
        snprintf(out + k, size - k, " and %d more", count - Named);
}

// A failure of the port: lets the PC go (saying so if that fails too),
// closes the link and ends the run with the message.
[[noreturn]] void EndRun(const char* reason)
{
    char message[600];
    snprintf(message, sizeof message, "%s", reason);
    if (const char* farewell = LetGo(true)) {
        std::size_t k = std::strlen(message);
        snprintf(message + k, sizeof message - k, "; then %s", farewell);
    }
    GdbClose(Pc.link);
    MachineFault("debugger port ", Pc.name, message);
}

// A write of vector n that failed. Only a refusal, or a read-back that
// differs, proves it was not set; then the link still works, and the
// load-time vectors the run changed are put back first, as at a normal end.
// After a lost or silent link nobody can tell.
[[noreturn]] void FailWrite(const char* reason, std::uint8_t n, bool notSet)
{
    char message[600];
    snprintf(message, sizeof message, "%s: vector %02Xh %s", reason, n, notSet ? "NOT set" : "may or may not be set");
    if (notSet && !Pc.restoring) {
        Pc.restoring = true;
        RestoreLoadTimeVectors();
    }
    NameChanged(message, sizeof message, "; set before it: ");
    if (!notSet)
        Pc.link.failure = GdbFailure::Broken;  // the farewell is not waited for
    EndRun(message);
}

void Read(std::uint32_t address, std::size_t length)
{
    if (const char* fault = GdbReadMemory(Pc.link, address, Pc.bytes + address, length))
        EndRun(fault);
    MarkKnown(address, length);
}

// Attaches: the PC stops, and what was read before belongs to another moment.
void Connect()
{
    Pc.link.timeoutMs = ReplyTimeoutMs;
    Pc.attachedSince = MonotonicMs();
    Pc.link.endBy = Pc.attachedSince + (AttachedLimitMs - Pc.attachedMs);
    Pc.link.endBySeconds = AttachedLimitMs / 1000;
    Guard();
    Pc.connected = true;  // the stub may stop the PC from here on: a failure lets it go
    if (const char* fault = GdbOpen(Pc.link, Pc.name + PrefixLength))
        EndRun(fault);
    std::memset(Pc.known, 0, sizeof Pc.known);
    Read(0, VectorTableBytes);
    if (!Pc.original) {
        Pc.original = true;
        std::memcpy(Pc.table, Pc.bytes, VectorTableBytes);
    }
}

void EnsureConnected()
{
    if (!Pc.connected)
        Connect();
}

std::uint32_t CachedVector(std::uint8_t n)
{
    std::uint32_t v;
    std::memcpy(&v, Pc.bytes + n * 4u, 4);
    return v;
}

std::uint32_t Linear(std::uint32_t vector) { return (vector >> 16) * 16u + (vector & 0xFFFF); }

// Fetches the bytes that the vectors point at, and the one at address, where
// not yet known: the addresses in ascending order, as few reads as the stub's
// packet size allows, each from one address needed to the last one it reaches.
void FetchTargets(std::uint32_t address)
{
    std::uint32_t wanted[VectorCount + 1];
    std::size_t count = 0;
    if (!Known(address))
        wanted[count++] = address;
    for (int n = 0; n < VectorCount; ++n) {
        std::uint32_t target = Linear(CachedVector(static_cast<std::uint8_t>(n)));
        if (!Known(target))
            wanted[count++] = target;
    }
    std::sort(wanted, wanted + count);
    for (std::size_t i = 0; i < count;) {
        std::uint32_t start = wanted[i];
        std::size_t j = i;
        while (j < count && wanted[j] - start < Pc.link.maxRead)
            ++j;
        Read(start, wanted[j - 1] - start + 1);
        i = j;
    }
}

void Attach(const char* name)
{
    Pc.name = name;
    Connect();
}

// A detach that fails at the end is a failure of the run: the guest may be
// left stopped.
void Detach()
{
    const char* fault = LetGo(false);
    GdbClose(Pc.link);
    if (fault != nullptr)
        MachineFault("debugger port ", Pc.name, fault);
}

// The stub serves one debugger at a time: another run waits for its turn
// and gives up after the time-out, so no two runs interleave.
void Lock() {}

// A read after a key wait has let the PC go comes from the moment before the
// wait where it was read then, else from a new moment.
void ReadTable(std::uint32_t (&vectors)[VectorCount])
{
    if (!Known(0) || !Known(VectorTableBytes - 1))
        Connect();
    for (int n = 0; n < VectorCount; ++n)
        vectors[n] = CachedVector(static_cast<std::uint8_t>(n));
}

std::uint32_t ReadVector(std::uint8_t n)
{
    if (!Known(n * 4u))
        Connect();
    return CachedVector(n);
}

std::uint8_t ReadByte(std::uint32_t address)
{
    if (address >= RealModeSpan)
        return 0xFF;  // beyond the real-mode address space
    if (!Known(address)) {
        EnsureConnected();
        FetchTargets(address);
    }
    return Pc.bytes[address];
}

// A range is read by whole 4 KiB blocks, each fetched once in a run's moment:
// the blocks it touches that are not all known yet, runs of neighbours
// together, in as few requests as the stub's packet size allows.
constexpr std::uint32_t BlockSize = 4096;

bool BlockKnown(std::uint32_t block)
{
    static_assert(RealModeSpan % 8 == 0, "the last block ends on a whole byte of the known bits");
    std::uint32_t end = std::min<std::uint32_t>((block + 1) * BlockSize, RealModeSpan) / 8;
    for (std::uint32_t i = block * BlockSize / 8; i < end; ++i)
        if (Pc.known[i] != 0xFF)
            return false;
    return true;
}

void ReadBytes(std::uint32_t address, std::uint8_t* buffer, std::size_t count)
{
    std::size_t inReach = address < RealModeSpan ? std::min<std::size_t>(count, RealModeSpan - address) : 0;
    if (inReach > 0) {
        EnsureConnected();
        std::uint32_t last = (address + static_cast<std::uint32_t>(inReach) - 1) / BlockSize;
        for (std::uint32_t block = address / BlockSize; block <= last; ++block) {
            if (BlockKnown(block))
                continue;
            std::uint32_t end = block;
            while (end + 1 <= last && !BlockKnown(end + 1))
                ++end;
            std::uint32_t start = block * BlockSize;
            std::uint32_t stop = std::min<std::uint32_t>((end + 1) * BlockSize, RealModeSpan);
            // What is known already at either end (the table, read at the
            // attach) is not asked for again.
            while (Known(start))
                ++start;
            while (Known(stop - 1))
                --stop;
            Read(start, stop - start);
            block = end;
        }
        std::memcpy(buffer, Pc.bytes + address, inReach);
    }
    std::memset(buffer + inReach, 0xFF, count - inReach);  // beyond the real-mode address space
}

// Each write is read back before it counts: a stub's "OK" may be a stray
// reply to something else (the protocol numbers no request), the value read
// cannot be.
void WriteVector(std::uint8_t n, std::uint32_t value)
{
    EnsureConnected();
    if (Pc.broken)
        return;  // only while putting back after a failure: the vector is named
    // The entry's bytes as the PC holds them: a little-endian host's too.
    const char* fault = GdbWriteMemory(Pc.link, n * 4u, reinterpret_cast<const std::uint8_t*>(&value), 4);
    if (fault != nullptr) {
        bool refused = Pc.link.failure == GdbFailure::Refused;
        Pc.broken = !refused;
        if (Pc.restoring)
            return;  // named among the vectors left changed
        FailWrite(fault, n, refused);
    }
    std::uint32_t got = 0;
    fault = GdbReadMemory(Pc.link, n * 4u, reinterpret_cast<std::uint8_t*>(&got), 4);
    if (fault != nullptr) {
        Pc.broken = true;
        if (Pc.restoring)
            return;
        FailWrite(fault, n, false);
    }
    std::memcpy(Pc.bytes + n * 4u, &got, 4);
    Pc.changed[n] = got != Pc.table[n];
    if (got != value && !Pc.restoring) {
        char reason[64];
        snprintf(reason, sizeof reason, "read back as %04X:%04X", got >> 16, got & 0xFFFF);
        FailWrite(reason, n, true);
    }
}

// The PC stands still while attached, so the value read is the value it holds
// when the write goes in.
bool CompareAndSwap(std::uint8_t n, std::uint32_t expected, std::uint32_t desired)
{
    EnsureConnected();
    if (CachedVector(n) != expected)
        return false;
    WriteVector(n, desired);
    return true;
}

// Before a key wait: what the rest of a listing looks at is taken now, from
// the moment of the table, and the PC runs while the user reads.
void BeforeKeyWait()
{
    if (!Pc.connected)
        return;
    FetchTargets(0);
    if (const char* fault = LetGo(false))
        MachineFault("debugger port ", Pc.name, fault);
}

}  // namespace

bool IsDebuggerPortName(const char* name) { return std::strncmp(name, Prefix, PrefixLength) == 0; }

const MachineBackend DebuggerPortMachine = {
    MachineKind::DebuggerPort, Attach, Detach, Lock, ReadTable, ReadVector, ReadByte, ReadBytes, WriteVector,
    CompareAndSwap, BeforeKeyWait,
};
