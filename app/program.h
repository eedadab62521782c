// The program entry that both platform entries hand over to.
// SPDX-License-Identifier: MIT
#pragma once

#include "table/text.h"

// The conversion type of the run, "UNKNOWN" until the command line selects one.
extern Text ConversionType;

// Runs the program once: start-up step, command line, one conversion, end.
[[noreturn]] void ProgramEntry();
