// Handler chains, followed statically through the first bytes of each handler.
// SPDX-License-Identifier: MIT
#include "owners/handler_chain.h"

namespace {

constexpr std::uint16_t IispSignature = 0x424B;  // "KB"

bool IsIispHeader(const std::uint8_t* b) { return b[0] == 0xEB && b[1] == 0x10 && WordAt(b + 6) == IispSignature; }

struct Way {
    PassOn passOn;
    VectorEntry next;
};

// The length of one of the instructions a handler typically starts with
// before it passes on (saving registers, flags, a compare of AH and its
// branch: the branch is not taken, the way on lies after it), or 0 for any
// other, where the look at the handler ends.
std::uint16_t PlainInstructionLength(const std::uint8_t* b, std::uint16_t left, bool& branched)
{
    std::uint8_t op = b[0];
    if ((op >= 0x50 && op <= 0x5F) || op == 0x9C || op == 0x9D || op == 0xFA || op == 0xFB || op == 0xFC ||
        op == 0xFD || op == 0x90 || op == 0x1E || op == 0x1F || op == 0x06 || op == 0x07 || op == 0x0E ||
        op == 0xF8 || op == 0xF9)
        return 1;
    if (left >= 2 && ((op >= 0xB0 && op <= 0xB7) || op == 0x3C))  // MOV r8, imm8; CMP AL, imm8
        return 2;
    if (left >= 2 && op >= 0x70 && op <= 0x7F) {  // a conditional branch
        branched = true;
        return 2;
    }
    if (left >= 3 && ((op >= 0xB8 && op <= 0xBF) || op == 0x3D))  // MOV r16, imm16; CMP AX, imm16
        return 3;
    if (left >= 3 && op == 0x80 && (b[1] == 0xFC || b[1] == 0xF8))  // CMP AH, imm8; CMP AL, imm8
        return 3;
    return 0;
}

// The way on from a handler's first bytes b (n of them), before any IRET or RETF.
Way FindWayOn(const std::uint8_t* b, std::uint16_t n)
{
    if (IsIispHeader(b))
        return {PassOn::Iisp, FarPointerAt(b + 2)};
    bool branched = false;
    std::uint16_t jumps = 0;
    for (std::uint16_t i = 0; i < n;) {
        std::uint16_t left = static_cast<std::uint16_t>(n - i);
        const std::uint8_t* p = b + i;
        if (p[0] == 0xCF || p[0] == 0xCB || p[0] == 0xCA)
            return {branched ? PassOn::Unknown : PassOn::Returns, {}};
        if (p[0] == 0xEA && left >= 5)
            return {PassOn::FarJump, FarPointerAt(p + 1)};
        if (left >= 5 && p[0] == 0x2E && p[1] == 0xFF && p[2] == 0x2E)
            return {PassOn::JumpFarIndirect, {}};
        if (left >= 6 && p[0] == 0x9C && p[1] == 0x2E && p[2] == 0xFF && p[3] == 0x1E)
            return {PassOn::CallFarIndirect, {}};
        if (p[0] == 0xEB && left >= 2 && jumps < 4) {  // a short jump forward, within the bytes looked at
            std::uint16_t to = static_cast<std::uint16_t>(i + 2 + static_cast<std::int8_t>(p[1]));
            if (static_cast<std::int8_t>(p[1]) < 0 || to >= n)
                break;
            ++jumps;
            i = to;
            continue;
        }
        std::uint16_t length = PlainInstructionLength(p, left, branched);
        if (length == 0)
            break;
        i = static_cast<std::uint16_t>(i + length);
    }
    return {PassOn::Unknown, {}};
}

// The old vector that a JMP FAR or CALL FAR CS:[m] goes through.
VectorEntry IndirectTarget(const OwnerMap& map, VectorEntry at, const std::uint8_t* b, std::uint16_t n, PassOn how)
{
    std::uint16_t skip = how == PassOn::JumpFarIndirect ? 3 : 4;
    for (std::uint16_t i = 0; i + skip + 2 <= n; ++i) {
        bool match = how == PassOn::JumpFarIndirect
                         ? b[i] == 0x2E && b[i + 1] == 0xFF && b[i + 2] == 0x2E
                         : b[i] == 0x9C && b[i + 1] == 0x2E && b[i + 2] == 0xFF && b[i + 3] == 0x1E;
        if (match) {
            std::uint8_t old[4];
            ReadMemory(map.memory, at.segment * 16u + WordAt(b + i + skip), old, 4);
            return FarPointerAt(old);
        }
    }
    return {};
}

// What the look at one handler found: its owner and its way on (before any
// multiplex program's declared hooks, which depend on the vector). Kept for
// the handlers that many vectors share (a BIOS's default IRET), by the
// handler's address, so that the second look reads no memory.
struct Look {
    VectorEntry handler{};
    Owner owner;
    Way way{};
};
constexpr int LookSlots = 16;
struct Looks {
    std::uint32_t build = 0;  // of the map they were found in (OwnerMap::build)
    bool used[LookSlots] = {};
    Look slot[LookSlots];
};
constinit Looks Kept;  // all zero: no static constructor (the DOS program runs none), no bytes in the file

Look& LookAt(const OwnerMap& map, VectorEntry at)
{
    if (Kept.build != map.build) {
        __builtin_memset(Kept.used, 0, sizeof Kept.used);
        Kept.build = map.build;
    }
    Look& look = Kept.slot[(at.segment ^ at.offset ^ at.offset >> 4) % LookSlots];
    bool& used = Kept.used[&look - Kept.slot];
    if (used && look.handler.segment == at.segment && look.handler.offset == at.offset)
        return look;
    used = true;
    look.handler = at;
    look.owner = OwnerOfHandler(map, at);
    look.way = {look.owner.kind == OwnerKind::Null ? PassOn::Null : PassOn::Callback, {}};
    if (look.owner.kind == OwnerKind::Null || look.owner.kind == OwnerKind::Emulator)
        return look;
    std::uint8_t b[HandlerWindow];
    ReadMemory(map.memory, Linear(at), b, HandlerWindow);
    look.way = FindWayOn(b, HandlerWindow);
    if (look.way.passOn == PassOn::JumpFarIndirect || look.way.passOn == PassOn::CallFarIndirect)
        look.way.next = IndirectTarget(map, at, b, HandlerWindow, look.way.passOn);
    return look;
}

}  // namespace

