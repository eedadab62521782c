// Text: the program's one string type, at most 255 8-bit characters kept in place.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

// A text holds at most 255 characters. Appending past that limit cuts the
// result; it never overflows and never fails.
struct Text {
    static constexpr std::size_t Capacity = 255;

    std::uint8_t length = 0;
    char chars[Capacity];

    // A text leaves the characters past its length as they are (clearing 255
    // bytes for every line and number formatted was much of the writers'
    // work); they are never read. A constant one, built into the program
    // image, must hold no indeterminate byte, so it is cleared.
    constexpr Text()
    {
        if (std::is_constant_evaluated())
            for (char& c : chars)
                c = 0;
    }
    constexpr Text(std::string_view s) : Text() { Append(s); }
    constexpr Text(const char* s) : Text(std::string_view(s)) {}
    constexpr Text& operator=(std::string_view s)
    {
        Clear();
        return Append(s);
    }
    constexpr Text& operator=(const char* s) { return *this = std::string_view(s); }

    constexpr std::size_t Size() const { return length; }
    constexpr bool Empty() const { return length == 0; }
    constexpr char operator[](std::size_t i) const { return chars[i]; }
    constexpr std::string_view View() const { return {chars, length}; }
    constexpr operator std::string_view() const { return View(); }

    constexpr Text& Append(char c)
    {
        if (length < Capacity)
            chars[length++] = c;
        return *this;
    }
    constexpr Text& Append(std::string_view s)
    {
        // One block move of what still fits, not a check per character (a move:
        // s may be a part of this very text).
        std::size_t n = Capacity - length;
        if (s.size() < n)
            n = s.size();
        if (std::is_constant_evaluated()) {
            for (std::size_t i = 0; i < n; ++i)
                chars[length + i] = s[i];
        } else if (n != 0) {
            // An empty view may have no data at all: memmove must not see it.
            __builtin_memmove(chars + length, s.data(), n);
        }
        length = static_cast<std::uint8_t>(length + n);
        return *this;
    }
    constexpr Text& operator+=(char c) { return Append(c); }
    constexpr Text& operator+=(std::string_view s) { return Append(s); }
    constexpr void Clear() { length = 0; }
    // Keeps the first n characters (or all, if there are fewer).
    constexpr void Cut(std::size_t n)
    {
        if (n < length)
            length = static_cast<std::uint8_t>(n);
    }
};

constexpr bool operator==(const Text& a, std::string_view b) { return a.View() == b; }

// The characters of s from pos on, at most n of them. Unlike substr it never
// throws: a pos past the end gives the empty text.
constexpr std::string_view Slice(std::string_view s, std::size_t pos, std::size_t n = std::string_view::npos)
{
    if (pos > s.size())
        pos = s.size();
    std::size_t left = s.size() - pos;
    return {s.data() + pos, n < left ? n : left};
}

// The letter c in capitals if it is one of a to z; every other code unchanged.
constexpr char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// A copy with the letters a to z in capitals; every other code is kept.
Text UpperCase(std::string_view s);

// Appends a number in decimal without leading zeros; a negative one gets a "-".
void AppendDecimal(Text& t, std::int32_t n);
// Appends s right-aligned in a field of the given width; a longer s is not cut.
void AppendRight(Text& t, std::string_view s, std::size_t width);
