// An in-memory machine for unit tests of the core.
// SPDX-License-Identifier: MIT
#include "fake_machine.h"

#include <csetjmp>
#include <cstring>

#include "app/program.h"
#include "app/vexmap.h"
#include "formats/ivt_reader.h"
#include "formats/listing.h"
#include "machine/live_table.h"
#include "machine/services.h"
#include "machine/text_file.h"
#include "table/vector_table.h"

namespace fake {

// Implements the program's machine and file services over plain memory, so that the core can run
// inside a unit test without touching real files, interrupts or the process. A test calls Reset,
// lays out files, memory and injected failures in M, and starts the code through Run, RunProgram
// or RunVexmap. The core then calls the service functions in the second half, which read and
// change M and keep open handles, the last error and the arguments in file-local state. Terminate
// ends the run by jumping back into Run, which hands back the exit code and the console text.
Machine M;

namespace {

struct OpenFile {
    std::string name;
    std::size_t position = 0;
    bool writing = false;
    bool open = false;
};

std::map<FileHandle, OpenFile> Handles;
// Starts above 1, the handle WriteFile takes for the console.
FileHandle NextHandle = 5;
std::uint16_t Error;
std::vector<std::string> Args;
// Vectors as they stood before setAtLoad was applied; filled by Run and served by LoadTimeVector.
VectorEntry LoadTime[LoadTimeVectorCount];
std::jmp_buf* Exit;
int ExitCode;

// Returns false so that a service can record its error and fail in one statement. A later success
// does not clear Error.
bool Fail(std::uint16_t e)
{
    Error = e;
    return false;
}

// Appends data to out while the limit allows; false once it is reached.
bool Take(std::string& out, const char* data, std::uint16_t count, long limit, long already)
{
    // A write that ends exactly on the limit still succeeds. With limit 10, already 8 and count 5,
    // two bytes are kept and the result is false; a next write keeps none.
    if (limit >= 0 && already + count > limit) {
        out.append(data, static_cast<std::size_t>(limit > already ? limit - already : 0));
        return false;
    }
    out.append(data, count);
    return true;
}

}  // namespace

void Reset()
{
    // Copied over the old machine, which keeps its storage: a new 1.1 MB
    // memory for every run costs more than the run itself under the sanitizers.
    static const Machine Fresh;
    M = Fresh;
    Handles.clear();
    // Handles are 16 bits: counted on over many runs they wrap, and one would
    // become standard output's.
    NextHandle = 5;
    Error = 0;
    std::memset(VectorTable, 0, sizeof VectorTable);
    LineNumber = 0;
    MoreMode = false;
    ConversionType = "UNKNOWN";
    TakeIoStatus();
}

// Does not reset M, so files, console and memory carry over from one run to the next unless the
// test calls Reset.
Outcome Run(const std::function<void()>& body)
{
    // Saved before setAtLoad changes memory, so that LoadTimeVector reports the earlier values.
    for (std::size_t k = 0; k < LoadTimeVectorCount; ++k)
        std::memcpy(&LoadTime[k], &M.memory[LoadTimeVectorNumbers[k] * 4u], 4);
    for (const auto& v : M.setAtLoad)
        SetMemoryVector(static_cast<int>(v[0]), static_cast<std::uint16_t>(v[1]), static_cast<std::uint16_t>(v[2]));
    std::jmp_buf here;
    Exit = &here;
    ExitCode = -1;
    // setjmp gives 0 on the first pass and runs body. Terminate's longjmp returns here with 1, so
    // body is not entered again and control falls through to the result.
    if (setjmp(here) == 0)
        body();
    Exit = nullptr;
    return {ExitCode, M.console};
}

namespace {

// The arguments joined and split again as a DOS command tail.
void SetArguments(const std::vector<std::string>& args)
{
    std::string tail;
    // The blank after each argument also ends the last word, which would otherwise never be
    // pushed. The arguments "A B" and "" come out as the two words A and B.
    for (const std::string& a : args)
        tail += a + ' ';
    Args.clear();
    std::string word;
    for (char c : tail) {
        if (static_cast<unsigned char>(c) <= 32) {
            if (!word.empty())
                Args.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
}

}  // namespace

Outcome RunProgram(const std::vector<std::string>& args)
{
    SetArguments(args);
    return Run([] { ProgramEntry(); });
}

Outcome RunVexmap(const std::vector<std::string>& args)
{
    SetArguments(args);
    return Run([] {
        TakeHostOptions(HelpConvention::Host, nullptr, 0);
        VexmapEntry(HelpConvention::Host, nullptr, 0);
    });
}

void SetMemoryVector(int n, std::uint16_t segment, std::uint16_t offset)
{
    // The offset comes first, as in the table in memory: vector 21h lies at byte 84h, offset in
    // the first two bytes and segment in the next two.
    VectorEntry e{offset, segment};
    std::memcpy(&M.memory[n * 4u], &e, 4);
}

void PokeByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value)
{
    M.memory[segment * 16u + offset] = value;
}

std::string TableBytes() { return std::string(reinterpret_cast<const char*>(VectorTable), sizeof VectorTable); }

}  // namespace fake

using fake::M;

void ReadLiveTable(VectorEntry (&table)[VectorCount]) { std::memcpy(table, M.memory.data(), 1024); }

VectorEntry ReadLiveVector(std::uint8_t n)
{
    VectorEntry e;
    std::memcpy(&e, &M.memory[n * 4u], 4);
    return e;
}

std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset)
{
    std::uint32_t a = segment * 16u + offset;
    // The highest address, FFFF:FFFF, is 10FFEFh and lies within the default 110000h bytes, so FFh
    // appears only when a test makes memory smaller.
    return a < M.memory.size() ? M.memory[a] : 0xFF;
}

