// The host program vexmap as a user runs it: its sources (the live machine,
// a memory image, a .DAT file), its header, listing and block list, help,
// version and exit codes, and that it writes nothing into any machine.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dumps/elf_builder.h"
#include "fake_pc.h"
#include "harness.h"

using e2e::Options;
using e2e::Sandbox;

namespace {

// vexmap without VEXTOOL_MACHINE, unless env names it.
Options Vexmap(std::vector<std::string> env = {"VEXTOOL_MACHINE="})
{
    Options o;
    o.program = VEXMAP_BINARY;
    o.env = std::move(env);
    return o;
}

// A FreeDOS-like PC: the kernel below the first block, a shell, and TSRA,
// which hooks INT 21h with an interrupt-sharing header that passes on to DOS.
std::vector<std::uint8_t> HookedPc()
{
    std::vector<std::uint8_t> memory(0x100000, 0);
    fake::Pc pc(memory);
    pc.ListOfLists(0x00D8, 0x0026, 0x0270);
    fake::Chain chain(pc, 0x0270);
    chain.Block(8, 0x0100, "SD");
    std::uint16_t shell = chain.Program("COMMAND", "A:\\COMMAND.COM", 0x0200);
    std::uint16_t tsr = chain.Program("TSRA", "A:\\TSRA.COM", 0x0040);
    chain.Block(0, static_cast<std::uint16_t>(0x9FFF - chain.Next() - 1));
    chain.End();
    pc.Byte(fake::Pc::At(0x00D8, 0x119F), 0xCF);
    pc.Iisp(tsr, 0x0103, 0x00D8, 0x119F);
    pc.Vector(0x21, tsr, 0x0103);
    pc.Vector(0x22, shell, 0x0145);
    pc.Vector(0x08, 0xF000, 0xFEA5);
    pc.Byte(0xFFEA5, 0xCF);
    pc.Vector(0x1E, 0x0000, 0x0522);
    return memory;
}

std::string Line(const std::string& out, const std::string& start)
{
    std::size_t at = out.find("\r\n" + start);
    if (at == std::string::npos)
        return "";
    std::size_t end = out.find("\r\n", at + 2);
    return out.substr(at + 2, end - at - 2);
}

bool AllLinesEndInCrLf(const std::string& out)
{
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r'))
            return false;
    return !out.empty() && out.ends_with("\r\n");
}

TEST(Vexmap, ListsOwnersAndChainsOfTheLiveMachine)
{
    Sandbox s;
    s.SetMachine(HookedPc());
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"mem"}, {"MEMORY"}}) {
        e2e::Result r = s.Run(args, Vexmap({"VEXTOOL_MACHINE=" + s.MachinePath()}));
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(AllLinesEndInCrLf(r.out));
        EXPECT_EQ(Line(r.out, "Machine:"), "Machine: memory image " + s.MachinePath());
        EXPECT_EQ(Line(r.out, "Vectors:"), "Vectors: the live table");
        EXPECT_EQ(Line(r.out, "Chain:"),
                  "Chain:   by the NUL device header, list of lists at 00DA:0006, first block 0270");
        EXPECT_EQ(Line(r.out, "$21"), "$21  0595:0103  TSRA      IISP > 00D8:119F DOS IRET");
        EXPECT_EQ(Line(r.out, "$22"), "$22  0383:0145  COMMAND   code");
        EXPECT_EQ(Line(r.out, "$08"), "$08  F000:FEA5  BIOS      IRET");
        EXPECT_EQ(Line(r.out, "$1E"), "$1E  0000:0522  DOS       data");
        EXPECT_EQ(Line(r.out, "$40"), "$40  0000:0000  NULL");
        EXPECT_EQ(Line(r.out, "0594"), "0594  M  0595   0040  TSRA      TSRA      block name");
        // 256 vector lines between the column heads and the block list.
        std::size_t first = r.out.find("\r\n$00");
        std::size_t last = r.out.find("\r\n$FF");
        ASSERT_NE(last, std::string::npos);
        EXPECT_EQ(std::count(r.out.begin() + static_cast<long>(first), r.out.begin() + static_cast<long>(last), '\n'), 255);
    }
    EXPECT_EQ(s.Machine(), HookedPc());  // nothing written into it
}

