// An in-memory machine for unit tests of the core: files, console, memory and
// keys are plain data, and failures can be injected at chosen points.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "machine/services.h"

namespace fake {

struct File {
    std::string bytes;
    bool readOnly = false;
};

struct Machine {
    std::map<std::string, File> files;  // by exact name, as the core asks for them
    // Other spellings of a file (a path, a link), upper case: SameFile takes
    // each for the file it names, as DOS's full name of a file would.
    std::map<std::string, std::string> spellings;
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(0x110000, 0);
    std::string console;  // everything written to standard output
    int keyWaits = 0;
    std::vector<int> keyWaitsAtConsoleSize;  // console size at each key wait

    // Failures to inject: a write to the console or to a file fails once that
    // many bytes have been taken (-1: never); a read fails once that many bytes
    // of the file have been read.
    long consoleLimit = -1;
    std::uint16_t consoleError = 101;
    bool consoleRecovers = false;  // only the write that reaches consoleLimit fails
    long fileLimit = -1;
    std::uint16_t fileError = 101;
    bool fileShortWrite = false;  // the limit cuts the write short: it fails with DiskFullError
    long readLimit = -1;
    std::uint16_t readError = 30;
    bool failClose = false;
    // Vectors that the process start-up points elsewhere after the load-time
    // values were saved (vector number, segment, offset).
    std::vector<std::array<unsigned, 3>> setAtLoad;
    bool failCreate = false;
    // The machine's processor, for CallInterrupt; none when empty (as on the host).
    std::function<bool(std::uint8_t, InterruptRegisters&)> processor;
    MachineKind kind = MachineKind::MemoryImage;
    std::string name = "fake.img";
    // Memory images by name, for OpenMemoryImage.
    std::map<std::string, std::vector<std::uint8_t>> images;
    std::vector<std::string> openedImages;
    long liveReads = 0;  // calls of ReadLiveBytes
};

extern Machine M;

struct Outcome {
    int code = -1;
    std::string console;
};

// Makes a fresh machine and clears the program's state.
void Reset();
// Runs body until the program ends (Terminate), or to its end (code -1).
Outcome Run(const std::function<void()>& body);
// Runs the whole program with these arguments (split as DOS splits them).
Outcome RunProgram(const std::vector<std::string>& args);
// Runs VEXMAP, as the host program does, with these arguments.
Outcome RunVexmap(const std::vector<std::string>& args);

// Helpers to lay out memory and tables.
void SetMemoryVector(int n, std::uint16_t segment, std::uint16_t offset);
void PokeByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);
std::string TableBytes();  // the VectorTable's 1024 bytes

}  // namespace fake
