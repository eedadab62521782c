// The host program with an emulator's ELF core dump as its machine: the
// vectors and the bytes they point at come from the core's segments, a patch
// is refused, and a damaged core, or a compressed dump, ends the run with a
// message.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "dumps/elf_builder.h"
#include "harness.h"

using e2e::Sandbox;

namespace {

void Vector(std::string& memory, int n, std::uint16_t segment, std::uint16_t offset)
{
    elf::Put(memory, n * 4, offset, 2);
    elf::Put(memory, n * 4 + 2, segment, 2);
}

// Low memory with 00h = 0070:06F4 (an IRET), 08h = F000:FEA5 (an IRET in the
// BIOS segment), 10h = A000:0000 (in video memory, which the core leaves out)
// and 21h = 0116:109E; the BIOS segment is stored before low memory and with
// a virtual address of its own, as a dump of a paged guest has it.
std::string SampleCore(int elfClass)
{
    std::string low(0xA0000, '\0');
    Vector(low, 0x00, 0x0070, 0x06F4);
    Vector(low, 0x08, 0xF000, 0xFEA5);
    Vector(low, 0x10, 0xA000, 0x0000);
    Vector(low, 0x21, 0x0116, 0x109E);
    low[0x0070 * 16 + 0x06F4] = '\xCF';
    std::string bios(0x10000, '\x90');
    bios[0xFEA5] = '\xCF';
    return elf::Core(elfClass, {
                                   {.paddr = 0xF0000, .bytes = bios, .vaddr = 0xC00F0000},
                                   {.paddr = 0, .bytes = low},
                               });
}

struct CoreSandbox : Sandbox {
    explicit CoreSandbox(const std::string& core)
    {
        Write("guest.core", core);
        options.env = {"VEXTOOL_MACHINE=" + Path("guest.core")};
    }
    e2e::Result Run(const std::vector<std::string>& args) const { return Sandbox::Run(args, options); }
    std::string Fault(const std::string& reason) const
    {
        return "\r\nFATAL ERROR: machine image " + Path("guest.core") + ": " + reason;
    }
    e2e::Options options;
};

std::string Line(const std::string& listing, int n)
{
    std::size_t at = 0;
    for (int k = 0; k < n + 2 && at != std::string::npos; ++k)
        at = listing.find("\r\n", at) + 2;
    return listing.substr(at, listing.find("\r\n", at) - at);
}

}  // namespace

TEST(ElfCore, SegmentsAreTheMachine)
{
    for (int elfClass : {32, 64}) {
        SCOPED_TRACE(elfClass);
        const std::string core = SampleCore(elfClass);
        CoreSandbox s(core);
        e2e::Result r = s.Run({"mem", "con"});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(Line(r.out, 0x00), "$00   0070:06F4  IRET ");
        EXPECT_EQ(Line(r.out, 0x08), "$08   F000:FEA5  IRET ");
        EXPECT_EQ(Line(r.out, 0x10), "$10   A000:0000");
        EXPECT_EQ(Line(r.out, 0x21), "$21   0116:109E");
        EXPECT_EQ(Line(r.out, 0x22), "$22   0000:0000  NULL ");

        r = s.Run({"mem", "table.dat"});
        EXPECT_EQ(r.code, 0);
        std::string table = s.Read("TABLE.DAT");
        std::string low = core.substr(core.size() - 0xA0000, 1024);
        EXPECT_TRUE(table == low) << "the DAT image is the vector table of the core";
        EXPECT_TRUE(s.Read("guest.core") == core);
    }
}

TEST(ElfCore, IsReadOnly)
{
    const std::string core = SampleCore(64);
    CoreSandbox s(core);
    // Setting vectors to the values they hold changes nothing, so it is allowed.
    s.Write("SAME.IVT", e2e::CrLf("Int08=F000:FEA5\nInt21=0116:109E\n"));
    e2e::Result r = s.Run({"same.ivt", "mem"});
    EXPECT_EQ(r.code, 0) << r.out;

    s.Write("P.IVT", e2e::CrLf("Int08=F000:FEA5\nInt60=1234:5678\n"));
    r = s.Run({"p.ivt", "mem"});
    EXPECT_EQ(r.code, 255);
    const std::string tail = "PATCHing current Interrupt $60 from 0000:0000 to 1234:5678\r\n" +
                             s.Fault("read-only: vector 60h NOT set");
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_TRUE(s.Read("guest.core") == core) << "the core is never written";
}

TEST(ElfCore, DamagedCoreEndsTheRunWithItsFault)
{
    const std::string good = SampleCore(64);
    struct Case {
        const char* what;
        std::string core;
        const char* reason;
    };
    std::string bigEndian = good;
    bigEndian[5] = 2;
    std::string noTable = elf::Core(32, {{.paddr = 0x400, .bytes = std::string(4096, '\0')}});
    const Case cases[] = {
        {"magic only", good.substr(0, 4), "ELF core truncated: the file ends inside its header"},
        {"cut in the headers", good.substr(0, 100), "ELF core truncated: the program headers lie past the end of the file"},
        {"cut in the memory", good.substr(0, good.size() / 2),
         "ELF core truncated: a segment's bytes lie past the end of the file"},
        {"big-endian", bigEndian, "not an ELF core of a PC: not little-endian"},
        {"no vector table", noTable, "ELF core without a vector table: no segment holds physical addresses 0 to 3FFh"},
        // The compressed forms of dump-guest-memory: no plain memory to list.
        {"kdump", "KDUMP   " + std::string(4096, '\1'), "a compressed kdump file, not memory: dump without -z, -l or -s"},
        {"flattened kdump", std::string("makedumpfile\0\0\0\0", 16) + std::string(4096, '\1'),
         "a compressed kdump file, not memory: dump without -z, -l or -s"},
        {"Windows dump", "PAGEDU64" + std::string(4096, '\0'), "a Windows crash dump, not memory: dump without -w"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoreSandbox s(c.core);
        for (const std::vector<std::string>& args : {std::vector<std::string>{"mem", "con"}, {"mem", "x.dat"}}) {
            e2e::Result r = s.Run(args);
            EXPECT_EQ(r.code, 255);
            EXPECT_EQ(r.out, s.Fault(c.reason));
        }
        EXPECT_FALSE(s.Exists("X.DAT"));
    }
}
