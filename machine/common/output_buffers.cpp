// WriteFile and FlushFile over the platform's WriteAllBytes, with the buffers
// of output_buffers.h.
// SPDX-License-Identifier: MIT
#include "machine/common/output_buffers.h"

#include <cstring>

namespace {

constexpr std::size_t BufferSize = 64 * 1024;
constexpr int MaxBuffered = 3;  // standard output and the one file a run writes, with room
constexpr FileHandle Free = -1;

struct OutputBuffer {
    FileHandle handle;
    std::size_t used;
    char* data;
};

char Storage[MaxBuffered][BufferSize];
// Built into the program image: no start-up step sets it up.
constinit OutputBuffer Buffers[MaxBuffered] = {{Free, 0, Storage[0]}, {Free, 0, Storage[1]}, {Free, 0, Storage[2]}};
// The buffer of the last write: a run writes one file (and standard output),
// so this is nearly always the one wanted.
constinit OutputBuffer* LastBuffer = &Buffers[0];

OutputBuffer* BufferOf(FileHandle handle)
{
    if (handle == Free)
        return nullptr;
    if (LastBuffer->handle == handle)
        return LastBuffer;
    for (OutputBuffer& b : Buffers)
        if (b.handle == handle)
            return LastBuffer = &b;
    return nullptr;
}

bool Drain(OutputBuffer& b)
{
    std::size_t used = b.used;
    b.used = 0;
    return WriteAllBytes(b.handle, b.data, used);
}

// A write that does not fit the buffer, or to a handle without one.
[[gnu::noinline]] bool WriteThrough(OutputBuffer* b, FileHandle handle, const char* p, std::uint16_t count)
{
    if (b == nullptr)
        return WriteAllBytes(handle, p, count);
    // Any one write (at most 65,535 bytes) fits the emptied buffer.
    static_assert(BufferSize > 0xFFFF);
    if (!Drain(*b))
        return false;
    std::memcpy(b->data, p, count);
    b->used = count;
    return true;
}

}  // namespace

void TrackOutput(FileHandle handle)
{
    for (OutputBuffer& b : Buffers)
        if (b.handle == Free) {
            b.handle = handle;
            b.used = 0;
            return;
        }
}

void ForgetOutput(FileHandle handle)
{
    if (OutputBuffer* b = BufferOf(handle))
        b->handle = Free;
}

bool WriteFile(FileHandle handle, const void* data, std::uint16_t count)
{
    // Nearly every write is a line that fits the buffer: a copy and nothing else.
    OutputBuffer* b = BufferOf(handle);
    if (b != nullptr && count <= BufferSize - b->used) {
        char* to = b->data + b->used;
        b->used += count;
        std::memcpy(to, data, count);
        return true;
    }
    return WriteThrough(b, handle, static_cast<const char*>(data), count);
}

bool FlushFile(FileHandle handle)
{
    OutputBuffer* b = BufferOf(handle);
    return b == nullptr || b->used == 0 || Drain(*b);
}
