// Console lines and the ends of a run: every console write of the program is
// checked through these, and every run ends through one of them or Terminate.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

// Writes head and tail as one line to standard output (nothing of either is
// cut) and checks the write: a failed one ends the run with a runtime error.
void Say(std::string_view head, std::string_view tail = {});
// Say for a line that must be on the screen before the program goes on: the
// last announcement line (before the conversion), the warning and the patch
// lines of IVT2MEM (a vector is set only after its line is shown).
void SayNow(std::string_view head, std::string_view tail = {});
// Writes head and tail with no line end after them, shows them at once and
// checks the write: the words that wait for the user or end the run.
void SayLast(std::string_view head, std::string_view tail = {});

// The output check after a console write: with a failure pending, reports the
// runtime error and ends the run with its number as exit code.
void CheckOutput();

// Shows "FATAL ERROR: " and the message on a line of its own and ends the run with 255.
[[noreturn]] void FatalError(std::string_view message);

// Ends the run: shows what standard output still holds (a failure to do so is a
// runtime error like any other), then terminates with the code.
[[noreturn]] void EndProgram(std::uint8_t code);
