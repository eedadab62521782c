// The owner map on the smallest fake PCs that show each rule: where the
// memory chain is found, how owners are named, upper memory and damage.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "fake_machine.h"
#include "fake_pc.h"
#include "owners/owner_map.h"

namespace {

using fake::M;

constexpr std::uint16_t LolSegment = 0x0070;
constexpr std::uint16_t LolOffset = 0x0026;
constexpr std::uint16_t First = 0x0100;

// A processor that answers DOS's version call and function 52h.
void GiveDos(std::uint8_t major, std::uint8_t minor)
{
    M.processor = [major, minor](std::uint8_t n, InterruptRegisters& r) {
        if (n != 0x21)
            return false;
        if (r.ax >> 8 == 0x30)
            r.ax = static_cast<std::uint16_t>(minor << 8 | major);
        else if (r.ax >> 8 == 0x52)
            r.es = LolSegment, r.bx = LolOffset;
        return true;
    };
}

OwnerMap& Build()
{
    static OwnerMap map;
    BuildOwnerMap(map, LiveMemorySource());
    return map;
}

std::string NameAt(const OwnerMap& map, std::uint16_t segment, std::uint16_t offset = 0)
{
    return std::string(OwnerOfAddress(map, segment * 16u + offset).name.View());
}

class OwnerMapTest : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
    fake::Pc pc{M.memory};
};

// One program block with a name field and an environment path: which name wins.
struct NamingCase {
    const char* what;
    std::string blockName;
    std::string path;
    int dosMajor;  // 0: an image, no processor to ask
    std::string expected;
};

TEST_F(OwnerMapTest, ProgramNamesFollowTheTrustRules)
{
    const NamingCase cases[] = {
        {"image: block name agrees with the path", "TSRA", "C:\\TSR\\TSRA.COM", 0, "TSRA"},
        {"image: agreement ignores case", "Tsra", "C:\\TSR\\tsra.exe", 0, "Tsra"},
        {"image: disagreeing block name loses to the path", "XQ7!", "C:\\TSR\\REAL.COM", 0, "REAL"},
        {"image: garbage block name (DOS 3)", std::string("\x01\xE8Z\x00\x33", 5), "A:\\KEEP.EXE", 0, "KEEP"},
        {"image: no path, printable name", "MOUSE", "", 0, "MOUSE"},
        {"image: no path, garbage name", std::string("\x90\x90", 2), "", 0, "PSP0103"},
        {"DOS 3.30: block names are never names", "MOUSE", "C:\\M.COM", 3, "M"},
        {"DOS 5: the block name even against the path", "MOUSE", "C:\\OTHER.COM", 5, "MOUSE"},
        {"path with forward slashes and no extension", "", "C:/BIN/TOOL", 0, "TOOL"},
        {"a path longer than 8 name characters is no name", "", "C:\\LONGNAMEPROG.COM", 0, "PSP0114"},
    };
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.what);
        fake::Reset();
        pc.ListOfLists(LolSegment, LolOffset, First);
        fake::Chain chain(pc, First);
        chain.Block(8, 0x01, "SD");
        std::uint16_t psp = chain.Program(c.blockName, c.path);
        chain.Block(0, 0x100);
        chain.End();
        if (c.dosMajor != 0)
            GiveDos(static_cast<std::uint8_t>(c.dosMajor), 0);
        OwnerMap& map = Build();
        EXPECT_EQ(NameAt(map, psp, 0x100), c.expected);
    }
}

// A standard small DOS: the kernel below the first block, its data block, a
// shell, one resident program, the free rest of conventional memory.
struct SmallDos {
    std::uint16_t shell = 0;
    std::uint16_t tsr = 0;
    std::uint16_t freeBlock = 0;
    std::uint16_t last = 0;  // the Z
};

SmallDos BuildSmallDos(fake::Pc& pc, std::uint16_t upperRoot = 0xFFFF, bool linked = false)
{
    SmallDos d;
    pc.ListOfLists(LolSegment, LolOffset, First, upperRoot, linked);
    fake::Chain chain(pc, First);
    chain.Block(8, 0x20, "SD");
    chain.Block(8, 0x10, "SC");  // the kernel's code, as FreeDOS keeps it
    d.shell = chain.Program("COMMAND", "C:\\COMMAND.COM", 0x100);
    d.tsr = chain.Program("TSRA", "C:\\TSR\\TSRA.COM", 0x80);
    d.freeBlock = chain.Next();
    d.last = chain.Block(0, static_cast<std::uint16_t>(0x9FFF - chain.Next() - 1));
    if (!linked)
        chain.End();
    return d;
}

