// VEXMAP OLD NEW [UNDO.IVT] on small fake PCs: each relation of a changed
// vector, a chain that loops, where the old owners come from (an image's own
// memory, else the live one), identical tables, and an undo file that
// VEXTOOL's reader takes line by line as meant and that sets back exactly
// what it says it does.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fake_machine.h"
#include "fake_pc.h"

namespace {

using fake::M;
using fake::Pc;

constexpr std::uint16_t Tsr = 0x2001;  // the PSP of TSRA
constexpr std::uint16_t Dos = 0x0116;  // the kernel, below the first block

// A DOS with TSRA resident, or with TSRA's block given back (free).
std::vector<std::uint8_t> Memory(bool tsrResident)
{
    std::vector<std::uint8_t> memory(0x110000, 0);
    Pc pc(memory);
    pc.ListOfLists(0x0070, 0x0026, 0x1000);
    fake::Chain chain(pc, 0x1000);
    chain.Block(8, 0x0FFF, "SD");
    chain.Block(tsrResident ? Tsr : 0, 0x1000, "TSRA");
    pc.Psp(Tsr, 0);
    chain.Block(0, 0x100);
    chain.End();
    pc.Byte(Pc::At(Dos, 0x109E), 0xCF);
    pc.Byte(0xFFEA5, 0xCF);
    pc.Byte(0xFFF53, 0xCF);
    return memory;
}

// The table before TSRA: BIOS and DOS handlers, 60h null.
void OldVectors(Pc& pc)
{
    pc.Vector(0x08, 0xF000, 0xFEA5);
    pc.Vector(0x09, 0xF000, 0xFF53);
    pc.Vector(0x1C, 0xF000, 0xFF53);
    pc.Vector(0x21, Dos, 0x109E);
    pc.Vector(0x22, Dos, 0x109E);
    pc.Vector(0x2F, Dos, 0x109E);
    pc.Vector(0x1E, 0x0000, 0x0522);
}

// TSRA's changes: every relation, a loop, a load-time vector and INT 22h.
void NewVectors(Pc& pc)
{
    OldVectors(pc);
    pc.Iisp(Tsr, 0x0100, 0xF000, 0xFEA5);  // hooks: passes on to the old 08h
    pc.Vector(0x08, Tsr, 0x0100);
    pc.Iisp(Tsr, 0x0200, Tsr, 0x0210);      // a ring of two headers: never reaches the old 09h
    pc.Iisp(Tsr, 0x0210, Tsr, 0x0200);
    pc.Vector(0x09, Tsr, 0x0200);
    pc.Vector(0x1C, 0, 0);                  // now null
    pc.FarJump(Tsr, 0x0300, Dos, 0x109E);   // hooks, but 21h is a load-time vector
    pc.Vector(0x21, Tsr, 0x0300);
    pc.Byte(Pc::At(Tsr, 0x0400), 0xCF);     // replaces: an IRET of its own
    pc.Vector(0x22, Tsr, 0x0400);
    pc.Vector(0x2F, Tsr, 0x0400);
    pc.Vector(0x60, Tsr, 0x0400);           // was null
    pc.Vector(0x1E, 0x2000, 0x0522);        // a data vector moved
}

std::string TableOf(const std::vector<std::uint8_t>& memory) { return std::string(memory.begin(), memory.begin() + 1024); }

// The lines of a text with CR LF line ends; an empty list when a line lacks its CR.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos || text.find('\n', at) != end + 1)
            return {};
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The vector lines of a comparison (between the column rule and the empty line).
std::vector<std::string> VectorLines(const std::string& out)
{
    std::vector<std::string> all = Lines(out), lines;
    bool in = false;
    for (const std::string& l : all) {
        if (in && l.empty())
            break;
        if (in)
            lines.push_back(l);
        if (l.starts_with("---  "))
            in = true;
    }
    return lines;
}

class TableDiffTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::Reset();
        std::vector<std::uint8_t> before = Memory(true);
        Pc old(before);
        OldVectors(old);
        M.files["OLD.DAT"].bytes = TableOf(before);
        M.memory = Memory(true);
        Pc now(M.memory);
        NewVectors(now);
    }
};

