// What the web platform's files share among themselves (not part of the
// machine interface the core sees). The page runs the program in a fresh
// module for every run: it hands over the command line, the input files and
// the parts of the machine's file that the run needs, calls web_run, and
// reads the outputs back from the module after the run has ended.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#define WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

// MachineFault, FlushStandardOutput and the end of the process.
#include "machine/common/run_end.h"
