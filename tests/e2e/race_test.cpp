// Runs that race each other or another process: an output name switched,
// again and again, between a harmless file and the memory image never makes a
// run empty or shorten the image (it either writes the harmless file or
// refuses the image with "Unable to create file"); and snapshots taken, with
// no lock, while patch runs change every vector hold only whole vectors.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

using e2e::Result;
using e2e::Sandbox;

namespace {

// A thread that does its work again and again, until the object goes (also
// when a failed check leaves the test early).
class Repeating {
public:
    template <typename Work>
    explicit Repeating(Work work) : thread_([this, work]() mutable {
        while (!stop_)
            work();
    })
    {
    }
    ~Repeating()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

}  // namespace

TEST(Race, OutputNameSwitchedToTheImageNeverEmptiesIt)
{
    Sandbox s;
    std::vector<std::uint8_t> image = e2e::SampleMachine();
    s.SetMachine(image);
    s.Write("HARMLESS", "");
    // Each switch puts a new symbolic link in place in one step (rename), so
    // the name always exists.
    const std::string targets[2] = {s.Path("HARMLESS"), s.MachinePath()};
    const std::string fresh = s.Path("OUT.NEW"), name = s.Path("OUT.TXT");
    Repeating swapper([&, i = 0]() mutable {
        unlink(fresh.c_str());
        if (symlink(targets[i++ % 2].c_str(), fresh.c_str()) == 0)
            std::rename(fresh.c_str(), name.c_str());
    });
    // About a millisecond each (40 under the sanitizers): enough tries for the
    // switch to fall between a check by name and the open, where it could.
    constexpr int Tries = 1000;
    int refused = 0;
    const std::string refusal = "\r\nFATAL ERROR: Unable to create file OUT.TXT";
    for (int tries = 0; tries < Tries; ++tries) {
        Result r = s.Run({"mem", "out.txt"});
        ASSERT_TRUE(r.code == 0 || (r.code == 255 && r.out.ends_with(refusal))) << r.code << ": " << r.out;
        refused += r.code == 255;
        struct stat st {};
        ASSERT_EQ(stat(s.MachinePath().c_str(), &st), 0);
        ASSERT_EQ(st.st_size, static_cast<off_t>(image.size())) << "the image was cut at try " << tries;
    }
    EXPECT_TRUE(s.Machine() == image);
    std::printf("%d of %d runs found the image under the name\n", refused, Tries);
    // Not asserted: on a small or busy machine the switch may never fall on
    // a run; then nothing was tried, and the test says so.
    if (refused == 0)
        GTEST_SKIP() << "no run of " << Tries << " found the image under the name: the race was not hit";
}

TEST(Race, SnapshotsDuringPatchRunsHoldWholeVectors)
{
    Sandbox s;
    std::vector<std::uint8_t> image = e2e::SampleMachine();
    s.SetMachine(image);
    // Two patches of all 256 vectors whose halves differ: a vector read half
    // before and half after a write would mix them.
    auto first = [](int n) { return static_cast<std::uint32_t>(0x1000 + n) << 16 | (0x2000u + n); };
    auto second = [](int n) { return static_cast<std::uint32_t>(0x3000 + n) << 16 | (0x4000u + n); };
    std::string a, b;
    for (int n = 0; n < 256; ++n) {
        a += support::InterruptLine(n, first(n) >> 16, first(n) & 0xFFFF);
        b += support::InterruptLine(n, second(n) >> 16, second(n) & 0xFFFF);
    }
    s.Write("A.IVT", a);
    s.Write("B.IVT", b);
    Repeating patcher([&, i = 0]() mutable { s.Run({i++ % 2 ? "b.ivt" : "a.ivt", "mem"}, {.stdoutPath = "/dev/null"}); });
    constexpr int Tries = 200;
    int mixed = 0;
    for (int tries = 0; tries < Tries; ++tries) {
        std::string dat = "S" + std::to_string(tries % 10) + ".DAT";
        Result r = s.Run({"mem", dat}, {.stdoutPath = "/dev/null"});
        ASSERT_EQ(r.code, 0);
        std::string bytes = s.Read(dat);
        ASSERT_EQ(bytes.size(), 1024u);
        std::vector<std::uint8_t> table(bytes.begin(), bytes.end());
        int firsts = 0, seconds = 0;
        for (int n = 0; n < 256; ++n) {
            std::uint32_t v = e2e::VectorOf(table, n);
            ASSERT_TRUE(v == e2e::VectorOf(image, n) || v == first(n) || v == second(n))
                << "vector " << n << " read as " << std::hex << v << " in snapshot " << std::dec << tries;
            firsts += v == first(n);
            seconds += v == second(n);
        }
        mixed += firsts > 0 && seconds > 0;
    }
    std::printf("%d of %d snapshots were taken in the middle of a patch run\n", mixed, Tries);
    // Not asserted (it would fail now and then on a small machine); a run
    // that never met a patch in progress tried nothing, and says so.
    if (mixed == 0)
        GTEST_SKIP() << "no snapshot of " << Tries << " fell in the middle of a patch run: the race was not hit";
}