struct PlaceCase {
    const char* what;
    std::uint32_t address;
    std::string owner;
};

TEST_F(OwnerMapTest, EveryPlaceHasItsOwner)
{
    SmallDos d = BuildSmallDos(pc);
    pc.Rom(0xC000, 64);  // 32 KiB video BIOS
    pc.Rom(0xC800, 16);
    OwnerMap& map = Build();
    ASSERT_EQ(map.found, ChainFound::NulDevice);
    const PlaceCase cases[] = {
        {"the vector table itself", 0x0084, "?"},
        {"the BIOS data area", 0x0417, "BIOS"},
        {"the kernel below the first block", 0x0700, "DOS"},
        {"DOS's own data block", (First + 2) * 16u, "DOS"},
        {"DOS's code block", (First + 0x23) * 16u, "DOS"},
        {"the shell", d.shell * 16u + 0x200, "COMMAND"},
        {"the resident program", d.tsr * 16u + 0x10C, "TSRA"},
        {"an MCB header is nobody's", (d.tsr - 1) * 16u, "?"},
        {"a free block", d.freeBlock * 16u + 0x100, "FREE"},
        {"the video BIOS", 0xC0000 + 0x1234, "VIDEO"},
        {"another option ROM", 0xC8000 + 0x10, "ROMC800"},
        {"past that ROM's size", 0xCA000, "?"},
        {"video memory", 0xB8000, "?"},
        {"the system BIOS", 0xFE987, "BIOS"},
        {"the HMA", 0x100100, "DOS"},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(std::string(OwnerOfAddress(map, c.address).name.View()), c.owner);
    }
}

TEST_F(OwnerMapTest, HandlersNameNullAndEmulatorStubs)
{
    SmallDos d = BuildSmallDos(pc);
    pc.Bytes(fake::Pc::At(0xF000, 0x1000), {0xFE, 0x38, 0x12, 0x00, 0xCF});
    pc.Bytes(fake::Pc::At(0xF000, 0x1100), {0xFB, 0xEB, 0x07, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0x38, 0x08, 0x00, 0xCF});
    pc.Bytes(fake::Pc::At(d.tsr, 0x200), {0xB8, 0xFE, 0x38, 0x00, 0xCF});  // a constant in a program, no stub
    pc.Bytes(fake::Pc::At(0xF000, 0x1200), {0xCF, 0xFE, 0x38, 0x00, 0x00});  // an IRET first: no stub
    OwnerMap& map = Build();
    struct {
        VectorEntry handler;
        std::string owner;
        std::uint16_t callback;
    } cases[] = {
        {{0x0000, 0x0000}, "NULL", 0},
        {{0x1000, 0xF000}, "EMULATOR", 0x0012},
        {{0x1100, 0xF000}, "EMULATOR", 0x0008},
        {{0x0200, d.tsr}, "TSRA", 0},
        {{0x1200, 0xF000}, "BIOS", 0},
    };
    for (const auto& c : cases) {
        Owner o = OwnerOfHandler(map, c.handler);
        EXPECT_EQ(std::string(o.name.View()), c.owner);
        EXPECT_EQ(o.callback, c.callback);
    }
}

TEST_F(OwnerMapTest, TheListOfListsIsFoundInEachDosLayout)
{
    // DOS 3.1 and later, 3.0 and 2.x keep the NUL device at different places.
    for (std::uint16_t nulAt : {0x22, 0x28, 0x17}) {
        SCOPED_TRACE(nulAt);
        fake::Reset();
        pc.ListOfLists(LolSegment, LolOffset, First, 0xFFFF, false, nulAt);
        fake::Chain chain(pc, First);
        chain.Block(8, 0x20);
        std::uint16_t psp = chain.Program("", "C:\\KEEP.COM");
        chain.End();
        OwnerMap& map = Build();
        EXPECT_EQ(map.found, ChainFound::NulDevice);
        EXPECT_EQ(Linear(map.listOfLists), fake::Pc::At(LolSegment, LolOffset));
        EXPECT_EQ(map.firstBlock, First);
        EXPECT_EQ(NameAt(map, psp, 0x100), "KEEP");
    }
}