TEST_F(TableDiffTest, EachRelationItsOwnersAndTheNewChain)
{
    fake::Outcome o = fake::RunVexmap({"OLD.DAT", "mem"});
    EXPECT_EQ(o.code, 1) << o.console;
    std::vector<std::string> lines = Lines(o.console);
    ASSERT_GE(lines.size(), 6u) << o.console;
    EXPECT_EQ(lines[0], "VEXMAP v1.01 - owners of the interrupt vectors and their handler chains");
    EXPECT_EQ(lines[1], "Machine: memory image fake.img");
    EXPECT_EQ(lines[2], "Old:     file OLD.DAT, owners from the machine's memory now");
    EXPECT_EQ(lines[3], "New:     the live table, owners from the machine's memory now");
    EXPECT_EQ(lines[5], "INT  OLD VALUE  OWNER     NEW VALUE  OWNER     RELATION  NEW HANDLER AND ITS CHAIN");
    EXPECT_EQ(VectorLines(o.console), (std::vector<std::string>{
        "$08  F000:FEA5  BIOS      2001:0100  TSRA      hooks     IISP > F000:FEA5 BIOS IRET",
        "$09  F000:FF53  BIOS      2001:0200  TSRA      replaces  IISP > 2001:0210 TSRA IISP > 2001:0200 (loop)",
        "$1C  F000:FF53  BIOS      0000:0000  NULL      now null",
        "$1E  0000:0522  DOS       2000:0522  TSRA      replaces  data",
        "$21  0116:109E  DOS       2001:0300  TSRA      hooks     JMP FAR > 0116:109E DOS IRET",
        "$22  0116:109E  DOS       2001:0400  TSRA      replaces  IRET",
        "$2F  0116:109E  DOS       2001:0400  TSRA      replaces  IRET",
        "$60  0000:0000  NULL      2001:0400  TSRA      was null  IRET",
    }));
    EXPECT_EQ(lines.back(), "8 of 256 vectors differ");
}

TEST_F(TableDiffTest, OldOwnersComeFromTheOldImageElseFromTheLiveMemory)
{
    // The live memory has given TSRA's block back: a DAT's old owners are
    // named there (FREE), an image's in its own memory (TSRA).
    std::vector<std::uint8_t> resident = Memory(true);
    Pc pc(resident);
    NewVectors(pc);
    M.images["with.img"] = resident;
    M.files["WITH.DAT"].bytes = TableOf(resident);
    std::vector<std::uint8_t> gone = Memory(false);
    Pc g(gone);
    OldVectors(g);
    M.images["gone.img"] = gone;
    M.memory = gone;
    struct Case {
        std::vector<std::string> args;
        std::string oldSide, newSide, line08;
    } cases[] = {
        {{"with.img", "gone.img"}, "Old:     memory image with.img, its table and owners from its memory",
         "New:     memory image gone.img, its table and owners from its memory",
         "$08  2001:0100  TSRA      F000:FEA5  BIOS      replaces  IRET"},
        {{"WITH.DAT", "gone.img"}, "Old:     file WITH.DAT, owners from the machine's memory now",
         "New:     memory image gone.img, its table and owners from its memory",
         "$08  2001:0100  FREE      F000:FEA5  BIOS      replaces  IRET"},
        {{"gone.img", "with.img"}, "Old:     memory image gone.img, its table and owners from its memory",
         "New:     memory image with.img, its table and owners from its memory",
         "$08  F000:FEA5  BIOS      2001:0100  TSRA      hooks     IISP > F000:FEA5 BIOS IRET"},
        {{"mem", "WITH.DAT"}, "Old:     the live table, owners from the machine's memory now",
         "New:     file WITH.DAT, owners from the machine's memory now",
         // The new handler's code is not in the live memory either: no chain to follow.
         "$08  F000:FEA5  BIOS      2001:0100  FREE      replaces  code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        M.openedImages.clear();
        M.console.clear();
        fake::Outcome o = fake::RunVexmap(c.args);
        EXPECT_EQ(o.code, 1) << o.console;
        std::string out = o.console;
        EXPECT_NE(out.find("\r\n" + c.oldSide + "\r\n" + c.newSide + "\r\n"), std::string::npos) << out;
        // The machine is named only where a side is read in it.
        EXPECT_EQ(out.find("\r\nMachine: ") != std::string::npos, c.args[0].ends_with("DAT") || c.args[1].ends_with("DAT") || c.args[0] == "mem");
        std::vector<std::string> lines = VectorLines(out);
        ASSERT_FALSE(lines.empty()) << out;
        EXPECT_EQ(lines[0], c.line08);
    }
}

TEST_F(TableDiffTest, IdenticalTablesDifferInNothing)
{
    M.files["NEW.DAT"].bytes = TableOf(M.memory);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"mem", "NEW.DAT"}, {"NEW.DAT", "mem", "UNDO.IVT"}}) {
        M.console.clear();
        fake::Outcome o = fake::RunVexmap(args);
        EXPECT_EQ(o.code, 0) << o.console;
        EXPECT_TRUE(VectorLines(o.console).empty()) << o.console;
        EXPECT_TRUE(o.console.ends_with("\r\n\r\n0 of 256 vectors differ\r\n")) << o.console;
    }
    EXPECT_TRUE(M.files.at("UNDO.IVT").bytes.ends_with("[Patches2VectorTable]\r\n; 0 set back, 0 not\r\n"));
}

