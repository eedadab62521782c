// What a run writes into the machine: nothing unless it patches, and at its end
// only the load-time vectors it changed itself, while they still hold what it
// wrote. The "other program" that changes the image meanwhile (as a running
// guest would) is the test, writing the file while the run sleeps in a write
// to a full pipe.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

using e2e::Result;
using e2e::Sandbox;
using e2e::VectorOf;
using support::InterruptLine;

namespace {

constexpr timespec Old = {1000000000, 0};  // 2001: a time no run could give the image

void SetImageTime(const Sandbox& s)
{
    const timespec times[2] = {Old, Old};
    ASSERT_EQ(utimensat(AT_FDCWD, s.MachinePath().c_str(), times, 0), 0) << std::strerror(errno);
}

timespec ImageTime(const Sandbox& s)
{
    struct stat st {};
    stat(s.MachinePath().c_str(), &st);
    return st.st_mtim;
}

// Vector n of the image file changed by someone other than the run.
void ChangeVector(const Sandbox& s, int n, std::uint32_t value)
{
    int fd = open(s.MachinePath().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, &value, 4, n * 4), 4);  // little-endian, as the table holds it
    close(fd);
}

// Runs the program with standard output on a pipe that holds a few lines only;
// once it sleeps in its write, meanwhile() runs, then the pipe is read to its
// end. The run's exit code (-2 if it had not ended in time) and its output.
template <typename Meanwhile>
Result RunHeldOnAPipe(const Sandbox& s, const std::vector<std::string>& args, Meanwhile meanwhile)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(fcntl(fds[0], F_SETPIPE_SZ, 4096), 4096);
    pid_t pid = s.Start(args, fds[1]);
    e2e::Reaped reaped(pid);
    close(fds[1]);
    EXPECT_TRUE(e2e::Eventually([&] { return e2e::IsAsleep(pid); })) << "the run did not fill the pipe";
    meanwhile();
    Result r = e2e::Finish(pid, fds[0]);
    close(fds[0]);
    return r;
}

}  // namespace

TEST(MachineWrites, RunsThatSetNothingWriteNothing)
{
    // Every listing and export, the usage screen and a patch to the values
    // the table holds: on a writable and on a read-only image, the run
    // succeeds and the image keeps its bytes and its modification time.
    const std::vector<std::vector<std::string>> runs = {
        {"mem", "con"},      {"mem", "con", "more"}, {"mem", "x.dat"}, {"mem", "x.ivt"}, {"mem", "x.txt"},
        {"mem", "x.csv"},    {"mem", "x.reg"},       {"v.dat", "con"}, {},              {"same.ivt", "mem"},
        {"missing.dat", "con"},
    };
    for (bool readOnly : {false, true}) {
        Sandbox s;
        std::vector<std::uint8_t> image = e2e::SampleMachine();
        s.SetMachine(image);
        s.Write("V.DAT", e2e::SampleDat());
        s.Write("SAME.IVT", InterruptLine(0x21, support::SampleLiveOnly.segment, support::SampleLiveOnly.offset));
        if (readOnly)
            chmod(s.MachinePath().c_str(), 0444);
        SetImageTime(s);
        for (const auto& args : runs) {
            SCOPED_TRACE((readOnly ? "read-only: " : "writable: ") + (args.empty() ? "usage" : args[0] + " " + args[1]));
            Result r = s.Run(args);
            EXPECT_EQ(r.code, args.empty() || args[0] == "missing.dat" ? 255 : 0) << r.out;
            EXPECT_EQ(r.out.find("machine image"), std::string::npos) << r.out;
            EXPECT_TRUE(s.Machine() == image);
            timespec t = ImageTime(s);
            EXPECT_TRUE(t.tv_sec == Old.tv_sec && t.tv_nsec == Old.tv_nsec) << "the image was written";
        }
    }
}

TEST(MachineWrites, LoadTimeVectorChangedDuringAListingIsKept)
{
    // The guest changes INT 21h and INT 00h while a listing is under way: the
    // end of the run puts nothing back, into a read-only image neither.
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        Sandbox s;
        s.SetMachine(e2e::SampleMachine());
        if (readOnly)
            chmod(s.MachinePath().c_str(), 0444);  // the test, as root, writes it all the same
        Result r = RunHeldOnAPipe(s, {"mem", "con"}, [&] {
            ChangeVector(s, 0x21, 0x2222AAAA);
            ChangeVector(s, 0x00, 0x3333BBBB);
        });
        EXPECT_EQ(r.code, 0) << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
        EXPECT_EQ(r.out.size(), e2e::expect::SampleMachineListingSize);
        EXPECT_EQ(VectorOf(s.Machine(), 0x21), 0x2222AAAAu);
        EXPECT_EQ(VectorOf(s.Machine(), 0x00), 0x3333BBBBu);
    }
}

TEST(MachineWrites, PatchedLoadTimeVectorsComeBackOnlyWhereTheRunsValueIsStillThere)
{
    // The run patches 21h and 23h (load-time vectors) and 60h, then many more
    // vectors, on a pipe that holds only a few of its lines. While it sleeps
    // there, the guest sets 21h anew. At the end 23h is put back, 21h keeps
    // the guest's value, and 60h stays patched.
    Sandbox s;
    std::vector<std::uint8_t> before = e2e::SampleMachine();
    s.SetMachine(before);
    std::string file = InterruptLine(0x21, 0x1111, 0x2121) + InterruptLine(0x23, 0x1111, 0x2323) +
                       InterruptLine(0x60, 0x1111, 0x6060);
    for (int n = 0x80; n <= 0xFF; ++n)
        file += InterruptLine(n, 0xA000, n);
    s.Write("P.IVT", file);
    Result r = RunHeldOnAPipe(s, {"p.ivt", "mem"}, [&] {
        std::vector<std::uint8_t> now = s.Machine();
        EXPECT_EQ(VectorOf(now, 0x21), 0x11112121u);
        EXPECT_EQ(VectorOf(now, 0x23), 0x11112323u);
        EXPECT_NE(VectorOf(now, 0xFF), 0xA00000FFu) << "the run did not stop before its end";
        ChangeVector(s, 0x21, 0x4444CCCC);
    });
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("PATCHing current Interrupt $FF from 0000:0000 to A000:00FF\r\n"), std::string::npos);
    std::vector<std::uint8_t> after = s.Machine();
    EXPECT_EQ(VectorOf(after, 0x21), 0x4444CCCCu);
    EXPECT_EQ(VectorOf(after, 0x23), VectorOf(before, 0x23));
    EXPECT_EQ(VectorOf(after, 0x60), 0x11116060u);
    EXPECT_EQ(VectorOf(after, 0xFF), 0xA00000FFu);
}