void FollowChain(const OwnerMap& map, std::uint8_t vector, VectorEntry handler, HandlerChain& chain)
{
    chain = HandlerChain{};
    VectorEntry at = handler;
    for (;;) {
        ChainHop& hop = chain.hops[chain.count++];
        hop.handler = at;
        const Look& look = LookAt(map, at);
        hop.owner = look.owner;
        Way way = look.way;
        if (way.passOn == PassOn::Unknown) {
            // A multiplex program names the sharing header of each vector it hooks.
            if (const AmisProgram* p = AmisProgramAt(map, Linear(at))) {
                for (int i = 0; i < p->hookCount; ++i) {
                    if (p->hooks[i].vector != vector || p->hooks[i].offset == at.offset)
                        continue;
                    std::uint8_t h[8];
                    ReadMemory(map.memory, p->segment * 16u + p->hooks[i].offset, h, sizeof h);
                    if (IsIispHeader(h))
                        way = {PassOn::AmisHook, FarPointerAt(h + 2)};
                    break;
                }
            }
        }
        hop.passOn = way.passOn;
        if (!PassesOn(way.passOn))
            return;
        // A loop is a return to the same code, however its address is spelled.
        for (std::uint8_t k = 0; k < chain.count; ++k) {
            if (Linear(chain.hops[k].handler) == Linear(way.next)) {
                chain.end = ChainEnd::Loop;
                chain.loopsTo = k;
                return;
            }
        }
        if (chain.count == MaxHops + 1) {
            chain.end = ChainEnd::TooLong;
            return;
        }
        at = way.next;
    }
}

bool ChainReaches(const HandlerChain& chain, VectorEntry handler)
{
    for (std::uint8_t k = 1; k < chain.count; ++k)
        if (chain.hops[k].handler.segment == handler.segment && chain.hops[k].handler.offset == handler.offset)
            return true;
    return false;
}