TEST(Vexmap, AnImageIsItsOwnTableAndMemory)
{
    Sandbox s;
    std::vector<std::uint8_t> pc = HookedPc();
    s.Write("guest ram.img", std::string(pc.begin(), pc.end()));
    struct stat before {};
    ASSERT_EQ(stat(s.Path("guest ram.img").c_str(), &before), 0);
    // The path as the shell gives it, a space in it; no VEXTOOL_MACHINE, and
    // the default simulated PC is not made for it.
    e2e::Result r = s.Run({s.Path("guest ram.img")}, Vexmap());
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(Line(r.out, "Machine:"), "Machine: memory image " + s.Path("guest ram.img"));
    EXPECT_EQ(Line(r.out, "Vectors:"), "Vectors: the image's table");
    EXPECT_EQ(Line(r.out, "Owners:"), "Owners:  from the image's memory");
    EXPECT_EQ(Line(r.out, "$21"), "$21  0595:0103  TSRA      IISP > 00D8:119F DOS IRET");
    EXPECT_FALSE(s.Exists("state/vextool/machine.img"));
    struct stat after {};
    ASSERT_EQ(stat(s.Path("guest ram.img").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(Vexmap, AnElfCoreIsReadAsItsMemory)
{
    Sandbox s;
    std::vector<std::uint8_t> pc = HookedPc();
    s.Write("core.elf", elf::Core(64, {{.paddr = 0, .bytes = std::string(pc.begin(), pc.end())}}));
    e2e::Result r = s.Run({"core.elf"}, Vexmap());
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(Line(r.out, "$21"), "$21  0595:0103  TSRA      IISP > 00D8:119F DOS IRET");
}

TEST(Vexmap, ADatFilesOwnersComeFromTheLiveMemory)
{
    Sandbox s;
    std::vector<std::uint8_t> pc = HookedPc();
    s.Write("before.dat", std::string(pc.begin(), pc.begin() + 1024));
    s.SetMachine(pc);
    e2e::Result r = s.Run({"before.dat"}, Vexmap({"VEXTOOL_MACHINE=" + s.MachinePath()}));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(Line(r.out, "Vectors:"), "Vectors: file before.dat");
    EXPECT_EQ(Line(r.out, "Machine:"), "Machine: memory image " + s.MachinePath());
    EXPECT_EQ(Line(r.out, "$21"), "$21  0595:0103  TSRA      IISP > 00D8:119F DOS IRET");

    // Without VEXTOOL_MACHINE the owners are the simulated PC's, and the header says so.
    r = s.Run({"before.dat"}, Vexmap());
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(Line(r.out, "Machine:").rfind("Machine: the simulated PC (VEXTOOL_MACHINE is not set) ", 0), 0u)
        << Line(r.out, "Machine:");
    // 0595:0103 lies in DOS's own block of the simulated PC.
    EXPECT_EQ(Line(r.out, "$21"), "$21  0595:0103  DOS       code");
}

// The simulated PC is a PC after DOS has started: its chain is found as
// DOS's, by the NUL device, and names the kernel and the shell.
TEST(Vexmap, TheSimulatedPcHasDosAndItsShell)
{
    Sandbox s;
    e2e::Result r = s.Run({}, Vexmap());
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(Line(r.out, "Chain:"), "Chain:   by the NUL device header, list of lists at 0118:0006, first block 0260");
    EXPECT_EQ(r.out.find("NOTE:"), std::string::npos) << r.out;
    EXPECT_EQ(Line(r.out, "$21"), "$21  0116:109E  DOS       code");
    EXPECT_EQ(Line(r.out, "$24"), "$24  0A1B:0160  COMMAND   code");
    EXPECT_TRUE(r.out.ends_with("0260  M  0008   07B9  SC        DOS\r\n"
                                "0A1A  M  0A1B   00C0  COMMAND   COMMAND   block name\r\n"
                                "0ADB  M  0A1B   0010            COMMAND   block name\r\n"
                                "0AEC  Z  0000   9513            FREE\r\n"))
        << r.out;
}

TEST(Vexmap, NullTablesAndMemoryWithoutDosGetANote)
{
    Sandbox s;
    s.Write("zero.img", std::string(0x100000, '\0'));
    e2e::Result r = s.Run({"zero.img"}, Vexmap());
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\r\nNOTE:    every vector is null"), std::string::npos) << r.out;

    std::string bios(0x100000, '\0');
    bios[0x08 * 4 + 0] = '\xA5';
    bios[0x08 * 4 + 1] = '\xFE';
    bios[0x08 * 4 + 3] = '\xF0';
    s.Write("bios.img", bios);
    r = s.Run({"bios.img"}, Vexmap());
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\r\nNOTE:    no DOS in this memory"), std::string::npos) << r.out;
    EXPECT_EQ(Line(r.out, "$08"), "$08  F000:FEA5  BIOS      code");
    EXPECT_TRUE(r.out.ends_with("\r\nMEMORY BLOCKS: no DOS memory chain found\r\n")) << r.out;
}

TEST(Vexmap, HelpVersionAndFailures)
{
    Sandbox s;
    e2e::Result r = s.Run({"--version"}, Vexmap());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "VEXMAP v1.01 - owners of the interrupt vectors and their handler chains\r\n");
    r = s.Run({"--help"}, Vexmap());
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Usage: vexmap [mem | FILE.DAT | IMAGE]\r\n"), std::string::npos) << r.out;
    EXPECT_TRUE(AllLinesEndInCrLf(r.out));

    s.Write("short.img", std::string(100, '\0'));
    ::mkdir(s.Path("dir").c_str(), 0700);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"a.dat", "b.dat", "c.ivt", "d"},
         "two sources and an undo file at most: [SOURCE] | OLD NEW [UNDO.IVT]"},
        {{"missing.img"}, "memory image missing.img: No such file or directory"},
        {{"short.img"}, "memory image short.img: shorter than the 1024 bytes of a vector table"},
        {{"dir"}, "memory image dir: a directory, not a memory image"},
        {{"missing.dat"}, "missing.dat NOT found or file is NOT 1024 bytes!"},
        {{std::string(300, 'x')}, "the path is too long (254 characters at most)"},
        {{std::string(255, 'x')}, "the path is too long (254 characters at most)"},
        {{"-h"}, "unknown option -h: vexmap --help"},
        // VEXTOOL's text files and a debugger port are no memory images.
        {{"x.ivt"}, "memory image x.ivt: VEXTOOL's text form of a table, not memory: make a .DAT file of it first "
                    "(vextool NAME.IVT NAME.DAT)"},
        {{"a.dat", "list.txt"}, "memory image list.txt: a VEXTOOL listing or export, not memory: vexmap reads a "
                                "table from a .DAT file"},
        {{"gdb::1234"}, "memory image gdb::1234: a debugger port is read as the live machine: "
                        "VEXTOOL_MACHINE=gdb:HOST:PORT vexmap"},
    };
    s.Write("x.ivt", std::string(9000, ';'));
    s.Write("list.txt", std::string(9000, ' '));
    s.Write("a.dat", std::string(1024, '\0'));
    for (const Case& c : cases) {
        r = s.Run(c.args, Vexmap());
        EXPECT_EQ(r.code, 255) << c.message;
        EXPECT_EQ(r.out, "\r\nFATAL ERROR: " + c.message) << r.out;
    }
}

