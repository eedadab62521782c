// The few C library functions the compiler and the core call, for the DOS
// program, which has no C library. Standard argument order and results.
//
// Built with -fno-tree-loop-distribute-patterns, so these loops are not turned
// back into calls of themselves.
#include <cstddef>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t n)
{
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    while (n-- > 0)
        *d++ = *s++;
    return to;
}

void* memmove(void* to, const void* from, std::size_t n)
{
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    if (d <= s) {
        while (n-- > 0)
            *d++ = *s++;
    } else {
        // Overlapping with the source below: copy from the top down.
        while (n-- > 0)
            d[n] = s[n];
    }
    return to;
}

void* memset(void* to, int c, std::size_t n)
{
    auto* d = static_cast<unsigned char*>(to);
    while (n-- > 0)
        *d++ = static_cast<unsigned char>(c);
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
    const auto* p = static_cast<const unsigned char*>(s);
    for (; n > 0; --n, ++p)
        if (*p == static_cast<unsigned char>(c))
            return const_cast<unsigned char*>(p);
    return nullptr;
}

std::size_t strlen(const char* s)
{
    std::size_t n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}

}  // extern "C"
