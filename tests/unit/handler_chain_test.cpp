// Handler chains on small fake PCs: each way on, the ends, loops, the hop
// limit, and the hooks a multiplex program declares.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_machine.h"
#include "fake_pc.h"
#include "owners/handler_chain.h"

namespace {

using fake::M;
using fake::Pc;

constexpr std::uint16_t Tsr = 0x2000;  // one program's block, named by its MCB
constexpr std::uint16_t Dos = 0x0116;  // the kernel, below the first block

class HandlerChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::Reset();
        pc.ListOfLists(0x0070, 0x0026, 0x1000);
        fake::Chain chain(pc, 0x1000);
        chain.Block(8, 0x0FFF, "SD");
        chain.Block(Tsr + 1, 0x1000, "TSRA");
        pc.Psp(Tsr + 1, 0);
        chain.Block(0, 0x100);
        chain.End();
        pc.Byte(Pc::At(Dos, 0x109E), 0xCF);  // DOS's handler: an IRET
    }

    const HandlerChain& Follow(std::uint8_t vector, std::uint16_t segment, std::uint16_t offset)
    {
        BuildOwnerMap(map, LiveMemorySource());
        FollowChain(map, vector, VectorEntry{offset, segment}, chain);
        return chain;
    }

    // The chain as "owner:way" per hop.
    std::vector<std::string> Hops() const
    {
        std::vector<std::string> hops;
        for (int k = 0; k < chain.count; ++k)
            hops.push_back(std::string(chain.hops[k].owner.name.View()) + ":" +
                           std::to_string(static_cast<int>(chain.hops[k].passOn)));
        return hops;
    }

    Pc pc{M.memory};
    OwnerMap map;
    HandlerChain chain;
};

std::string Hop(const char* owner, PassOn p) { return std::string(owner) + ":" + std::to_string(static_cast<int>(p)); }

TEST_F(HandlerChainTest, EachWayOnLeadsToTheOldHandler)
{
    std::uint32_t entry = Pc::At(Tsr + 1, 0x0100);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> code;
        PassOn way;
    } cases[] = {
        {"interrupt-sharing header", {0xEB, 0x10, 0x9E, 0x10, 0x16, 0x01, 0x4B, 0x42, 0x00, 0xEB, 0x01, 0xCB}, PassOn::Iisp},
        {"far jump at the entry", {0xEA, 0x9E, 0x10, 0x16, 0x01}, PassOn::FarJump},
        {"far jump after a compare of AH", {0x80, 0xFC, 0x4B, 0x74, 0x10, 0xEA, 0x9E, 0x10, 0x16, 0x01}, PassOn::FarJump},
        {"JMP FAR CS:[m]", {0xFB, 0x2E, 0xFF, 0x2E, 0x00, 0x02}, PassOn::JumpFarIndirect},
        {"PUSHF; CALL FAR CS:[m]", {0x50, 0x9C, 0x2E, 0xFF, 0x1E, 0x00, 0x02, 0x58, 0xCF}, PassOn::CallFarIndirect},
        {"a short jump first", {0xEB, 0x03, 0x90, 0x90, 0x90, 0xEA, 0x9E, 0x10, 0x16, 0x01}, PassOn::FarJump},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t i = 0; i < 40; ++i)
            M.memory[entry + i] = i < c.code.size() ? c.code[i] : 0x00;
        pc.Word(Pc::At(Tsr + 1, 0x0200), 0x109E);  // the old vector kept at CS:0200
        pc.Word(Pc::At(Tsr + 1, 0x0202), Dos);
        Follow(0x21, Tsr + 1, 0x0100);
        EXPECT_EQ(Hops(), (std::vector<std::string>{Hop("TSRA", c.way), Hop("DOS", PassOn::Returns)}));
        EXPECT_EQ(chain.end, ChainEnd::Ends);
        EXPECT_TRUE(ChainReaches(chain, VectorEntry{0x109E, Dos}));
    }
}

