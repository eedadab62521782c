// The Windows programs' process: its preparation, the command line, the end of
// the run, and the conversions between the program's UTF-8 and the system's wide
// strings.
// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstring>

#include "machine/common/command_words.h"
#include "machine/windows/platform.h"

#include <shellapi.h>  // after windows.h, which it needs

namespace {

// The command line after the program's name, as UTF-8: the whole line the
// system holds, so that the words are those the Linux program sees for the
// same typed line (split at characters 0 to 32, no quoting).
constexpr std::size_t CommandLineSize = 3 * 32768 + 1;  // the longest line, 3 bytes a character
char CommandTail[CommandLineSize];
const char* const Pieces[1] = {CommandTail};

// For vexmap: the words as the system's start-up code splits the line for a
// program's argv (quotes group, as the shell's do on Linux), each one word as
// it is, in UTF-8 in ShellText.
constexpr int MaxShellWords = 64;
bool ShellWords;
int ShellWordCount;
const char* ShellWord[MaxShellWords];
char ShellText[CommandLineSize];

// Skips the program's name as the system's own start-up code does: up to the
// closing quote when it begins with one, else up to the first space or tab.
const wchar_t* AfterProgramName(const wchar_t* line)
{
    if (*line == L'"') {
        ++line;
        while (*line != L'\0' && *line != L'"')
            ++line;
        return *line == L'"' ? line + 1 : line;
    }
    while (*line != L'\0' && *line != L' ' && *line != L'\t')
        ++line;
    return line;
}

void TakeCommandLine()
{
    const wchar_t* line = GetCommandLineW();
    if (line == nullptr || !ToUtf8(AfterProgramName(line), CommandTail, sizeof CommandTail))
        CommandTail[0] = '\0';
}

}  // namespace

std::string_view CommandLineWord(int n, int& count)
{
    if (ShellWords) {
        count = ShellWordCount;
        return n >= 1 && n <= ShellWordCount ? std::string_view(ShellWord[n - 1]) : std::string_view();
    }
    return CommandWord(Pieces, 1, n, count);
}

void WriteLastWords(std::string_view s)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const char* at = s.data();
    std::size_t n = s.size();
    while (n > 0) {
        DWORD w = 0;
        if (!::WriteFile(out, at, static_cast<DWORD>(n), &w, nullptr) || w == 0)
            return;
        at += w;
        n -= w;
    }
}

void EndProcess(std::uint8_t code) { ExitProcess(code); }

void SetShellArguments()
{
    ShellWords = true;
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr)
        return;
    char* at = ShellText;
    for (int i = 1; i < count && ShellWordCount < MaxShellWords; ++i) {
        std::size_t room = ShellText + sizeof ShellText - at;
        if (!ToUtf8(words[i], at, room))
            break;
        ShellWord[ShellWordCount++] = at;
        at += std::strlen(at) + 1;
    }
    LocalFree(words);
}

bool ToWide(const char* text, std::size_t length, wchar_t* wide, std::size_t wideSize)
{
    if (length == 0) {
        wide[0] = L'\0';
        return wideSize > 0;
    }
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), wide,
                                static_cast<int>(wideSize - 1));
    if (n <= 0)
        return false;
    wide[n] = L'\0';
    return true;
}

bool ToUtf8(const wchar_t* wide, char* text, std::size_t textSize)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, static_cast<int>(textSize), nullptr, nullptr);
    return n > 0;
}

bool FullPath(const wchar_t* name, wchar_t* path, std::size_t pathSize)
{
    static wchar_t full[WidePathSize];
    DWORD n = GetFullPathNameW(name, WidePathSize, full, nullptr);
    if (n == 0 || n >= WidePathSize)
        return false;
    // A name already in a form that names an object as it is (\\?\... or
    // \\.\...) stays as it is; a share gets \\?\UNC\, a drive path \\?\.
    const wchar_t* prefix = L"\\\\?\\";
    const wchar_t* rest = full;
    if (full[0] == L'\\' && full[1] == L'\\' && (full[2] == L'?' || full[2] == L'.') && full[3] == L'\\')
        prefix = L"";
    else if (full[0] == L'\\' && full[1] == L'\\') {
        prefix = L"\\\\?\\UNC\\";
        rest = full + 2;
    }
    std::size_t a = wcslen(prefix), b = wcslen(rest);
    if (a + b + 1 > pathSize)
        return false;
    wmemcpy(path, prefix, a);
    wmemcpy(path + a, rest, b + 1);
    return true;
}

const char* SystemMessage(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return "No such file or directory";
    case ERROR_ACCESS_DENIED:
        return "Permission denied";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "No space left on device";
    case ERROR_SHARING_VIOLATION:
        return "in use by another program that does not share it";
    default:
        break;
    }
    static char message[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                             MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), message, sizeof message, nullptr);
    while (n > 0 && (message[n - 1] == '\r' || message[n - 1] == '\n' || message[n - 1] == '.'))
        message[--n] = '\0';
    if (n == 0)
        snprintf(message, sizeof message, "system error %lu", static_cast<unsigned long>(error));
    return message;
}

void CodeLocation(const void* address, std::uint16_t& segment, std::uint16_t& offset)
{
    // The place within the program, as a 32-bit offset from the start of its image.
    extern const IMAGE_DOS_HEADER __ImageBase;
    auto at = static_cast<std::uint32_t>(static_cast<const char*>(address) - reinterpret_cast<const char*>(&__ImageBase));
    segment = static_cast<std::uint16_t>(at >> 16);
    offset = static_cast<std::uint16_t>(at);
}

void PrepareProcess()
{
    // A missing disk or a damaged file is an ordinary failure, not a dialog box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    PrepareStandardHandles();
    TakeCommandLine();
}