// Every line of the undo file as VEXTOOL's reader takes it by its first
// character, and the table after VEXTOOL has read it into the live table.
TEST_F(TableDiffTest, TheUndoFileSetsBackExactlyWhatItSays)
{
    std::vector<std::uint8_t> now = M.memory;
    fake::Outcome o = fake::RunVexmap({"OLD.DAT", "mem", "UNDO.IVT"});
    ASSERT_EQ(o.code, 1) << o.console;
    EXPECT_NE(o.console.find("\r\nUndo:    UNDO.IVT, apply it with VEXTOOL UNDO.IVT mem (vextool on the host)\r\n"),
              std::string::npos) << o.console;
    EXPECT_EQ(o.console.find("WARNING"), std::string::npos);
    std::vector<std::string> lines = Lines(M.files.at("UNDO.IVT").bytes);
    EXPECT_EQ(lines, (std::vector<std::string>{
        "; VEXMAP undo file: sets the vectors that differ back to their old values",
        "; apply it with: VEXTOOL UNDO.IVT mem (vextool on the host)",
        "[Patches2VectorTable]",
        "; $08 holds 2001:0100 (owner TSRA), was F000:FEA5: set back",
        "Int08=F000:FEA5",
        "; $09 holds 2001:0200 (owner TSRA), was F000:FF53: set back",
        "Int09=F000:FF53",
        "; $1C holds 0000:0000 (owner NULL), was F000:FF53: set back",
        "Int1C=F000:FF53",
        "; $1E holds 2000:0522 (owner TSRA), was 0000:0522: set back",
        "Int1E=0000:0522",
        "; $21 holds 2001:0300 (owner TSRA), was 0116:109E: not set back: VEXTOOL restores this load-time vector when it ends",
        "; $22 holds 2001:0400 (owner TSRA), was 0116:109E: not set back: DOS resets INT 22h from VEXTOOL's PSP when it ends",
        "; $2F holds 2001:0400 (owner TSRA), was 0116:109E: set back",
        "Int2F=0116:109E",
        "; $60 holds 2001:0400 (owner TSRA), was 0000:0000: not set back: VEXTOOL skips a null value",
        "; 5 set back, 3 not",
    }));
    // Only comments, the one section and interrupt lines in the writer's form.
    for (const std::string& l : lines)
        EXPECT_TRUE(l[0] == ';' || l == "[Patches2VectorTable]" || (l.starts_with("Int") && l.size() == 15)) << l;

    // VEXTOOL reads it into the live table: one section echo, a patch line
    // for each vector set back, nothing else.
    M.console.clear();
    o = fake::RunProgram({"UNDO.IVT", "mem"});
    EXPECT_EQ(o.code, 0) << o.console;
    EXPECT_NE(o.console.find("INI SECTION: [PATCHES2VECTORTABLE]\r\nPATCHing current Interrupt $08 from 2001:0100 to F000:FEA5\r\n"),
              std::string::npos) << o.console;
    EXPECT_EQ(o.console.find("ERROR"), std::string::npos) << o.console;
    EXPECT_EQ(o.console.find(":COMMENT"), std::string::npos) << o.console;

    // What still differs is what the file says it could not set back.
    M.console.clear();
    o = fake::RunVexmap({"OLD.DAT", "mem"});
    std::vector<std::string> left = VectorLines(o.console);
    ASSERT_EQ(left.size(), 3u) << o.console;
    EXPECT_TRUE(left[0].starts_with("$21") && left[1].starts_with("$22") && left[2].starts_with("$60")) << o.console;
}

