// An output name that another process switches, again and again, between a
// harmless file and the memory image: however the switches fall, the run
// never empties or shortens the image (it either writes the harmless file or
// refuses the image with "Unable to create file").
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

using e2e::Result;
using e2e::Sandbox;

TEST(Race, OutputNameSwitchedToTheImageNeverEmptiesIt)
{
    Sandbox s;
    std::vector<std::uint8_t> image = e2e::SampleMachine();
    s.SetMachine(image);
    s.Write("HARMLESS", "");
    std::atomic<bool> stop = false;
    // Each switch puts a new symbolic link in place in one step (rename), so
    // the name always exists.
    std::thread swapper([&] {
        const std::string targets[2] = {s.Path("HARMLESS"), s.MachinePath()};
        const std::string fresh = s.Path("OUT.NEW"), name = s.Path("OUT.TXT");
        for (int i = 0; !stop; ++i) {
            unlink(fresh.c_str());
            if (symlink(targets[i % 2].c_str(), fresh.c_str()) == 0)
                std::rename(fresh.c_str(), name.c_str());
        }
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
    stop = true;
    swapper.join();
    EXPECT_TRUE(s.Machine() == image);
    std::printf("%d of %d runs found the image under the name\n", refused, Tries);
}
