// WaitKey for the Windows program: one key press from the console, where a
// person can answer it.
//
// A key is waited for only when standard input and standard output are both
// the console; otherwise (a pipe, a file, a script) the wait returns at once.
// A key is one key-down record of the console's input: the record of its
// release, and the keys that only change others (Shift, Ctrl, Alt, the
// locks), are passed over, so that each key counts once, as on a terminal.
// Ctrl-C still interrupts, as Ctrl-Break does on DOS: the console's mode is
// put back first.
// SPDX-License-Identifier: MIT
#include "machine/windows/platform.h"

namespace {

HANDLE Keyboard;
DWORD Saved;

bool IsModifier(WORD key)
{
    switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
        return true;
    default:
        return false;
    }
}

// Runs on a thread of its own when Ctrl-C or Ctrl-Break comes: puts the mode
// back and leaves the event to the next handler, the system's, which ends
// the process.
BOOL WINAPI OnControl(DWORD)
{
    SetConsoleMode(Keyboard, Saved);
    return FALSE;
}

}  // namespace

void WaitKey()
{
    Keyboard = GetStdHandle(STD_INPUT_HANDLE);
    DWORD outputMode = 0;
    if (!GetConsoleMode(Keyboard, &Saved) || !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &outputMode))
        return;  // nobody to press a key
    MachineBeforeKeyWait();
    SetConsoleCtrlHandler(OnControl, TRUE);
    // Ctrl-C as the interrupt, never as a key read here.
    SetConsoleMode(Keyboard, Saved | ENABLE_PROCESSED_INPUT);
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputW(Keyboard, &record, 1, &got) || got == 0)
            break;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            !IsModifier(record.Event.KeyEvent.wVirtualKeyCode))
            break;
    }
    SetConsoleMode(Keyboard, Saved);
    SetConsoleCtrlHandler(OnControl, FALSE);
}
