// Text files and standard output with one pending failure for all of them: the
// first failed read or write stays pending and silences every later one, until
// a status check takes it.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/services.h"
#include "table/text.h"

struct TextFile {
    FileHandle handle = -1;
    bool open = false;
    bool standardOutput = false;
};

// Standard output. Never closed by the program.
extern TextFile Output;

// Opens a file for reading only. A failure becomes the pending failure.
void OpenText(TextFile& f, const Text& name);
// Creates (or empties) a file for writing; the empty name is standard output.
void CreateText(TextFile& f, const Text& name);
// Flushes and closes; standard output is flushed and stays open.
void CloseText(TextFile& f);

void WriteText(TextFile& f, std::string_view s);
// Writes head and tail as one line, with CR LF after them.
void WriteLine(TextFile& f, std::string_view head = {}, std::string_view tail = {});
// Hands what was written to the system now, so the user sees it.
void ShowNow(TextFile& f);

// Reads the next line, or returns false at the end of the file: before a
// Ctrl-Z, and while a failure is pending. A line ends at CR (one LF after it
// is skipped); at most 255 characters are kept, the rest of the line skipped;
// a Ctrl-Z ends the line and the file. The file is read in blocks; line sees
// the characters in place, until the next read.
bool ReadTextLine(TextFile& f, std::string_view& line);

// The characters read ahead and not yet taken as lines, read in first when
// there are none: empty at the end of the file (or a Ctrl-Z) and while a
// failure is pending. A reader may take whole lines from their front itself,
// and then says how many characters it took (SkipText). Valid until the next
// read.
std::string_view BufferedText(TextFile& f);
void SkipText(std::size_t count);

// The status check after an open, create or close: returns the pending failure
// (0 for none) and clears it.
std::uint16_t TakeIoStatus();
