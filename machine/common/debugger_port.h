// The PC behind a debugger stub as the machine (debugger_port.cpp), on every
// platform that has stream sockets (port_platform.h).
// SPDX-License-Identifier: MIT
#pragma once

#include "machine/common/live_machine.h"

// The machine named gdb:HOST:PORT or gdb:PATH.
extern const MachineBackend DebuggerPortMachine;
bool IsDebuggerPortName(const char* name);