void SetVector(std::uint8_t n, std::uint16_t segment, std::uint16_t offset)
{
    fake::SetMemoryVector(n, segment, offset);
}

namespace {

// Checks each byte on its own, so a range that runs past the end gives the real bytes first and
// FFh for the rest.
void CopyOut(const std::vector<std::uint8_t>& memory, std::uint32_t address, std::uint8_t* buffer, std::uint16_t count)
{
    for (std::uint16_t i = 0; i < count; ++i)
        buffer[i] = address + i < memory.size() ? memory[address + i] : 0xFF;
}

}  // namespace

void ReadLiveBytes(std::uint16_t segment, std::uint16_t offset, std::uint8_t* buffer, std::uint16_t count)
{
    ++M.liveReads;
    CopyOut(M.memory, segment * 16u + offset, buffer, count);
}

// An empty processor yields false and leaves regs untouched.
bool CallInterrupt(std::uint8_t number, InterruptRegisters& regs) { return M.processor && M.processor(number, regs); }

MachineKind LiveMachine(std::string_view& name)
{
    // A view into M.name, so it holds only while that string is unchanged.
    name = M.name;
    return M.kind;
}

bool OpenMemoryImage(const Text& name, MemoryImage& image, Text& reason)
{
    auto it = M.images.find(std::string(name.View()));
    if (it == M.images.end()) {
        reason = "No such file or directory";
        return false;
    }
    // The image number is the index its name is about to get in openedImages. Opening one image
    // twice gives two numbers, and ReadImageBytes depends on the list keeping its order.
    image = static_cast<MemoryImage>(M.openedImages.size());
    M.openedImages.push_back(it->first);
    return true;
}

void ReadImageBytes(MemoryImage image, std::uint32_t address, std::uint8_t* buffer, std::uint16_t count)
{
    CopyOut(M.images.at(M.openedImages.at(static_cast<std::size_t>(image))), address, buffer, count);
}

// The fake is a DOS machine: one program at a time, and the restore is unconditional.
void ClaimLiveTable() {}

void RestoreVector(std::uint8_t n, VectorEntry loadTime) { SetVector(n, loadTime.segment, loadTime.offset); }

VectorEntry LoadTimeVector(std::size_t k) { return fake::LoadTime[k]; }

void WaitKey()
{
    ++M.keyWaits;
    // Lets a test tell how much output had appeared before each key wait.
    M.keyWaitsAtConsoleSize.push_back(static_cast<int>(M.console.size()));
}

int ArgumentCount() { return static_cast<int>(fake::Args.size()); }

Text Argument(int n)
{
    // Arguments count from 1; any other number gives an empty Text.
    if (n < 1 || n > ArgumentCount())
        return Text();
    return Text(fake::Args[n - 1]);
}

FileHandle StandardOutput() { return 1; }

