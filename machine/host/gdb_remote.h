// A client of the GDB remote serial protocol, enough to stop a PC behind a
// debugger stub, read and write its memory, and let it run on.
//
// Every call is bounded in time: a stub that does not answer within the
// link's time-out, or not before the link's end, is a failure like any other,
// however many other bytes it sends meanwhile. A failing call returns what
// went wrong as a text (valid until the next call), and its kind in
// link.failure; success returns null.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/host/gdb_packet.h"

// What a failed call says about the link.
enum class GdbFailure {
    None,
    Refused,   // the stub answered that it would not (an error reply): the link still works
    TimedOut,  // no answer in time: the stub may still take what was sent, later
    Broken,    // the connection is lost, or out of step (a reply that cannot be the answer)
    Foreign,   // the other end is no stub: nothing more is sent to it
};

struct GdbLink {
    int fd = -1;
    int timeoutMs = 5000;
    long long endBy = 0;     // on the monotonic clock, no wait goes past it (0: no end)
    int endBySeconds = 0;    // the bound that endBy stands for, for the message
    GdbFailure failure = GdbFailure::None;
    bool acknowledging = true;  // until the stub agrees to QStartNoAckMode
    bool physical = false;      // memory packets take physical addresses
    bool resetMode = false;     // the stub's memory mode is put back at detach
    bool featuresKnown = false; // the stub has answered qSupported
    unsigned pid = 0;           // the process to detach from (multiprocess stubs), else 0
    std::size_t maxRead = 0;    // bytes one memory read may ask for
    // The received bytes not yet taken.
    std::uint8_t in[MaxFrame + 64];
    std::size_t inLength = 0;
    // The payload of the last packet received.
    std::uint8_t reply[MaxPayload];
    std::size_t replyLength = 0;
    // What the link has done so far, for the benchmarks.
    unsigned long requests = 0;
    unsigned long memoryRequests = 0;
    unsigned long long bytesSent = 0;
    unsigned long long bytesReceived = 0;
};

// The largest memory read or write of one request.
constexpr std::size_t MaxTransfer = 4096;

// Connects to address ("HOST:PORT" with a numeric host or localhost, an
// empty host for localhost, "[IPv6]:PORT", or the PATH of a Unix socket:
// one with a '/' or without a ':'), asks what the stub offers, turns
// acknowledgements off where it can, and switches to physical addresses
// where it offers them (QEMU's Qqemu.PhyMemMode, which QEMU keeps for the
// next debugger: GdbDetach puts it back). A stub stops its target when a
// debugger connects. Where the stub speaks of processes (QEMU keeps that on
// once a debugger, GDB, has asked for it, and then refuses a detach that
// names none), the process is taken from qC or the stop reply for the detach.
const char* GdbOpen(GdbLink& link, const char* address);
// Reads length bytes of memory at address into out, in as few requests as
// the stub's packet size allows.
const char* GdbReadMemory(GdbLink& link, std::uint32_t address, std::uint8_t* out, std::size_t length);
// Writes length bytes (at most MaxTransfer) of memory at address in one request.
const char* GdbWriteMemory(GdbLink& link, std::uint32_t address, const std::uint8_t* data, std::size_t length);
// Puts back the memory mode and detaches (the target runs on), then closes
// the connection. The detach is sent also after a mode reset that failed;
// after one that got no answer it is sent without waiting for its own.
const char* GdbDetach(GdbLink& link);
// The same farewell after a failure, sent at once without waiting for any
// answer, as far as the connection takes it (to a stub: not to a server that
// is none); then closes the connection.
void GdbDetachAtOnce(GdbLink& link);
// The bytes of that farewell (the mode reset where due, then the detach),
// framed into out; safe in a signal handler. Returns their length.
std::size_t GdbFarewell(const GdbLink& link, char* out, std::size_t capacity);
// Closes the connection without a word (after a failure).
void GdbClose(GdbLink& link);