TEST_F(HandlerChainTest, ChainsEndWhereNoWayOnIsFound)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> code;
        PassOn end;
    } cases[] = {
        {"an IRET at the entry", {0xCF}, PassOn::Returns},
        {"a RETF 2 after pushes", {0x50, 0x58, 0xCA, 0x02, 0x00}, PassOn::Returns},
        {"an IRET after a branch may be one way only", {0x3C, 0x01, 0x75, 0x02, 0xCF}, PassOn::Unknown},
        {"an instruction not looked into", {0xE8, 0x00, 0x10, 0xEA, 0x9E, 0x10, 0x16, 0x01}, PassOn::Unknown},
        {"a far jump past an IRET is not the way on", {0xCF, 0xEA, 0x9E, 0x10, 0x16, 0x01}, PassOn::Returns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t i = 0; i < 40; ++i)
            M.memory[Pc::At(Tsr + 1, 0x0100) + i] = i < c.code.size() ? c.code[i] : 0x00;
        Follow(0x21, Tsr + 1, 0x0100);
        EXPECT_EQ(Hops(), (std::vector<std::string>{Hop("TSRA", c.end)}));
    }
}

TEST_F(HandlerChainTest, EmulatorStubsAndNullEndTheChain)
{
    pc.FarJump(Tsr + 1, 0x0100, 0xF000, 0x1000);
    pc.Bytes(Pc::At(0xF000, 0x1000), {0xFE, 0x38, 0x21, 0x00, 0xCF});
    Follow(0x21, Tsr + 1, 0x0100);
    EXPECT_EQ(Hops(), (std::vector<std::string>{Hop("TSRA", PassOn::FarJump), Hop("EMULATOR", PassOn::Callback)}));
    EXPECT_EQ(chain.hops[1].owner.callback, 0x21);

    pc.FarJump(Tsr + 1, 0x0100, 0x0000, 0x0000);
    Follow(0x21, Tsr + 1, 0x0100);
    EXPECT_EQ(Hops(), (std::vector<std::string>{Hop("TSRA", PassOn::FarJump), Hop("NULL", PassOn::Null)}));
}

TEST_F(HandlerChainTest, LoopsAreFoundAndLongChainsCut)
{
    // Three sharing headers in a ring.
    pc.Iisp(Tsr + 1, 0x0100, Tsr + 1, 0x0200);
    pc.Iisp(Tsr + 1, 0x0200, Tsr + 1, 0x0300);
    pc.Iisp(Tsr + 1, 0x0300, Tsr + 1, 0x0100);
    Follow(0x08, Tsr + 1, 0x0100);
    EXPECT_EQ(chain.count, 3);
    EXPECT_EQ(chain.end, ChainEnd::Loop);
    EXPECT_EQ(chain.loopsTo, 0);

    // A handler that jumps to itself, spelled the same way or another way.
    for (std::uint16_t segment : {static_cast<std::uint16_t>(Tsr + 1), static_cast<std::uint16_t>(Tsr + 0x41)}) {
        pc.FarJump(Tsr + 1, 0x0400, segment, static_cast<std::uint16_t>(0x0400 - (segment - Tsr - 1) * 16));
        Follow(0x08, Tsr + 1, 0x0400);
        EXPECT_EQ(chain.count, 1) << std::hex << segment;
        EXPECT_EQ(chain.end, ChainEnd::Loop) << std::hex << segment;
    }

    // Twenty far jumps in a row: 16 hops after the vector's own handler.
    for (std::uint16_t i = 0; i < 20; ++i)
        pc.FarJump(Tsr + 1, static_cast<std::uint16_t>(0x1000 + i * 8), Tsr + 1, static_cast<std::uint16_t>(0x1000 + (i + 1) * 8));
    Follow(0x08, Tsr + 1, 0x1000);
    EXPECT_EQ(chain.count, MaxHops + 1);
    EXPECT_EQ(chain.end, ChainEnd::TooLong);
}

