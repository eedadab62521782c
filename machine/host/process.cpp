// The host program's process: its entry, the command line, the end of the run.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "app/program.h"
#include "machine/host/host.h"
#include "machine/live_table.h"
#include "machine/services.h"

namespace {

// The arguments as DOS would have split the command tail: the host arguments
// joined with single spaces, split again at every run of characters 0 to 32.
char* Tail;
const char** Words;
int WordCount;

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

void WriteRaw(const char* s, std::size_t n)
{
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, s, n);
        if (w <= 0)
            return;  // the last words of a run: nothing more can be done
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

}  // namespace

void SetArguments(int argc, char** argv)
{
    std::size_t length = 1;
    for (int i = 1; i < argc; ++i)
        length += std::strlen(argv[i]) + 1;
    Tail = static_cast<char*>(std::malloc(length));
    Words = static_cast<const char**>(std::malloc(sizeof(char*) * (length / 2 + 1)));
    if (Tail == nullptr || Words == nullptr)
        std::abort();
    char* p = Tail;
    for (int i = 1; i < argc; ++i) {
        std::size_t n = std::strlen(argv[i]);
        std::memcpy(p, argv[i], n);
        p += n;
        *p++ = ' ';
    }
    *p = '\0';
    for (char* q = Tail; *q != '\0';) {
        while (*q != '\0' && IsSeparator(*q))
            *q++ = '\0';
        if (*q == '\0')
            break;
        Words[WordCount++] = q;
        while (*q != '\0' && !IsSeparator(*q))
            ++q;
    }
}

int ArgumentCount() { return WordCount; }

Text Argument(int n)
{
    if (n < 1 || n > WordCount)
        return Text();
    return Text(Words[n - 1]);  // cut to 255 characters
}

void CodeLocation(const void* address, std::uint16_t& segment, std::uint16_t& offset)
{
    // The place within the program, as a 32-bit offset from its first code byte.
    extern const char __executable_start[];
    auto at = static_cast<std::uint32_t>(static_cast<const char*>(address) - __executable_start);
    segment = static_cast<std::uint16_t>(at >> 16);
    offset = static_cast<std::uint16_t>(at);
}

void Terminate(std::uint8_t code, std::string_view lastWords)
{
    FlushStandardOutput();
    RestoreLoadTimeVectors();
    WriteRaw(lastWords.data(), lastWords.size());
    DetachMachine();
    _exit(code);
}

void MachineFault(const char* what, const char* path, const char* reason)
{
    FlushStandardOutput();
    char message[4600];
    int n = snprintf(message, sizeof message, "\r\nFATAL ERROR: %s%s: %s", what, path, reason);
    if (n > 0)
        WriteRaw(message, std::strlen(message));
    DetachMachine();  // nothing was changed: a fault comes before any change
    _exit(255);
}

int main(int argc, char** argv)
{
    // A closed pipe or the file-size limit is an ordinary failed write.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    PrepareStandardHandles();
    SetArguments(argc, argv);
    ProgramEntry();
}