// Standard output never writes into an image a run reads (the message goes
// to standard error instead), and a saved table is read from any directory.
TEST(Vexmap, PathsAndStandardOutputOntoTheImage)
{
    Sandbox s;
    s.SetMachine(HookedPc());
    e2e::Result r = s.Run({"mem", "X.DAT"}, {.env = {"VEXTOOL_MACHINE=" + s.MachinePath()}});
    ASSERT_EQ(r.code, 0) << r.out;
    ::mkdir(s.Path("sub").c_str(), 0700);
    ASSERT_EQ(std::rename(s.Path("X.DAT").c_str(), s.Path("sub/k1.dat").c_str()), 0);
    r = s.Run({"sub/k1.dat"}, Vexmap({"VEXTOOL_MACHINE=" + s.MachinePath()}));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\r\nVectors: file sub/k1.dat\r\n"), std::string::npos) << r.out;

    // The shell opens the image for standard output: a run of a shell line.
    const std::vector<std::uint8_t> image = s.Machine();
    const std::string runs[] = {
        std::string(VEXMAP_BINARY) + " pc.img >> pc.img",
        "VEXTOOL_MACHINE=pc.img " + std::string(VEXTOOL_BINARY) + " mem con 1<> pc.img",
    };
    for (const std::string& run : runs) {
        std::string line = "cd '" + s.Dir() + "' && HOME='" + s.Dir() + "' XDG_STATE_HOME='" + s.Dir() +
                           "' timeout 30 sh -c '" + run + " 2> err.txt'";
        int status = std::system(line.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << run << ": " << status;
        EXPECT_NE(s.Read("err.txt").find("it is standard output too"), std::string::npos) << run << ": "
                                                                                            << s.Read("err.txt");
        EXPECT_EQ(s.Machine(), image) << run;
    }
}

// The table before TSRA was loaded: INT 21h DOS's own, INT 1Ch the BIOS's, INT 60h null.
std::vector<std::uint8_t> BeforeTsra()
{
    std::vector<std::uint8_t> pc = HookedPc();
    fake::Pc(pc).Vector(0x21, 0x00D8, 0x119F);
    fake::Pc(pc).Vector(0x1C, 0xF000, 0xFEA5);
    return pc;
}

// After it: TSRA hooks 21h, takes 1Ch over and sets the null 60h.
std::vector<std::uint8_t> AfterTsra()
{
    std::vector<std::uint8_t> pc = HookedPc();
    fake::Pc p(pc);
    p.Vector(0x1C, 0x0595, 0x0203);
    p.Byte(fake::Pc::At(0x0595, 0x0203), 0xCF);
    p.Vector(0x60, 0x0595, 0x0203);
    return pc;
}

std::vector<std::string> DiffLines(const std::string& out)
{
    std::vector<std::string> lines;
    std::size_t at = out.find("\r\n---  ---------  --------  ---------");
    if (at == std::string::npos)
        return lines;
    at = out.find("\r\n", at + 2) + 2;
    for (std::size_t end; (end = out.find("\r\n", at)) != std::string::npos && end > at; at = end + 2)
        lines.push_back(out.substr(at, end - at));
    return lines;
}

// vextool applies the undo file to the live machine (a host image), after
// which only the vectors the file says it cannot set back still differ.
TEST(Vexmap, TheUndoFileSetsTheLiveMachineBack)
{
    Sandbox s;
    std::vector<std::uint8_t> before = BeforeTsra();
    s.Write("before.img", std::string(before.begin(), before.end()));
    s.SetMachine(AfterTsra());
    Options machine = Vexmap({"VEXTOOL_MACHINE=" + s.MachinePath()});
    e2e::Result r = s.Run({"before.img", "mem", "undo.ivt"}, machine);
    ASSERT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(Line(r.out, "Old:"), "Old:     memory image before.img, its table and owners from its memory");
    EXPECT_EQ(Line(r.out, "New:"), "New:     the live table, owners from the machine's memory now");
    EXPECT_EQ(DiffLines(r.out), (std::vector<std::string>{
        "$1C  F000:FEA5  BIOS      0595:0203  TSRA      replaces  IRET",
        "$21  00D8:119F  DOS       0595:0103  TSRA      hooks     IISP > 00D8:119F DOS IRET",
        "$60  0000:0000  NULL      0595:0203  TSRA      was null  IRET",
    }));
    EXPECT_TRUE(r.out.ends_with("\r\n\r\n3 of 256 vectors differ\r\n")) << r.out;
    std::string undo = s.Read("UNDO.IVT");
    EXPECT_NE(undo.find("\r\n[Patches2VectorTable]\r\n; $1C holds 0595:0203 (owner TSRA), was F000:FEA5: set back\r\n"
                        "Int1C=F000:FEA5\r\n"), std::string::npos) << undo;

    Options vextool;
    vextool.env = {"VEXTOOL_MACHINE=" + s.MachinePath()};
    r = s.Run({"undo.ivt", "mem"}, vextool);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\r\nPATCHing current Interrupt $1C from 0595:0203 to F000:FEA5\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("PATCHing current Interrupt $21"), std::string::npos) << r.out;

    r = s.Run({"before.img", "mem"}, machine);
    EXPECT_EQ(r.code, 1) << r.out;
    std::vector<std::string> left = DiffLines(r.out);
    ASSERT_EQ(left.size(), 2u) << r.out;
    EXPECT_TRUE(left[0].starts_with("$21") && left[1].starts_with("$60")) << r.out;
    EXPECT_NE(undo.find("; $21 holds 0595:0103 (owner TSRA), was 00D8:119F: not set back"), std::string::npos);
    EXPECT_NE(undo.find("; $60 holds 0595:0203 (owner TSRA), was 0000:0000: not set back"), std::string::npos);

    // The same table twice: exit code 0.
    r = s.Run({"before.img", "before.img"}, Vexmap());
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("\r\n0 of 256 vectors differ\r\n")) << r.out;
}