TEST_F(OwnerMapTest, TheDosCallIsAskedWhereThereIsAProcessor)
{
    BuildSmallDos(pc);
    // A NUL device elsewhere that would lead to another chain is not looked for.
    GiveDos(6, 22);
    OwnerMap& map = Build();
    EXPECT_EQ(map.found, ChainFound::DosCall);
    EXPECT_EQ(map.dosMajor, 6);
    EXPECT_EQ(map.dosMinor, 22);
    EXPECT_TRUE(map.namesTrusted);
}

TEST_F(OwnerMapTest, WithoutAListOfListsAScanFindsTheChain)
{
    fake::Chain chain(pc, 0x0253);
    chain.Block(8, 0x20, "SD");
    std::uint16_t psp = chain.Program("TSRA", "C:\\TSRA.COM");
    chain.Block(0, 0x200);
    chain.End();
    // A lone 'M' lower down that leads nowhere is no chain.
    pc.Mcb(0x0180, 'M', 0x1234, 0x7777);
    OwnerMap& map = Build();
    EXPECT_EQ(map.found, ChainFound::Scan);
    EXPECT_EQ(map.firstBlock, 0x0253);
    EXPECT_EQ(NameAt(map, psp, 0x100), "TSRA");
    EXPECT_EQ(NameAt(map, 0x0200), "DOS");
}

// The searches pass over memory that is all zero: a list of lists beyond
// such parts is still found, and a chain is looked for only where the
// kernel's first 64 KiB hold anything at all.
TEST_F(OwnerMapTest, ZeroMemoryIsPassedOverAndHoldsNoKernel)
{
    struct Case {
        const char* what;
        bool listOfLists;     // at 0E00:0026, past parts of zeros; its chain at 1100h, past 64 KiB
        std::uint32_t stray;  // a non-zero byte in the first 64 KiB (0: none)
        ChainFound expected;
    };
    const Case cases[] = {
        {"a list of lists beyond zero parts", true, 0, ChainFound::NulDevice},
        {"a whole chain above zero low memory is no DOS's", false, 0, ChainFound::NotFound},
        {"with something in the kernel's memory, the scan finds it", false, 0x0600, ChainFound::Scan},
        {"a byte at the end of the kernel's memory is enough", false, 0xFFFF, ChainFound::Scan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::Reset();
        if (c.listOfLists)
            pc.ListOfLists(0x0E00, 0x0026, 0x1100);
        if (c.stray != 0)
            pc.Byte(c.stray, 0x90);
        fake::Chain chain(pc, 0x1100);
        chain.Block(8, 0x20, "SD");
        std::uint16_t psp = chain.Program("TSRA", "C:\\TSRA.COM");
        chain.Block(0, 0x200);
        chain.End();
        OwnerMap& map = Build();
        EXPECT_EQ(map.found, c.expected);
        EXPECT_EQ(NameAt(map, psp, 0x100), c.expected == ChainFound::NotFound ? "?" : "TSRA");
    }
}

TEST_F(OwnerMapTest, MemoryWithoutDosNamesOnlyTheBiosAndRoms)
{
    pc.Rom(0xC000, 64);
    pc.Mcb(0x1000, 'M', 0x1001, 0x10);  // a chain that does not end in a Z
    OwnerMap& map = Build();
    EXPECT_EQ(map.found, ChainFound::NotFound);
    EXPECT_EQ(map.blockCount, 0);
    EXPECT_EQ(NameAt(map, 0x0070), "?");
    EXPECT_EQ(NameAt(map, 0x1001), "?");
    EXPECT_EQ(NameAt(map, 0xC000, 0x10), "VIDEO");
    EXPECT_EQ(NameAt(map, 0xF000, 0xE987), "BIOS");
    EXPECT_EQ(OwnerOfAddress(map, 0x100100).name.View(), "?");
}

// Upper memory: DOS's own block over the video and ROM area, then a program
// loaded high, with the link to conventional memory on and off.
TEST_F(OwnerMapTest, UpperMemoryWithTheLinkOnAndOff)
{
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked" : "not linked");
        fake::Reset();
        SmallDos d = BuildSmallDos(pc, 0x9FFF, linked);
        pc.Rom(0xC000, 64);
        fake::Chain upper(pc, 0x9FFF);
        upper.Block(8, static_cast<std::uint16_t>(0xC800 - 0x9FFF - 1), "SC");
        std::uint16_t high = upper.Program("HIGHTSR", "C:\\HIGHTSR.EXE", 0x100);
        upper.Block(0, 0x400);
        upper.End();
        OwnerMap& map = Build();
        EXPECT_EQ(map.upperRoot, 0x9FFF);
        EXPECT_EQ(map.upperLinked, linked);
        EXPECT_EQ(NameAt(map, high, 0x80), "HIGHTSR");
        EXPECT_EQ(NameAt(map, d.tsr, 0x80), "TSRA");
        EXPECT_EQ(NameAt(map, 0xC000, 0x100), "VIDEO");
        EXPECT_EQ(NameAt(map, 0xB800), "?");  // DOS's SC block is not DOS's memory
        EXPECT_EQ(NameAt(map, static_cast<std::uint16_t>(high + 0x110)), "FREE");
    }
}

