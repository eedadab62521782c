// The machine of the host program: an image of only the vector table, and the
// default simulated PC, made once and kept. (Images that cannot be used are in
// faults_test.)
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

using e2e::Options;
using e2e::Sandbox;
using support::ListingSize;

TEST(Machine, ImageOfOnlyTheVectorTable)
{
    // Exactly 1024 bytes is a PC with nothing but its vector table: the rest reads FFh.
    Sandbox s;
    s.Write("pc.img", std::string(1024, '\0'));
    e2e::Result r = s.Run({"mem", "con"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.size(), ListingSize(256));
}

TEST(Machine, DefaultSimulatedPcIsMadeOnceAndKept)
{
    Sandbox s;
    Options unset{.env = {"VEXTOOL_MACHINE="}};
    e2e::Result r = s.Run({"mem", "con"}, unset);
    EXPECT_EQ(r.code, 0);
    std::string image = s.Read("state/vextool/machine.img");
    EXPECT_EQ(image.size(), 0x100000u);
    // BIOS vectors in F000 (some of them IRETs), DOS vectors, null user vectors.
    EXPECT_NE(r.out.find("$08   F000:FEA5\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("$1C   F000:FF53  IRET \r\n"), std::string::npos);
    EXPECT_NE(r.out.find("$21   0116:109E\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("$60   0000:0000  NULL \r\n"), std::string::npos);
    EXPECT_EQ(s.Run({"mem", "con"}, unset).out, r.out);
    // Without XDG_STATE_HOME it lives under ~/.local/state.
    r = s.Run({"mem", "con"}, {.env = {"VEXTOOL_MACHINE=", "XDG_STATE_HOME="}});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(s.Exists("home/.local/state/vextool/machine.img"));
}

namespace {

// The names in a directory (none when it is missing).
std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace

TEST(Machine, FirstRunsKilledWhileTheyMakeTheSimulatedPcLeaveNothingHalfMade)
{
    // Each first run is killed a few milliseconds in, most while it makes the
    // image: its directory then holds the whole image or nothing, never a
    // temporary, and the next run has a machine as a run never killed makes.
    Sandbox s;
    Options unset{.env = {"VEXTOOL_MACHINE="}};
    ASSERT_EQ(s.Run({"mem", "con"}, unset).code, 0);
    const std::string whole = s.Read("state/vextool/machine.img");
    constexpr int Runs = 40;
    int made = 0;
    for (int k = 0; k < Runs; ++k) {
        const std::string state = "state" + std::to_string(k);
        Options first{.env = {"VEXTOOL_MACHINE=", "XDG_STATE_HOME=" + s.Path(state)}};
        int null = open("/dev/null", O_WRONLY);
        pid_t pid = s.Start({"mem", "con"}, null, first);
        e2e::Reaped reaped(pid);
        close(null);
        std::this_thread::sleep_for(std::chrono::microseconds(300 * k));
        kill(pid, SIGKILL);
        e2e::ExitCode(pid);
        std::vector<std::string> left = Names(s.Path(state + "/vextool"));
        EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"machine.img"}) << "run " << k << " left "
                                                                                     << left.size() << " files";
        if (!left.empty()) {
            ++made;
            EXPECT_TRUE(s.Read(state + "/vextool/machine.img") == whole) << "run " << k;
        }
        EXPECT_EQ(s.Run({"mem", "con"}, first).code, 0);
        EXPECT_TRUE(s.Read(state + "/vextool/machine.img") == whole) << "run " << k;
    }
    std::printf("%d of %d killed first runs had made the image\n", made, Runs);
}

TEST(Machine, FirstRunRemovesOnlyStaleTemporaries)
{
    // Where the image cannot be made as a file without a name, it is written
    // under a temporary name, locked meanwhile. One left by a killed run (old,
    // nobody holds it) goes at the next first run; one that is held, or new,
    // may be a first run's beside it and stays, as does anything else.
    Sandbox s;
    const std::string dir = s.Path("state/vextool");
    std::filesystem::create_directories(dir);
    auto temporary = [&](const std::string& name, bool old) {
        s.Write("state/vextool/" + name, "part of an image");
        if (old) {
            timespec times[2] = {{0, UTIME_NOW}, {std::time(nullptr) - 3600, 0}};
            utimensat(AT_FDCWD, (dir + "/" + name).c_str(), times, 0);
        }
    };
    temporary(".machine.img.STALE1", true);
    temporary(".machine.img.HELD01", true);
    temporary(".machine.img.NEW001", false);
    temporary(".machine.img.toolong", true);
    temporary("notes", true);
    int held = open((dir + "/.machine.img.HELD01").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    EXPECT_EQ(s.Run({"mem", "con"}, {.env = {"VEXTOOL_MACHINE="}}).code, 0);
    close(held);
    std::vector<std::string> left = Names(dir);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".machine.img.HELD01", ".machine.img.NEW001", ".machine.img.toolong",
                                              "machine.img", "notes"}));
}