TEST_F(TableDiffTest, UndoNamesVextoolCannotOpenAndSourcesAsTargets)
{
    struct Case {
        std::string name;
        bool warned;
    } cases[] = {
        {"UNDO.IVT", false}, {"undo.ivt", false}, {"ABCDEFGH.IVT", false}, {"ABCDEFGHI.IVT", true},
        {"C:\\TMP\\UNDO.IVT", true}, {"AB.C.IVT", true}, {"sub/undo.ivt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        M.console.clear();
        fake::Outcome o = fake::RunVexmap({"OLD.DAT", "mem", c.name});
        EXPECT_EQ(o.code, 1);
        const std::string warning =
            "WARNING: VEXTOOL opens only NAME.IVT (8.3, no spaces) in its current directory: copy it there";
        EXPECT_EQ(o.console.find("\r\n" + warning + "\r\n") != std::string::npos, c.warned) << o.console;
        // In upper case; a path with a directory as given.
        std::string upper = c.name;
        if (upper.find_first_of("\\/:") == std::string::npos)
            for (char& ch : upper)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(M.files.at(upper).bytes.find("\r\n; " + warning + "\r\n") != std::string::npos, c.warned);
    }
    // Only an IVT file is an undo file: VEXTOOL applies no other, and any
    // other name may be a file of another kind (a third table, a program).
    M.files["LATER.DAT"].bytes = "keep";
    for (std::string name : {"UNDO.TXT", "UNDO.IVTX", "UNDO", "LATER.DAT", ".IVT"}) {
        M.console.clear();
        fake::Outcome o = fake::RunVexmap({"OLD.DAT", "mem", name});
        EXPECT_EQ(o.code, 255) << name;
        EXPECT_EQ(o.console, "\r\nFATAL ERROR: the undo file must be an IVT file, which VEXTOOL applies: " + name);
    }
    EXPECT_EQ(M.files.at("LATER.DAT").bytes, "keep");
    EXPECT_EQ(M.files.count("UNDO.TXT") + M.files.count("UNDO"), 0u);

    // An undo file cut short by a full disk is removed: its last line, cut
    // off, would set a vector to a wrong value.
    for (long limit : {0L, 10L, 200L}) {
        M.console.clear();
        M.fileLimit = limit;
        fake::Outcome o = fake::RunVexmap({"OLD.DAT", "mem", "CUT.IVT"});
        M.fileLimit = -1;
        EXPECT_EQ(o.code, 255) << limit;
        EXPECT_TRUE(o.console.ends_with("\r\nFATAL ERROR: Error closing file CUT.IVT")) << o.console;
        EXPECT_EQ(M.files.count("CUT.IVT"), 0u) << limit;
    }

    // A source is never the undo file, nor does a failed create leave half a run.
    std::string before = M.files.at("OLD.DAT").bytes;
    M.console.clear();
    fake::Outcome o = fake::RunVexmap({"OLD.DAT", "mem", "old.dat"});
    EXPECT_EQ(o.code, 255);
    EXPECT_EQ(o.console, "\r\nFATAL ERROR: the undo file would replace a source: OLD.DAT");
    EXPECT_EQ(M.files.at("OLD.DAT").bytes, before);
    // Nor under another spelling of it (a path, a link), as either source.
    M.spellings["./OLD.DAT"] = "OLD.DAT";
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"OLD.DAT", "mem", "./old.dat"}, {"mem", "OLD.DAT", "./old.dat"}}) {
        M.console.clear();
        o = fake::RunVexmap(words);
        EXPECT_EQ(o.code, 255);
        EXPECT_EQ(o.console, "\r\nFATAL ERROR: the undo file would replace a source: ./old.dat");
        EXPECT_EQ(M.files.at("OLD.DAT").bytes, before);
        EXPECT_EQ(M.files.count("./OLD.DAT"), 0u);
    }
    M.console.clear();
    M.failCreate = true;
    o = fake::RunVexmap({"OLD.DAT", "mem", "U.IVT"});
    EXPECT_EQ(o.code, 255);
    EXPECT_TRUE(o.console.ends_with("\r\nFATAL ERROR: Unable to create file U.IVT")) << o.console;
}

}  // namespace