// Damage: a broken header is recorded, the chain taken up again where a whole
// chain starts, and nothing in between (nor the block whose size led to the
// break) gets a name.
TEST_F(OwnerMapTest, ABrokenChainIsTakenUpAgainAndNeverGivesAWrongName)
{
    pc.ListOfLists(LolSegment, LolOffset, First);
    fake::Chain chain(pc, First);
    chain.Block(8, 0x20, "SD");
    std::uint16_t a = chain.Program("TSRA", "C:\\TSRA.COM", 0x40);
    std::uint16_t b = chain.Program("TSRB", "C:\\TSRB.COM", 0x40);
    std::uint16_t c = chain.Program("TSRC", "C:\\TSRC.COM", 0x40);
    chain.Block(0, 0x100);
    chain.End();
    // TSRB's environment header overwritten: the chain breaks after TSRA.
    std::uint16_t broken = static_cast<std::uint16_t>(a + 0x40);
    pc.Bytes(fake::Pc::At(broken, 0), {0x00, 0x00, 0x00, 0x00});
    OwnerMap& map = Build();
    ASSERT_EQ(map.faultCount, 1);
    EXPECT_EQ(map.faults[0].brokenAt, broken);
    EXPECT_NE(map.faults[0].resumedAt, 0);
    EXPECT_EQ(NameAt(map, a, 0x100), "?");  // its size led to the break
    EXPECT_EQ(NameAt(map, c, 0x100), "TSRC");
    // TSRB's own block starts the chain taken up again; its environment is
    // lost with the broken header, so its own printable name is believed.
    EXPECT_EQ(map.faults[0].resumedAt, b - 1);
    EXPECT_EQ(NameAt(map, b, 0x100), "TSRB");
    EXPECT_EQ(NameAt(map, broken, 0x20), "?");  // the gap
}

TEST_F(OwnerMapTest, ABreakWithNoChainAfterItEndsTheWalk)
{
    pc.ListOfLists(LolSegment, LolOffset, First);
    fake::Chain chain(pc, First);
    chain.Block(8, 0x20, "SD");
    std::uint16_t a = chain.Program("TSRA", "C:\\TSRA.COM", 0x40);
    chain.Block(0, 0x100);
    chain.End();
    pc.Byte(fake::Pc::At(a + 0x40, 0), 'X');  // the free block's header
    OwnerMap& map = Build();
    ASSERT_EQ(map.faultCount, 1);
    EXPECT_EQ(map.faults[0].resumedAt, 0);
    EXPECT_EQ(NameAt(map, a, 0x10), "?");
    EXPECT_EQ(NameAt(map, First + 2), "DOS");
}

TEST_F(OwnerMapTest, DataAndCall5VectorsHaveTheirRoles)
{
    OwnerMap& map = Build();
    for (int n : {0x1D, 0x1E, 0x1F, 0x41, 0x43, 0x46})
        EXPECT_EQ(RoleOf(map, static_cast<std::uint8_t>(n)), VectorRole::Data) << n;
    EXPECT_EQ(RoleOf(map, 0x30), VectorRole::Code);  // no far jump at 0000:00C0
    pc.FarJump(0x0000, 0x00C0, 0x0116, 0x10A0);
    OwnerMap& withJump = Build();
    EXPECT_EQ(RoleOf(withJump, 0x30), VectorRole::Call5Jump);
    EXPECT_EQ(RoleOf(withJump, 0x31), VectorRole::Call5Rest);
    EXPECT_EQ(Linear(Call5Target(withJump)), 0x0116u * 16 + 0x10A0);
    EXPECT_EQ(RoleOf(withJump, 0x21), VectorRole::Code);
}

}  // namespace
