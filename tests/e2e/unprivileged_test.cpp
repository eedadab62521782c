// The machine image and the output files as a user without root's rights
// meets them: files of another user that may be read but not written, or not
// read at all, and a FIFO that such a user may only open for reading. The
// tests run as root here, so each run is made as "nobody"; as any other user
// they run as that user.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

using e2e::Options;
using e2e::Result;
using e2e::Sandbox;

namespace {

// The options that make a run unprivileged; false when there is no such user.
bool Unprivileged(Options& o)
{
    if (geteuid() != 0)
        return true;  // the tests' own user is one already
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0)
        return false;
    o.uid = static_cast<int>(nobody->pw_uid);
    o.gid = static_cast<int>(nobody->pw_gid);
    return true;
}

}  // namespace

TEST(Unprivileged, ImagesAndFilesOfAnotherUser)
{
    Options o;
    if (!Unprivileged(o))
        GTEST_SKIP() << "no unprivileged user (nobody) to run as: not tried";
    Sandbox s;
    chmod(s.Dir().c_str(), 0755);  // may be read, not written, by that user
    // A copy of the program in that directory: the build tree may lie where
    // only its owner may go (a clone in a directory of mode 700).
    o.program = s.Path("vextool");
    std::filesystem::copy_file(VEXTOOL_BINARY, o.program);
    chmod(o.program.c_str(), 0755);
    // Each run's output in OUT, and a run not ended after ten seconds
    // killed (its code -2).
    o.stdoutPath = s.Path("OUT");
    o.seconds = 10;
    {
        Result probe = s.Run({"mem", "con"}, o);
        if (probe.code >= 120 && probe.code <= 123)
            GTEST_SKIP() << "the program cannot be run as an unprivileged user here (" << probe.code << ")";
    }
    std::vector<std::uint8_t> image = e2e::SampleMachine();
    s.Write("P.IVT", support::InterruptLine(0x60, 0x1234, 0x5678));
    s.Write("V.DAT", e2e::SampleDat());
    s.Write("RO.IMG", std::string(image.begin(), image.end()));  // 0644: readable, not writable
    s.Write("SECRET.IMG", std::string(image.begin(), image.end()));
    chmod(s.Path("SECRET.IMG").c_str(), 0600);
    mkfifo(s.Path("FIFO.IMG").c_str(), 0644);
    s.Write("KEEP.TXT", "keep");
    mkdir(s.Path("state").c_str(), 0755);  // XDG_STATE_HOME, where that user may not make a directory
    const std::string fault = "\r\nFATAL ERROR: machine image ";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string machine;  // VEXTOOL_MACHINE, empty for the default simulated PC
        int code;
        std::string ending;
    };
    const Case cases[] = {
        {"FIFO listed", {"mem", "con"}, "FIFO.IMG", 255, fault + s.Path("FIFO.IMG") + ": not a regular file"},
        {"FIFO patched", {"p.ivt", "mem"}, "FIFO.IMG", 255, fault + s.Path("FIFO.IMG") + ": not a regular file"},
        {"read-only image listed", {"mem", "con"}, "RO.IMG", 0, "$FF   0000:0000  NULL \r\n"},
        {"read-only image patched", {"p.ivt", "mem"}, "RO.IMG", 255,
         "to 1234:5678\r\n" + fault + s.Path("RO.IMG") + ": read-only: vector 60h NOT set"},
        {"unreadable image", {"mem", "con"}, "SECRET.IMG", 255, fault + s.Path("SECRET.IMG") + ": Permission denied"},
        {"default PC that cannot be made", {"mem", "con"}, "", 255,
         "\r\nFATAL ERROR: simulated PC " + s.Path("state/vextool/machine.img") + ": Permission denied"},
        {"output into a directory of another user", {"v.dat", "x.txt"}, "RO.IMG", 255,
         "\r\nFATAL ERROR: Unable to create file X.TXT"},
        {"output over a file of another user", {"v.dat", "keep.txt"}, "RO.IMG", 255,
         "\r\nFATAL ERROR: Unable to create file KEEP.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options run = o;
        run.env = {"VEXTOOL_MACHINE=" + (c.machine.empty() ? "" : s.Path(c.machine))};
        Result r = s.Run(c.args, run);
        r.out = s.Read("OUT");
        EXPECT_EQ(r.code, c.code) << "-2: the run hung";
        EXPECT_TRUE(r.out.ends_with(c.ending)) << support::Shown(r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0));
    }
    EXPECT_EQ(s.Read("RO.IMG"), std::string(image.begin(), image.end()));
    EXPECT_FALSE(s.Exists("X.TXT"));
    EXPECT_EQ(s.Read("KEEP.TXT"), "keep");
    EXPECT_FALSE(s.Exists("state/vextool"));
}