bool OpenForReading(const Text& name, FileHandle& handle)
{
    std::string n(name.View());
    if (M.files.find(n) == M.files.end())
        return fake::Fail(2);
    handle = fake::NextHandle++;
    fake::Handles[handle] = {n, 0, false, true};
    return true;
}

bool CreateFile(const Text& name, FileHandle& handle)
{
    std::string n(name.View());
    auto it = M.files.find(n);
    if (M.failCreate || (it != M.files.end() && it->second.readOnly))
        return fake::Fail(5);
    // Replaces an existing file with an empty one, so its old bytes are lost even if nothing is
    // written afterwards.
    M.files[n] = fake::File{};
    handle = fake::NextHandle++;
    fake::Handles[handle] = {n, 0, true, true};
    return true;
}

bool RemoveFile(const Text& name)
{
    if (M.files.erase(std::string(name.View())) == 0)
        return fake::Fail(2);
    return true;
}

// As DOS compares names: in any case, another spelling taken for its file.
bool SameFile(const Text& a, const Text& b)
{
    auto file = [](const Text& name) {
        std::string n(UpperCase(name.View()).View());
        auto it = M.spellings.find(n);
        // Looked up once and not converted again, so the names stored as values in spellings must
        // be upper case too.
        return it == M.spellings.end() ? n : it->second;
    };
    return file(a) == file(b);
}

bool ReadFile(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t& got)
{
    got = 0;
    auto& h = fake::Handles.at(handle);
    const std::string& bytes = M.files.at(h.name).bytes;
    // The inner min keeps the subtraction from wrapping if the position lies past the end. At the
    // end of the file n is 0, and the read succeeds with got 0.
    std::size_t n = std::min<std::size_t>(count, bytes.size() - std::min(h.position, bytes.size()));
    // With readLimit 10, a 64-byte read of a 100-byte file first delivers 10 bytes, and the next
    // one fails with readError.
    if (M.readLimit >= 0 && h.position + n > static_cast<std::size_t>(M.readLimit)) {
        // Delivers what lies before the fault first; the next read fails.
        n = static_cast<std::size_t>(M.readLimit) > h.position ? M.readLimit - h.position : 0;
        if (n == 0)
            return fake::Fail(M.readError);
    }
    std::memcpy(buffer, bytes.data() + h.position, n);
    h.position += n;
    got = static_cast<std::uint16_t>(n);
    return true;
}

bool WriteFile(FileHandle handle, const void* data, std::uint16_t count)
{
    const char* p = static_cast<const char*>(data);
    if (handle == 1) {
        long already = static_cast<long>(M.console.size());
        if (!fake::Take(M.console, p, count, M.consoleLimit, already)) {
            // Lifting the limit lets the writes after this failed one through.
            if (M.consoleRecovers)
                M.consoleLimit = -1;
            return fake::Fail(M.consoleError);
        }
        return true;
    }
    auto& h = fake::Handles.at(handle);
    std::string& bytes = M.files.at(h.name).bytes;
    // The limit is measured against each file's own size, and data is always appended, so a
    // handle's position plays no part in writing.
    long already = static_cast<long>(bytes.size());
    // Cut short, the write fails as a full disk, whatever the error of an
    // ordinary refusal would be.
    if (!fake::Take(bytes, p, count, M.fileLimit, already))
        return fake::Fail(M.fileShortWrite ? DiskFullError : M.fileError);
    return true;
}

bool FlushFile(FileHandle) { return true; }

bool CloseFile(FileHandle handle)
{
    // The handle is gone even when the close is made to fail, so it cannot be closed again or used
    // afterwards.
    fake::Handles.erase(handle);
    if (M.failClose)
        return fake::Fail(6);
    return true;
}

std::uint16_t LastError() { return fake::Error; }

void CodeLocation(const void*, std::uint16_t& segment, std::uint16_t& offset)
{
    // A fixed address whatever the pointer, so output that shows it is the same on every host.
    segment = 0x1234;
    offset = 0x5678;
}

void Terminate(std::uint8_t code, std::string_view lastWords)
{
    RestoreLoadTimeVectors();
    // Added directly rather than through WriteFile, so consoleLimit cannot cut off the last words.
    M.console += lastWords;
    fake::ExitCode = code;
    // Exit is set only while Run is active, so code that may terminate has to be started through
    // it.
    std::longjmp(*fake::Exit, 1);
}
