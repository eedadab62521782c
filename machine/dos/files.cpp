// Files and standard output for the DOS program: INT 21h handle calls.
//
// Every small write to a disk file costs DOS a sector read and write, so the
// files the program creates, and standard output when DOS says it is a file,
// are written through an output buffer of their own, handed to DOS in whole
// buffers. The console and other devices are written at once, so the user
// sees each write before the program goes on. A write that DOS cuts short is
// a full disk.
// SPDX-License-Identifier: MIT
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

bool OpenOrCreate(std::uint8_t function, const Text& name, FileHandle& handle)
{
    // AL 0, open: read only, compatibility sharing mode; CX 0, create: no
    // attributes (an ordinary file).
    Registers r = NewRegisters();
    if (!CallDosOnName(function, name, r))
        return false;
    handle = static_cast<FileHandle>(r.ax);
    return true;
}

// One DOS read (3Fh) or write (40h) of count bytes at buffer; done gets the
// count DOS moved.
bool Transfer(std::uint8_t function, FileHandle handle, const void* buffer, std::uint16_t count,
              std::uint16_t& done)
{
    Registers r = NewRegisters();
    r.ah = function;
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = count;
    r.dx = OffsetOf(buffer);
    if (!CallDos(r))
        return false;
    done = r.ax;
    return true;
}

// One DOS write of all count bytes (count > 0: to DOS a write of no bytes
// means "cut the file here").
bool WriteThrough(FileHandle handle, const void* data, std::uint16_t count)
{
    std::uint16_t written;
    if (!Transfer(0x40, handle, data, count, written))
        return false;
    if (written < count) {
        Error = DiskFullError;
        return false;
    }
    return true;
}

// A file's bytes go to DOS in blocks of 16 KiB (VEXTOOL.COM's; the size is
// the program's linker script's): whole sectors, and whole clusters on
// floppies and most hard disks (so nothing is read before a write), and few
// enough calls that the disk seldom turns a whole revolution waiting for the
// next one. Standard output, on a file, keeps 4 KiB: both buffers share the
// program's one 64 KiB segment with code, data and stack (at most some 4 KiB
// of stack is used), and 16 KiB twice would not leave the stack its 8 KiB.
constexpr std::uint16_t StandardOutputBufferSize = 4096;

}  // namespace

bool CallDosOnName(std::uint8_t function, const Text& name, Registers& r)
{
    Asciiz path(name);
    r.ah = function;
    r.dx = OffsetOf(path.chars);
    r.si = r.dx;
    return CallDos(r);
}

// The file buffer lies after .bss, out of the program file; the address of
// FileBufferSize is its size.
extern "C" char FileStorage[];
extern "C" char FileBufferSize[];

namespace {

// A run writes one file at a time, and standard output: one buffer each.
char StandardOutputStorage[StandardOutputBufferSize];
struct OutputBuffer {
    FileHandle handle;  // -1: free, or not buffered
    std::uint16_t used;
    std::uint16_t size;
    char* data;
};
constinit OutputBuffer FileBuffer{-1, 0, 0, FileStorage};
constinit OutputBuffer StandardOutputBuffer{-1, 0, StandardOutputBufferSize, StandardOutputStorage};
bool OutputKnown;  // whether standard output's kind has been asked yet

// A character device (the console, a printer, NUL) or a file: IOCTL 4400h
// sets bit 7 of DX for a device. A failed call counts as a device: written
// at once, as before.
bool IsFile(FileHandle handle)
{
    Registers r = NewRegisters();
    r.ax = 0x4400;
    r.bx = static_cast<std::uint16_t>(handle);
    return CallDos(r) && (r.dx & 0x0080) == 0;
}

OutputBuffer* BufferOf(FileHandle handle)
{
    if (FileBuffer.handle == handle)
        return &FileBuffer;
    if (handle == 1) {
        if (!OutputKnown) {
            OutputKnown = true;
            if (IsFile(handle))
                StandardOutputBuffer.handle = handle;
        }
        if (StandardOutputBuffer.handle == handle)
            return &StandardOutputBuffer;
    }
    return nullptr;
}

// Hands the buffer to DOS and empties it; what DOS did not take is lost
// with the failure.
bool Drain(OutputBuffer& b)
{
    std::uint16_t used = b.used;
    b.used = 0;
    return used == 0 || WriteThrough(b.handle, b.data, used);
}

}  // namespace

FileHandle StandardOutput() { return 1; }

bool OpenForReading(const Text& name, FileHandle& handle) { return OpenOrCreate(0x3D, name, handle); }

bool CreateFile(const Text& name, FileHandle& handle)
{
    if (!OpenOrCreate(0x3C, name, handle))
        return false;
    if (FileBuffer.handle < 0) {
        FileBuffer.handle = handle;  // else written at once, which is only slower
        FileBuffer.used = 0;
        FileBuffer.size = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(FileBufferSize));
    }
    return true;
}

bool ReadFile(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t& got)
{
    got = 0;
    return Transfer(0x3F, handle, buffer, count, got);
}

bool WriteFile(FileHandle handle, const void* data, std::uint16_t count)
{
    if (count == 0)
        return true;
    OutputBuffer* b = BufferOf(handle);
    if (b == nullptr)
        return WriteThrough(handle, data, count);
    // The buffer is filled to the brim before it is handed over, so that DOS
    // gets whole buffers, at whole clusters of the file.
    const char* p = static_cast<const char*>(data);
    while (count > b->size - b->used) {
        std::uint16_t n = static_cast<std::uint16_t>(b->size - b->used);
        __builtin_memcpy(b->data + b->used, p, n);
        b->used = b->size;
        p += n;
        count = static_cast<std::uint16_t>(count - n);
        if (!Drain(*b))
            return false;
    }
    __builtin_memcpy(b->data + b->used, p, count);
    b->used = static_cast<std::uint16_t>(b->used + count);
    return true;
}

bool FlushFile(FileHandle handle)
{
    OutputBuffer* b = BufferOf(handle);
    return b == nullptr || Drain(*b);
}

bool CloseFile(FileHandle handle)
{
    // The handle is closed also when the last buffer fails: the file keeps
    // what DOS took.
    bool flushed = FlushFile(handle);
    std::uint16_t flushError = Error;
    if (FileBuffer.handle == handle)
        FileBuffer.handle = -1;
    Registers r = NewRegisters();
    r.ah = 0x3E;
    r.bx = static_cast<std::uint16_t>(handle);
    bool closed = CallDos(r);
    if (!flushed) {
        Error = flushError;
        return false;
    }
    return closed;
}

bool RemoveFile(const Text& name)
{
    Registers r = NewRegisters();
    return CallDosOnName(0x41, name, r);
}

std::uint16_t LastError() { return Error; }
