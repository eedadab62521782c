// The program entry that both platform entries hand over to.
#pragma once

#include "table/text.h"

// The state of the command front end, one instance for the whole run.
extern Text InputPath;
extern Text OutputPath;
extern Text InputName;
extern Text InputExt;
extern Text OutputName;
extern Text OutputExt;
extern Text ConversionType;
extern bool MoreMode;

// Runs the program once: start-up step, command line, one conversion, end.
[[noreturn]] void ProgramEntry();
