// Files and standard output for the DOS program: INT 21h handle calls.
//
// DOS writes reach the file (or the device) at once, so there is nothing to
// flush. A write that DOS cuts short is a full disk.
#include "machine/dos/registers.h"
#include "machine/services.h"

namespace {

constexpr std::uint8_t Dos = 0x21;
std::uint16_t Error;

// The one place where a DOS call's result becomes an error number: carry set
// means failure, with the DOS error code in AX.
bool CallDos(Registers& r)
{
    IntCall(Dos, r, r);
    if (r.flags & CarryFlag) {
        Error = r.ax;
        return false;
    }
    return true;
}

// DOS takes file names as ASCIIZ strings.
struct Asciiz {
    char chars[Text::Capacity + 1];
    explicit Asciiz(const Text& name)
    {
        for (std::size_t i = 0; i < name.Size(); ++i)
            chars[i] = name[i];
        chars[name.Size()] = '\0';
    }
};

bool OpenOrCreate(std::uint8_t function, const Text& name, FileHandle& handle)
{
    Asciiz path(name);
    Registers r = NewRegisters();
    r.ah = function;
    r.al = 0x00;  // open: read only, compatibility sharing mode
    r.cx = 0x0000;  // create: no attributes (an ordinary file)
    r.dx = OffsetOf(path.chars);
    if (!CallDos(r))
        return false;
    handle = static_cast<FileHandle>(r.ax);
    return true;
}

}  // namespace

FileHandle StandardOutput() { return 1; }

bool OpenForReading(const Text& name, FileHandle& handle) { return OpenOrCreate(0x3D, name, handle); }

bool CreateFile(const Text& name, FileHandle& handle) { return OpenOrCreate(0x3C, name, handle); }

bool ReadFile(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t& got)
{
    got = 0;
    Registers r = NewRegisters();
    r.ah = 0x3F;
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = count;
    r.dx = OffsetOf(buffer);
    if (!CallDos(r))
        return false;
    got = r.ax;
    return true;
}

bool WriteFile(FileHandle handle, const void* data, std::uint16_t count)
{
    if (count == 0)
        return true;  // to DOS a write of no bytes means: cut the file here
    Registers r = NewRegisters();
    r.ah = 0x40;
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = count;
    r.dx = OffsetOf(data);
    if (!CallDos(r))
        return false;
    if (r.ax < count) {
        Error = DiskFullError;
        return false;
    }
    return true;
}

bool FlushFile(FileHandle) { return true; }

bool CloseFile(FileHandle handle)
{
    Registers r = NewRegisters();
    r.ah = 0x3E;
    r.bx = static_cast<std::uint16_t>(handle);
    return CallDos(r);
}

std::uint16_t LastError() { return Error; }