// A multiplex program's answers: its names, and the sharing header of each
// vector it hooks, which leads on from an entry that hides its way on.
// What is kept of a look at a handler belongs to its map: handlers that share
// a place in what is kept, and a map built again over changed memory.
TEST_F(HandlerChainTest, EachMapLooksAtItsOwnMemory)
{
    // 0100h and 0111h fall together in what is kept (by segment and offset).
    const std::uint16_t a = 0x0100, b = 0x0111;
    pc.Byte(Pc::At(Tsr + 1, a), 0xCF);
    pc.FarJump(Tsr + 1, b, Dos, 0x109E);
    Follow(0x60, Tsr + 1, a);
    EXPECT_EQ(Hops(), (std::vector<std::string>{Hop("TSRA", PassOn::Returns)}));
    FollowChain(map, 0x61, VectorEntry{b, Tsr + 1}, chain);
    EXPECT_EQ(Hops(), (std::vector<std::string>{Hop("TSRA", PassOn::FarJump), Hop("DOS", PassOn::Returns)}));
    FollowChain(map, 0x62, VectorEntry{a, Tsr + 1}, chain);
    EXPECT_EQ(Hops(), (std::vector<std::string>{Hop("TSRA", PassOn::Returns)}));
    // The same map object, built again after the handler changed.
    pc.FarJump(Tsr + 1, a, Dos, 0x109E);
    Follow(0x60, Tsr + 1, a);
    EXPECT_EQ(Hops(), (std::vector<std::string>{Hop("TSRA", PassOn::FarJump), Hop("DOS", PassOn::Returns)}));
}

TEST_F(HandlerChainTest, AMultiplexProgramsDeclaredHooksAreFollowed)
{
    M.processor = [](std::uint8_t n, InterruptRegisters& r) {
        if (n == 0x21) {
            if (r.ax >> 8 == 0x30)
                r.ax = 0x0005;
            else
                r.es = 0x0070, r.bx = 0x0026;
            return true;
        }
        if (n == 0x2D && r.ax == 0x4200) {
            r.ax = 0x42FF;
            r.dx = Tsr + 1;
            r.di = 0x0010;
            return true;
        }
        if (n == 0x2D && r.ax == 0x4204) {
            r.ax = 0x4204;
            r.dx = Tsr + 1;
            r.bx = 0x0040;
            return true;
        }
        return true;  // every other multiplex number: AL stays 0, not in use
    };
    pc.Vector(0x2D, Tsr + 1, 0x0600);
    pc.Chars(Pc::At(Tsr + 1, 0x0010), "VEXTEST TESTTSR Test program");
    pc.Bytes(Pc::At(Tsr + 1, 0x0040), {0x21, 0x00, 0x05, 0x2D, 0x00, 0x06});
    pc.Iisp(Tsr + 1, 0x0500, Dos, 0x109E);
    pc.Bytes(Pc::At(Tsr + 1, 0x0100), {0xE8, 0x00, 0x04});  // a CALL first: no way on seen
    Follow(0x21, Tsr + 1, 0x0100);
    ASSERT_EQ(map.amisCount, 1);
    EXPECT_EQ(std::string(map.amis[0].manufacturer, 8), "VEXTEST ");
    EXPECT_EQ(std::string(map.amis[0].product, 8), "TESTTSR ");
    EXPECT_EQ(map.amis[0].hookCount, 2);
    EXPECT_EQ(Hops(), (std::vector<std::string>{Hop("TSRA", PassOn::AmisHook), Hop("DOS", PassOn::Returns)}));
    // Another vector of the same program is not led on by the hook of 21h.
    Follow(0x16, Tsr + 1, 0x0100);
    EXPECT_EQ(Hops(), (std::vector<std::string>{Hop("TSRA", PassOn::Unknown)}));
}

}  // namespace
