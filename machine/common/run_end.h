// The words of the command line and the end of a run, as the platforms beside
// DOS (Linux, Windows, the page) share them: written once in run_end.cpp, over
// the few calls each platform provides, declared at the end.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

// Ends the run after a fault of the machine itself (a bad image, a failed
// debugger port): the message on a line of its own, exit 255. Unlike
// Terminate, it does not put the load-time vectors back into the very machine
// that has just failed: a patch's vectors set before the fault stay as they
// are, as the message says (a debugger port whose stub refused a write, its
// link still working, puts them back itself first).
[[noreturn]] void MachineFault(const char* what, const char* path, std::string_view reason);

// --- Provided by the platform ------------------------------------------------------

// Word n (from 1) of the command line; the empty word, with count the number
// of all words, when there are fewer than n.
std::string_view CommandLineWord(int n, int& count);
// Flushes standard output's buffer.
void FlushStandardOutput();
// Writes s to standard output at once, as much of it as will go: the last
// words of a run, after which nothing more can be done about a failure.
void WriteLastWords(std::string_view s);
// Ends the process with the exit code.
[[noreturn]] void EndProcess(std::uint8_t code);
