// Files and standard output for the web platform: every file is a buffer in
// the module, put there by the page before the run (the table the user
// picked) or made by the run (the download). Names are DOS names, found
// without regard to case, as the host program finds them; creating replaces
// a file of that name. Standard output is a buffer too; the page shows it.
// SPDX-License-Identifier: MIT
#include <cstdlib>
#include <cstring>

#include "machine/common/output_buffers.h"
#include "machine/web/web.h"

namespace {

constexpr FileHandle StandardOutputHandle = 1;
constexpr int FirstFile = 3;
constexpr int FileCount = 16;
constexpr std::size_t NameSize = 13;  // 8.3 and its terminating zero
constexpr std::uint16_t FileNotFound = 2, TooManyFiles = 4, InvalidHandle = 6, NoMemory = 8;

struct File {
    char name[NameSize];
    std::uint8_t* data;
    std::size_t size, capacity;
};

// File 0 stands for standard output; the others are the named files.
File Files[FileCount];
int Used = 1;
// Open handles: the file each reads or writes, and where a read goes on.
int HandleFile[FileCount];
std::size_t HandlePosition[FileCount];
bool HandleOpen[FileCount];
std::uint16_t Error;

// Keeps the error for LastError and returns false.
bool RecordError(std::uint16_t e)
{
    Error = e;
    return false;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

int Find(const char* name, std::size_t length)
{
    for (int i = 1; i < Used; ++i) {
        std::size_t n = std::strlen(Files[i].name);
        bool same = n == length;
        for (std::size_t k = 0; same && k < n; ++k)
            same = Upper(Files[i].name[k]) == Upper(name[k]);
        if (same)
            return i;
    }
    return -1;
}

int Make(const char* name, std::size_t length)
{
    if (length == 0 || length >= NameSize || Used == FileCount)
        return -1;
    File& f = Files[Used];
    std::memcpy(f.name, name, length);
    f.name[length] = '\0';
    f.data = nullptr;
    f.size = f.capacity = 0;
    return Used++;
}

bool Reserve(File& f, std::size_t size)
{
    if (size <= f.capacity)
        return true;
    std::size_t capacity = f.capacity < 4096 ? 4096 : f.capacity;
    while (capacity < size)
        capacity *= 2;
    auto* data = static_cast<std::uint8_t*>(std::realloc(f.data, capacity));
    if (data == nullptr)
        return false;
    f.data = data;
    f.capacity = capacity;
    return true;
}

bool Open(int file, FileHandle& handle)
{
    for (int h = FirstFile; h < FileCount; ++h)
        if (!HandleOpen[h]) {
            HandleOpen[h] = true;
            HandleFile[h] = file;
            HandlePosition[h] = 0;
            handle = static_cast<FileHandle>(h);
            return true;
        }
    return RecordError(TooManyFiles);
}

File* FileOf(FileHandle handle)
{
    if (handle == StandardOutputHandle)
        return &Files[0];
    if (handle < FirstFile || handle >= FileCount || !HandleOpen[handle])
        return nullptr;
    return &Files[HandleFile[handle]];
}

}  // namespace

FileHandle StandardOutput() { return StandardOutputHandle; }

bool OpenForReading(const Text& name, FileHandle& handle)
{
    int file = Find(name.chars, name.Size());
    return file < 0 ? RecordError(FileNotFound) : Open(file, handle);
}

bool CreateFile(const Text& name, FileHandle& handle)
{
    int file = Find(name.chars, name.Size());
    if (file < 0)
        file = Make(name.chars, name.Size());
    if (file < 0)
        return RecordError(TooManyFiles);
    Files[file].size = 0;
    if (!Open(file, handle))
        return false;
    TrackOutput(handle);
    return true;
}

// A removed file keeps its slot (a handle may name it), without a name or bytes.
bool RemoveFile(const Text& name)
{
    int file = Find(name.chars, name.Size());
    if (file < 0)
        return RecordError(FileNotFound);
    Files[file].name[0] = '\0';
    Files[file].size = 0;
    return true;
}

// The page's files have a name each, in any case.
bool SameFile(const Text& a, const Text& b)
{
    int file = Find(a.chars, a.Size());
    return file >= 0 && file == Find(b.chars, b.Size());
}

bool ReadFile(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t& got)
{
    got = 0;
    File* f = FileOf(handle);
    if (f == nullptr || handle == StandardOutputHandle)
        return RecordError(InvalidHandle);
    std::size_t& at = HandlePosition[handle];
    std::size_t n = at < f->size ? f->size - at : 0;
    if (n > count)
        n = count;
    std::memcpy(buffer, f->data + at, n);
    at += n;
    got = static_cast<std::uint16_t>(n);
    return true;
}

bool WriteAllBytes(FileHandle handle, const char* data, std::size_t count)
{
    File* f = FileOf(handle);
    if (f == nullptr)
        return RecordError(InvalidHandle);
    if (!Reserve(*f, f->size + count))
        return RecordError(NoMemory);
    std::memcpy(f->data + f->size, data, count);
    f->size += count;
    return true;
}

bool CloseFile(FileHandle handle)
{
    bool ok = FlushFile(handle);
    ForgetOutput(handle);
    if (FileOf(handle) == nullptr || handle == StandardOutputHandle)
        return ok ? RecordError(InvalidHandle) : false;
    HandleOpen[handle] = false;
    return ok;
}

std::uint16_t LastError() { return Error; }

void FlushStandardOutput() { FlushFile(StandardOutputHandle); }

// --- For the page -------------------------------------------------------------

// Room for a file the page puts in before the run (name: its DOS name, up to
// 12 characters); null when there is no room.
WEB_EXPORT std::uint8_t* web_put_file(const char* name, std::size_t size)
{
    std::size_t length = std::strlen(name);
    int file = Find(name, length);
    if (file < 0)
        file = Make(name, length);
    if (file < 0 || !Reserve(Files[file], size))
        return nullptr;
    Files[file].size = size;
    return Files[file].data;
}

// The files after the run: 0 is standard output, then the named ones.
WEB_EXPORT int web_file_count() { return Used; }
WEB_EXPORT const char* web_file_name(int i) { return i == 0 ? "" : Files[i].name; }
WEB_EXPORT const std::uint8_t* web_file_data(int i) { return Files[i].data; }
WEB_EXPORT std::size_t web_file_size(int i) { return Files[i].size; }
