// The PC behind a debugger stub as the host program's machine
// (VEXTOOL_MACHINE=gdb:HOST:PORT or gdb:/PATH): an emulator's GDB remote
// serial protocol port, QEMU's -gdb for one.
//
// A stub stops the PC while a debugger is attached, so what a run reads and
// writes belongs to one moment: the table is read in one request when the run
// attaches, the bytes behind the vectors (for the IRET marks) are fetched
// together at the first look at one of them and kept, and each vector set is
// one 4-byte write. The PC runs on while the program waits for a key (the run
// takes what the rest of the listing needs first, and lets go), and after the
// run; a run that needs the PC again after a wait attaches anew, to a new moment.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>

#include "machine/host/gdb_remote.h"
#include "machine/host/host.h"

namespace {

constexpr char Prefix[] = "gdb:";
constexpr std::size_t PrefixLength = sizeof Prefix - 1;
// How long the stub may take over each request.
constexpr int ReplyTimeoutMs = 5000;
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
};

Remote Pc;

bool Known(std::uint32_t address) { return Pc.known[address >> 3] >> (address & 7) & 1; }

void MarkKnown(std::uint32_t address, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i, ++address)
        Pc.known[address >> 3] |= static_cast<std::uint8_t>(1u << (address & 7));
}

// A stub keeps the PC stopped after a debugger that went without a word, so
// a signal that ends the run while it is attached (Ctrl-C during a slow
// answer) first asks the stub to let the PC go: one packet, sent as it is,
// after the one that puts back the memory mode the run switched (QEMU keeps
// it for the next debugger).
constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t EndingCount = sizeof EndingSignals / sizeof EndingSignals[0];
struct sigaction Previous[EndingCount];
volatile sig_atomic_t Guarding;

void OnEndingSignal(int sig)
{
    static const char ResetAndDetach[] = "$Qqemu.PhyMemMode:0#76$D#44";
    constexpr std::size_t ResetLength = sizeof "$Qqemu.PhyMemMode:0#76" - 1;
    if (Guarding) {
        std::size_t skip = Pc.link.resetMode ? 0 : ResetLength;
        send(Pc.link.fd, ResetAndDetach + skip, sizeof ResetAndDetach - 1 - skip, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void Guard()
{
    CatchSignals(EndingSignals, EndingCount, OnEndingSignal, Previous);
    Guarding = 1;
}

void Unguard()
{
    if (!Guarding)
        return;
    Guarding = 0;
    for (std::size_t i = 0; i < EndingCount; ++i)
        sigaction(EndingSignals[i], &Previous[i], nullptr);
}

// Lets the PC run on, as far as the link still allows; what went wrong, or null.
const char* LetGo(int timeoutMs)
{
    if (!Pc.connected)
        return nullptr;
    Pc.connected = false;
    Pc.link.timeoutMs = timeoutMs;
    const char* fault = GdbDetach(Pc.link);
    Unguard();
    return fault;
}

[[noreturn]] void Fail(const char* reason, int vector = -1)
{
    char message[600];
    if (vector >= 0)
        snprintf(message, sizeof message, "%s: vector %02Xh NOT set", reason, vector);
    else
        snprintf(message, sizeof message, "%s", reason);
    LetGo(FarewellTimeoutMs);
    GdbClose(Pc.link);
    MachineFault("debugger port ", Pc.name, message);
}

void Read(std::uint32_t address, std::size_t length)
{
    if (const char* fault = GdbReadMemory(Pc.link, address, Pc.bytes + address, length))
        Fail(fault);
    MarkKnown(address, length);
}

// Attaches: the PC stops, and what was read before belongs to another moment.
void Connect()
{
    Pc.link.timeoutMs = ReplyTimeoutMs;
    Guard();
    Pc.connected = true;  // the stub may stop the PC from here on: a failure lets it go
    if (const char* fault = GdbOpen(Pc.link, Pc.name + PrefixLength))
        Fail(fault);
    std::memset(Pc.known, 0, sizeof Pc.known);
    Read(0, VectorTableBytes);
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

void Detach()
{
    LetGo(ReplyTimeoutMs);
    GdbClose(Pc.link);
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

void WriteVector(std::uint8_t n, std::uint32_t value)
{
    EnsureConnected();
    // The entry's bytes as the PC holds them: a little-endian host's too.
    if (const char* fault = GdbWriteMemory(Pc.link, n * 4u, reinterpret_cast<const std::uint8_t*>(&value), 4))
        Fail(fault, n);
    std::memcpy(Pc.bytes + n * 4u, &value, 4);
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
    if (const char* fault = LetGo(ReplyTimeoutMs))
        Fail(fault);
}

void AfterKeyWait() {}

}  // namespace

bool IsDebuggerPortName(const char* name) { return std::strncmp(name, Prefix, PrefixLength) == 0; }

const MachineBackend DebuggerPortMachine = {
    Attach, Detach, Lock, ReadTable, ReadVector, ReadByte, ReadBytes, WriteVector, CompareAndSwap, BeforeKeyWait,
    AfterKeyWait,
};