// A memory image is only read: no name of it, no other name for the same
// file, and not the machine's own image, is taken for the undo file.
TEST(Vexmap, AnImageIsNeverTheUndoFile)
{
    Sandbox s;
    std::vector<std::uint8_t> before = BeforeTsra(), after = AfterTsra();
    s.Write("before.img", std::string(before.begin(), before.end()));
    s.Write("after.img", std::string(after.begin(), after.end()));
    ASSERT_EQ(::link(s.Path("before.img").c_str(), s.Path("alias.ivt").c_str()), 0);
    s.SetMachine(after);
    // The machine's own image under an IVT name.
    ASSERT_EQ(::link(s.MachinePath().c_str(), s.Path("pc.ivt").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"before.img", "after.img", "BEFORE.IMG"}, "the undo file would replace a source: BEFORE.IMG"},
        {{"before.img", "after.img", "alias.ivt"}, "the undo file would replace a source: ALIAS.IVT"},
        {{"after.img", "before.img", "pc.img"}, "the undo file must be an IVT file, which VEXTOOL applies: PC.IMG"},
        {{"after.img", "before.img", "pc.ivt"}, "Unable to create file PC.IVT"},
    };
    for (const Case& c : cases) {
        e2e::Result r = s.Run(c.args, Vexmap({"VEXTOOL_MACHINE=" + s.MachinePath()}));
        EXPECT_EQ(r.code, 255) << c.message;
        EXPECT_TRUE(r.out.ends_with("\r\nFATAL ERROR: " + c.message)) << r.out;
    }
    EXPECT_EQ(s.Read("before.img"), std::string(before.begin(), before.end()));
    EXPECT_EQ(s.Machine(), after);
}

