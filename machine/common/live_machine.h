// The live-memory services on a platform whose machine is one of several kinds
// (a memory image, the PC behind a debugger port): the platform fills in one
// small table of functions per kind, and live_machine.cpp does the rest (when
// to attach, what a run wrote and what it puts back at the end).
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/services.h"
#include "table/vector_table.h"

// Room for the name of a machine, its terminating zero included.
constexpr std::size_t MachineNameSize = 4096;

// A vector as the table holds it: the far pointer with the offset in the low word.
struct MachineBackend {
    // What the machine is, for VEXMAP's header (a memory image that nobody
    // named is the simulated PC).
    MachineKind kind;
    // Attaches to the machine the name stands for; a fault ends the run.
    void (*attach)(const char* name);
    // Lets go of the machine: the lock, the mapping or the connection.
    void (*detach)();
    // Takes the machine for changes until detach, after waiting a bounded time
    // for another run that holds it; so two runs that change the machine
    // never interleave.
    void (*lock)();
    // The 256 vectors, each read whole.
    void (*readTable)(std::uint32_t (&vectors)[VectorCount]);
    std::uint32_t (*readVector)(std::uint8_t n);
    // The byte at a linear address; FFh where the machine has no memory.
    std::uint8_t (*readByte)(std::uint32_t address);
    // The count bytes from a linear address on (FFh where the machine has no
    // memory), fetched at once where the machine is slow to ask.
    void (*readBytes)(std::uint32_t address, std::uint8_t* buffer, std::size_t count);
    // Writes vector n whole; a machine that cannot take it ends the run with
    // a message naming the vector NOT set (or, where nobody can tell, one
    // that may or may not be set).
    void (*writeVector)(std::uint8_t n, std::uint32_t value);
    // Sets vector n to desired only if it still holds expected, in one step
    // that nobody else's change can come between; false when it did not.
    bool (*compareAndSwap)(std::uint8_t n, std::uint32_t expected, std::uint32_t desired);
    // Before a key wait, which may be long: the machine is left to itself.
    // (Nothing is needed after it: a backend that let go attaches again on
    // its next use.)
    void (*beforeKeyWait)();
};

// --- What the platform provides --------------------------------------------------

// The name of the machine: VEXTOOL_MACHINE as given, else the platform's default
// simulated PC, which is made on first use.
void LocateMachine(char (&name)[MachineNameSize]);
// Whether VEXTOOL_MACHINE names the machine (else it is the simulated PC).
bool MachineNamedByUser();
// The kind of machine the name stands for, not yet attached (a name the
// platform cannot serve ends the run with a message).
const MachineBackend& BackendFor(const char* name);

// --- What live_machine.cpp provides, beside the services ---------------------------

// The machine, attached on first use (for owner_services.cpp).
const MachineBackend& AttachedMachine();
// The machine's name, located (the simulated PC made) but not attached.
const char* LiveMachineName();
// The run only reads the machine (VEXMAP): no load-time vectors are kept, so
// the machine is attached only where the run reads it.
void SetReadOnlyRun();
// Releases the machine; called at the end of the run.
void DetachMachine();
// Called by the key wait before it waits.
void MachineBeforeKeyWait();
// The put-back of the load-time vectors by the same rule as at the end of a
// run (only a vector that still holds what this run wrote), for a run that a
// signal ends: it may cut in anywhere, also into a write or a put-back, and
// takes no lock and no memory. Only for a machine whose compareAndSwap can do
// as much (an image in the process's own memory), whose guard calls it.
void PutBackAtOnce();
