// The few C library functions the compiler and the core call, for the DOS
// program, which has no C library. Standard argument order and results.
//
// Built with -fno-tree-loop-distribute-patterns, so these loops are not turned
// back into calls of themselves. The block moves and fills are string
// instructions: a 386 moves a byte in 4 clocks that way, against some 20
// for a loop. ES = DS in a .COM (one segment for everything), and the
// direction flag is clear (start.S).
// SPDX-License-Identifier: MIT
#include <cstddef>

namespace {

// Copies n bytes upwards from s to d: by double words, then the last 0 to 3
// bytes. A 386 moves a double word in the same 4 clocks as a byte.
inline void MoveUp(void* d, const void* s, std::size_t n)
{
    std::size_t words = n >> 2;
    std::size_t rest = n & 3;
    asm volatile("rep movsl\n\tmovl %3, %%ecx\n\trep movsb" : "+D"(d), "+S"(s), "+c"(words) : "r"(rest) : "memory");
}

}  // namespace

extern "C" {

void* memcpy(void* to, const void* from, std::size_t n)
{
    MoveUp(to, from, n);
    return to;
}

void* memmove(void* to, const void* from, std::size_t n)
{
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    if (d <= s || d >= s + n) {
        MoveUp(d, s, n);
    } else {
        // Overlapping with the source below: copy from the top down (rare:
        // a text appended to itself).
        while (n-- > 0)
            d[n] = s[n];
    }
    return to;
}

void* memset(void* to, int c, std::size_t n)
{
    void* d = to;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return to;
}

int memcmp(const void* a, const void* b, std::size_t n)
{
    const auto* p = static_cast<const unsigned char*>(a);
    const auto* q = static_cast<const unsigned char*>(b);
    for (; n > 0; --n, ++p, ++q)
        if (*p != *q)
            return *p < *q ? -1 : 1;
    return 0;
}

void* memchr(const void* s, int c, std::size_t n)
{
    if (n == 0)
        return nullptr;
    // REPNE SCASB stops after the byte found (zero flag set) or at the end.
    const char* p = static_cast<const char*>(s);
    bool found;
    asm volatile("repne scasb" : "+D"(p), "+c"(n), "=@ccz"(found) : "a"(c), "m"(*static_cast<const char(*)[]>(s)));
    return found ? const_cast<char*>(p - 1) : nullptr;
}

std::size_t strlen(const char* s)
{
    std::size_t n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}

}  // extern "C"