// A saved table is never the undo file either, under any spelling; an undo
// file goes where its path says, with a warning wherever VEXTOOL could not
// open it by that name.
TEST(Vexmap, ASavedTableIsNeverTheUndoFileWhichGoesWhereItsPathSays)
{
    Sandbox s;
    std::vector<std::uint8_t> before = BeforeTsra();
    const std::string table(before.begin(), before.begin() + 1024);
    s.Write("BEFORE.DAT", table);
    ::mkdir(s.Path("sub").c_str(), 0700);
    ASSERT_EQ(::symlink("BEFORE.DAT", s.Path("link.ivt").c_str()), 0);
    ASSERT_EQ(::link(s.Path("BEFORE.DAT").c_str(), s.Path("sub/HARD.IVT").c_str()), 0);
    s.SetMachine(AfterTsra());
    Options machine = Vexmap({"VEXTOOL_MACHINE=" + s.MachinePath()});
    struct Refused {
        std::vector<std::string> args;
        std::string undo;
    } refused[] = {
        {{"BEFORE.DAT", "mem", "before.dat"}, "BEFORE.DAT"},
        {{"./BEFORE.DAT", "mem", "before.dat"}, "BEFORE.DAT"},
        {{"before.dat", "mem", "./BEFORE.DAT"}, "./BEFORE.DAT"},
        {{"mem", "BEFORE.DAT", "link.ivt"}, "LINK.IVT"},
        {{"BEFORE.DAT", "mem", "sub/HARD.IVT"}, "sub/HARD.IVT"},
        {{"sub/../BEFORE.DAT", "mem", s.Path("BEFORE.DAT")}, s.Path("BEFORE.DAT")},
    };
    for (const Refused& c : refused) {
        e2e::Result r = s.Run(c.args, machine);
        EXPECT_EQ(r.code, 255) << c.undo;
        EXPECT_EQ(r.out, "\r\nFATAL ERROR: the undo file would replace a source: " + c.undo) << r.out;
    }
    EXPECT_EQ(s.Read("BEFORE.DAT"), table);

    struct Written {
        std::string given, file;
        bool warned;
    } written[] = {
        {"undo.ivt", "UNDO.IVT", false},
        {"sub/undo.ivt", "sub/undo.ivt", true},
        {s.Path("sub") + "/Abs.ivt", "sub/Abs.ivt", true},
        {"ab c.ivt", "AB C.IVT", true},
        {"ab\tc.ivt", "AB\tC.IVT", true},
    };
    // A file that is not whole is not left: its last line, cut off, would set
    // a vector to a wrong value when applied.
    // (A table of FFFF:FFFF against the machine: all 256 vectors differ, an
    // undo file of some 18 KiB, past a file-size limit of 2 KiB; the listing
    // goes to /dev/null, which the limit does not touch.)
    s.Write("ALLF.DAT", std::string(1024, '\xFF'));
    std::string line = "cd '" + s.Dir() + "' && HOME='" + s.Dir() + "' XDG_STATE_HOME='" + s.Dir() +
                       "' VEXTOOL_MACHINE='" + s.MachinePath() + "' timeout 30 sh -c 'ulimit -f 4; exec " +
                       std::string(VEXMAP_BINARY) + " ALLF.DAT mem cut.ivt > /dev/null'";
    int status = std::system(line.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
    EXPECT_FALSE(s.Exists("CUT.IVT"));

    const std::string warning =
        "WARNING: VEXTOOL opens only NAME.IVT (8.3, no spaces) in its current directory: copy it there\r\n";
    for (const Written& c : written) {
        e2e::Result r = s.Run({"BEFORE.DAT", "mem", c.given}, machine);
        EXPECT_EQ(r.code, 1) << c.given << ": " << r.out;
        EXPECT_EQ(r.out.find(warning) != std::string::npos, c.warned) << r.out;
        std::string undo = s.Read(c.file);
        EXPECT_NE(undo.find("\r\nInt1C=F000:FEA5\r\n"), std::string::npos) << c.file << ": " << undo;
        EXPECT_EQ(undo.find("; " + warning) != std::string::npos, c.warned) << undo;
    }
}

}  // namespace
