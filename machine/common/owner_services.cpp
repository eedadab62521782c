// The services only VEXMAP asks of the live machine, on the platforms whose
// machine is a memory image or a debugger port (Linux and Windows).
// SPDX-License-Identifier: MIT
#include "machine/common/live_machine.h"
#include "machine/services.h"

void ReadLiveBytes(std::uint16_t segment, std::uint16_t offset, std::uint8_t* buffer, std::uint16_t count)
{
    AttachedMachine().readBytes(segment * 16u + offset, buffer, count);
}

// These platforms have no processor of the machine to run code on.
bool CallInterrupt(std::uint8_t, InterruptRegisters&) { return false; }

MachineKind LiveMachine(std::string_view& name)
{
    bool named = MachineNamedByUser();
    name = LiveMachineName();
    return named ? BackendFor(name.data()).kind : MachineKind::SimulatedPc;
}
