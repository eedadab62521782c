// A client of the GDB remote serial protocol, enough to stop a PC behind a
// debugger stub, read and write its memory, and let it run on.
//
// Every call is bounded in time: a stub that does not answer within the
// link's time-out is a failure like any other. A failing call returns what
// went wrong as a text (valid until the next call); success returns null.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/host/gdb_packet.h"

struct GdbLink {
    int fd = -1;
    int timeoutMs = 5000;
    bool acknowledging = true;  // until the stub agrees to QStartNoAckMode
    bool physical = false;      // memory packets take physical addresses
    bool resetMode = false;     // the stub's memory mode is put back at detach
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

// Connects to address ("HOST:PORT", "[IPv6]:PORT", or "/PATH" of a Unix
// socket), asks what the stub offers, turns acknowledgements off where it
// can, and switches to physical addresses where it offers them (QEMU's
// Qqemu.PhyMemMode, which QEMU keeps for the next debugger: GdbDetach puts it
// back). A stub stops its target when a debugger connects.
const char* GdbOpen(GdbLink& link, const char* address);
// Reads length bytes of memory at address into out, in as few requests as
// the stub's packet size allows.
const char* GdbReadMemory(GdbLink& link, std::uint32_t address, std::uint8_t* out, std::size_t length);
// Writes length bytes (at most MaxTransfer) of memory at address in one request.
const char* GdbWriteMemory(GdbLink& link, std::uint32_t address, const std::uint8_t* data, std::size_t length);
// Detaches (the target runs on) and closes the connection.
const char* GdbDetach(GdbLink& link);
// Closes the connection without a word (after a failure).
void GdbClose(GdbLink& link);
