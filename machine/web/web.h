// What the web platform's files share among themselves (not part of the
// machine interface the core sees). The page runs the program in a fresh
// module for every run: it hands over the command line, the input files and
// the parts of the machine's file that the run needs, calls web_run, and
// reads the outputs back from the module after the run has ended.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#define WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

// Ends the run after a fault of the machine itself (a bad dump, a patch into
// a core): the message on a line of its own, exit 255, as the host program.
[[noreturn]] void MachineFault(const char* what, const char* path, std::string_view reason);
// Flushes standard output's buffer.
void FlushStandardOutput();
// Hands the exit code to the page; it never returns.
[[noreturn]] void EndRun(int code);
