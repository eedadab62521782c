// Faults a user or the system can cause, end to end, each in one table here:
// writers past the file-size limit and on a full device, standard output that
// cannot be written, targets and inputs that cannot be used, memory images that
// are wrong or held by another run, a patch run killed half-way, many patch
// runs at once. Each case checks the exact message and exit code, and that
// nothing is lost that the program does not say may be: a partly written file
// holds exactly the first bytes of the whole one, and the memory image holds
// whole vectors only.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"

using namespace e2e::expect;
using e2e::CrLf;
using e2e::SampleDat;
using e2e::VectorOf;
using e2e::Options;
using e2e::Result;
using e2e::Sandbox;

namespace {

std::string Hex4(unsigned v)
{
    char s[8];
    std::snprintf(s, sizeof s, "%04X", v & 0xFFFF);
    return s;
}

// The sample machine and the inputs the cases read: V.DAT, a sample DAT
// image, and IVT.IVT, one patch line.
void Prepare(Sandbox& s)
{
    s.SetMachine(e2e::SampleMachine());
    s.Write("V.DAT", SampleDat());
    s.Write("IVT.IVT", "Int60=1234:5678\r\n");
}

// What the whole run gives when nothing goes wrong: the reference for the
// console of a failed run and for the partly written files.
struct Whole {
    std::string console;
    std::string file;  // the output file, if one is named
};

Whole WholeRun(const std::vector<std::string>& args, const std::string& output = "", const Options& options = {})
{
    Sandbox s;
    Prepare(s);
    Result r = s.Run(args, options);
    EXPECT_EQ(r.code, 0) << r.out;
    return {r.out, output.empty() ? "" : s.Read(output)};
}

std::string WholeFile(const std::vector<std::string>& args, const std::string& output)
{
    Whole w = WholeRun(args, output);
    return output.empty() ? w.console : w.file;
}

// A patch run started with standard output on a pipe of one page that
// nobody reads, once it sleeps there, its patch lines too many for the page:
// it holds the image, with the vectors of the lines before set. Its process
// id; readEnd is the pipe's, for what it wrote.
pid_t StartHeldOnPipe(const Sandbox& s, const std::vector<std::string>& args, int& readEnd,
                      const Options& options = {})
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(fcntl(fds[0], F_SETPIPE_SZ, 4096), 4096);
    pid_t pid = s.Start(args, fds[1], options);
    close(fds[1]);
    readEnd = fds[0];
    EXPECT_TRUE(e2e::Eventually([&] { return e2e::IsAsleep(pid); }));
    return pid;
}

const std::string Fatal = "\r\nFATAL ERROR: ";

// The prefix test, with the sizes in the message when it fails.
::testing::AssertionResult IsCutFrom(const std::string& part, const std::string& whole)
{
    if (part.size() < whole.size() && whole.compare(0, part.size(), part) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << part.size() << " bytes, not a proper start of the " << whole.size()
                                         << " bytes of the whole file";
}


// A tmpfs of a few pages mounted on a directory for the life of the object,
// holding these files and filled up to `room` free bytes; ok() is false where
// mounts are not allowed.
class TinyDevice {
public:
    TinyDevice(const std::string& dir, long room, const std::map<std::string, std::string>& files = {}) : dir_(dir)
    {
        mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") == 0;
        if (!mounted_) {
            error_ = std::strerror(errno);
            return;
        }
        for (const auto& [name, bytes] : files)
            std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
        struct statvfs v;
        statvfs(dir.c_str(), &v);
        long fill = static_cast<long>(v.f_bavail * v.f_bsize) - room;
        std::ofstream(dir + "/FILLER", std::ios::binary) << std::string(static_cast<std::size_t>(fill), 'f');
    }
    ~TinyDevice()
    {
        if (mounted_)
            umount2(dir_.c_str(), MNT_DETACH);
    }
    bool ok() const { return mounted_; }
    const std::string& error() const { return error_; }
    // Mounted read-only from now on, files and all.
    bool MakeReadOnly() const { return mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
    std::string dir_;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace

// --- Writers that cannot finish ------------------------------------------------

TEST(Faults, EveryWriterPastTheFileSizeLimit)
{
    struct Case {
        std::vector<std::string> args;
        const char* file;
        long limit;
        const char* message;
    };
    const Case cases[] = {
        {{"mem", "x.dat"}, "X.DAT", 500, "Error during creation of file X.DAT"},
        {{"mem", "x.dat"}, "X.DAT", 1000, "Error during creation of file X.DAT"},
        {{"v.dat", "x.ivt"}, "X.IVT", 1000, "Error closing file X.IVT"},
        {{"v.dat", "x.ivt"}, "X.IVT", 3000, "Error closing file X.IVT"},
        {{"mem", "x.ivt"}, "X.IVT", 6000, "Error closing file X.IVT"},
        {{"mem", "x.txt"}, "X.TXT", 1000, "Error closing file X.TXT"},
        {{"v.dat", "x.csv"}, "X.CSV", 3000, "Error closing file X.CSV"},
        {{"mem", "x.csv"}, "X.CSV", 4000, "Error closing file X.CSV"},
        {{"mem", "x.reg"}, "X.REG", 3000, "Error closing file X.REG"},
        {{"v.dat", "x.reg"}, "X.REG", 50000, "Error closing file X.REG"},
        // Past the first 64 KiB that the program holds back before writing.
        {{"v.dat", "x.reg"}, "X.REG", 70000, "Error closing file X.REG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " at " + std::to_string(c.limit));
        Whole whole = WholeRun(c.args, c.file);
        Sandbox s;
        Prepare(s);
        Result r = s.Run(c.args, {.fileSizeLimit = c.limit});
        EXPECT_EQ(r.code, 255);
        // The announcement of the whole run, then the message.
        EXPECT_EQ(r.out, whole.console + Fatal + c.message);
        // What was written before the limit stays, and it is the start of the whole file.
        std::string part = s.Read(c.file);
        EXPECT_EQ(part.size(), static_cast<std::size_t>(c.limit));
        EXPECT_TRUE(IsCutFrom(part, whole.file));
    }

    // A console listing redirected to a file past the limit: what fits is the
    // start of the listing, and the run ends with 101 (its report cannot be
    // written there either).
    std::string listing = WholeFile({"v.dat", "con"}, "");
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    s.Write("V.DAT", SampleDat());
    Result r = s.Run({"v.dat", "con"}, {.stdoutPath = s.Path("OUT"), .fileSizeLimit = 2000});
    EXPECT_EQ(r.code, 101);
    EXPECT_EQ(s.Read("OUT").size(), 2000u);
    EXPECT_TRUE(IsCutFrom(s.Read("OUT"), listing));
}

TEST(Faults, EveryWriterOnAFullDevice)
{
    struct Case {
        std::vector<std::string> args;
        const char* file;
        long room;  // bytes left free on the device
        const char* message;
    };
    const Case cases[] = {
        {{"mem", "x.dat"}, "X.DAT", 0, "Error during creation of file X.DAT"},
        {{"mem", "x.ivt"}, "X.IVT", 4096, "Error closing file X.IVT"},
        {{"v.dat", "x.txt"}, "X.TXT", 4096, "Error closing file X.TXT"},
        {{"mem", "x.csv"}, "X.CSV", 4096, "Error closing file X.CSV"},
        {{"v.dat", "x.reg"}, "X.REG", 8192, "Error closing file X.REG"},
        {{"v.dat", "x.txt"}, "X.TXT", 0, "Error closing file X.TXT"},
    };
    // The image and standard output live elsewhere: the device is for the output file.
    Sandbox machine;
    machine.SetMachine(e2e::SampleMachine());
    Options o{.stdoutPath = machine.Path("OUT"), .env = {"VEXTOOL_MACHINE=" + machine.MachinePath()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " with " + std::to_string(c.room) + " bytes free");
        std::string whole = WholeFile(c.args, c.file);
        Sandbox s;
        TinyDevice device(s.Dir(), c.room, {{"V.DAT", SampleDat()}});
        if (!device.ok())
            GTEST_SKIP() << "no tmpfs can be mounted here (" << device.error() << "): full-device cases not run";
        Result r = s.Run(c.args, o);
        EXPECT_EQ(r.code, 255);
        std::string out = machine.Read("OUT");
        EXPECT_TRUE(out.ends_with(std::string("\r\n\r\nFATAL ERROR: ") + c.message)) << out;
        std::string part = s.Read(c.file);
        EXPECT_LE(part.size(), static_cast<std::size_t>(c.room));
        EXPECT_TRUE(IsCutFrom(part, whole));
    }

    // A console listing redirected to a file on the full device.
    std::string listing = WholeFile({"mem", "con"}, "");
    Sandbox s;
    TinyDevice device(s.Dir(), 4096);
    ASSERT_TRUE(device.ok());
    Result r = s.Run({"mem", "con"}, {.stdoutPath = s.Path("OUT"), .env = o.env});
    EXPECT_EQ(r.code, 101);
    EXPECT_TRUE(IsCutFrom(s.Read("OUT"), listing));
}

TEST(Faults, ConsoleTextOnTheFullDeviceOfTheOutput)
{
    // Standard output to a file on the device the output goes to: the
    // announcement is handed over before the conversion, so the log has its
    // room before the output fills the device, and a log that finds none ends
    // the run at once, as where every console line is written at once.
    Sandbox machine;
    machine.SetMachine(e2e::SampleMachine());
    const Options base{.env = {"VEXTOOL_MACHINE=" + machine.MachinePath()}};
    struct Case {
        long room;
        int code;
        std::string log;
        bool made;  // whether S.TXT is made
    };
    const std::string announced = Announcement("  MEMORY.MEM", "       S.TXT", "MEM2TXT");
    const Case cases[] = {
        // One page: the log takes it, the listing finds no room, the fatal
        // message still goes into the log's page.
        {4096, 255, announced + Fatal + "Error closing file S.TXT", true},
        // None: the announcement cannot be written, nothing is made.
        {0, 101, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.room) + " bytes free");
        Sandbox s;
        TinyDevice device(s.Dir(), c.room);
        if (!device.ok())
            GTEST_SKIP() << "no tmpfs can be mounted here (" << device.error() << "): full-device cases not run";
        Options o = base;
        o.stdoutPath = s.Path("LOG.TXT");
        Result r = s.Run({"mem", "s.txt"}, o);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(s.Read("LOG.TXT"), c.log);
        EXPECT_EQ(s.Exists("S.TXT"), c.made);
    }
}

TEST(Faults, ConsoleTextToAFileThatRefusesWrites)
{
    // Standard output a file that takes no byte past its first ones (a sealed
    // memory file: a write past them fails with EPERM). When it takes none, the
    // announcement fails and the run ends before the conversion, as when its
    // first line is refused; when it takes just the announcement, the section
    // echo held back after it is refused at the end, after the conversion, and
    // ends the run with that error too (never with a message of the reader's).
    const std::string announced = Announcement("       S.IVT", "       X.DAT", "IVT2DAT");
    for (std::size_t room : {std::size_t{0}, announced.size()}) {
        SCOPED_TRACE(std::to_string(room) + " bytes taken");
        Sandbox s;
        Prepare(s);
        s.Write("S.IVT", CrLf("[Patches2VectorTable]\nInt60=1234:5678\n"));
        int log = memfd_create("log", MFD_ALLOW_SEALING);
        ASSERT_GE(log, 0) << std::strerror(errno);
        ASSERT_EQ(ftruncate(log, static_cast<off_t>(room)), 0);
        ASSERT_EQ(fcntl(log, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK), 0) << std::strerror(errno);
        pid_t pid = s.Start({"s.ivt", "x.dat"}, log);
        e2e::Reaped reaped(pid);
        EXPECT_EQ(e2e::ExitCode(pid), EPERM);
        std::string shown(room, '\0');
        EXPECT_EQ(pread(log, shown.data(), room, 0), static_cast<ssize_t>(room));
        close(log);
        EXPECT_EQ(shown, announced.substr(0, room));
        EXPECT_EQ(s.Exists("X.DAT"), room != 0);
    }
}

// --- Standard output that cannot be written ---------------------------------------

TEST(Faults, StandardOutputThatCannotBeWritten)
{
    // Standard output that is not a file (a device, a closed handle, a pipe) is
    // written at once, as on DOS: the run ends at the first output check after
    // the failed write, before any file is made.
    std::string big;  // 64 KiB and more of section echoes before the first interrupt line
    for (int i = 0; i < 2000; ++i)
        big += "[Section number " + std::to_string(i) + " of a long IVT file]\r\n";
    big += "Int60=1234:5678\r\n";
    struct Scenario {
        const char* what;
        std::vector<std::string> args;
        const char* absent;  // a file that must not be made
    };
    const Scenario scenarios[] = {
        {"usage screen", {}, nullptr},
        {"console listing of the live table", {"mem", "con"}, nullptr},
        {"console listing of a DAT image", {"v.dat", "con"}, nullptr},
        {"console listing line by line", {"mem", "con", "more"}, nullptr},
        {"announcement of a DAT image", {"mem", "x.dat"}, "X.DAT"},
        {"announcement of a CSV export", {"mem", "x.csv"}, "X.CSV"},
        {"fatal message", {"missing.dat", "x.txt"}, "X.TXT"},
        {"reader messages", {"small.ivt", "x.dat"}, "X.DAT"},
        {"64 KiB of reader messages", {"big.ivt", "x.dat"}, "X.DAT"},
        {"patch lines", {"small.ivt", "mem"}, nullptr},
    };
    // Each way standard output fails, and the error number the run ends with.
    struct Mode {
        const char* what;
        Options options;
        int code;
    };
    const Mode modes[] = {
        {"on /dev/full", {.stdoutPath = "/dev/full"}, 101},
        {"closed", {.closeStdout = true}, 9},
        {"on a broken pipe", {.brokenPipe = true}, 32},
    };
    for (const Scenario& c : scenarios) {
        for (const Mode& m : modes) {
            SCOPED_TRACE(std::string(c.what) + " " + m.what);
            Sandbox s;
            Prepare(s);
            s.Write("SMALL.IVT", CrLf("[Patches2VectorTable]\n:patching 60h\nInt60=1234:5678\nInt5=bad\n"));
            s.Write("BIG.IVT", big);
            Result r = s.Run(c.args, m.options);
            EXPECT_EQ(r.code, m.code);
            if (c.absent != nullptr) {
                EXPECT_FALSE(s.Exists(c.absent));
            }
            // The patch run ends at its first warning line: the file is not even read.
            EXPECT_TRUE(s.Machine() == e2e::SampleMachine());
        }
    }
}

TEST(Faults, PipeClosedInTheMiddleOfAPatchRun)
{
    // A reader that takes some patch lines and then goes away: the run ends with
    // EPIPE (32) at the first line it cannot write, before setting that vector;
    // every vector whose line was written is set, none after it, and the
    // load-time vectors are put back as at every end.
    Sandbox s;
    std::vector<std::uint8_t> before = e2e::SampleMachine();
    s.SetMachine(before);
    std::string file;
    for (int i = 0; i < 256; ++i)
        file += support::InterruptLine(i, 0xA000 + i, 0x0100 + i);
    s.Write("ALL.IVT", file);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETPIPE_SZ, 4096), 4096);  // the program blocks after about 60 lines
    pid_t pid = s.Start({"all.ivt", "mem"}, fds[1]);
    e2e::Reaped reaped(pid);
    close(fds[1]);
    std::string out;
    auto patchLines = [&] {
        std::size_t n = 0;
        for (std::size_t at = out.find("PATCHing"); at != std::string::npos; at = out.find("PATCHing", at + 1))
            ++n;
        return n;
    };
    char buf[64];
    while (patchLines() < 20) {
        ssize_t n = e2e::ReadSome(fds[0], buf, sizeof buf);
        ASSERT_GT(n, 0) << out;
        out.append(buf, static_cast<std::size_t>(n));
    }
    // The program writes on until the pipe is full and then sleeps in its
    // write (the only place it sleeps once it runs); then the reader goes.
    ASSERT_TRUE(e2e::Eventually([&] { return e2e::IsAsleep(pid); }));
    close(fds[0]);
    EXPECT_EQ(e2e::ExitCode(pid), 32);

    std::vector<std::uint8_t> after = s.Machine();
    int firstUnset = 256;
    for (int i = 0; i < 256; ++i) {
        std::uint32_t v = VectorOf(after, i);
        if (support::IsLoadTimeVector(i)) {
            EXPECT_EQ(v, VectorOf(before, i)) << "load-time vector " << i << " not put back";
        } else if (v == ((0xA000u + i) << 16 | (0x100u + i))) {
            EXPECT_LT(i, firstUnset) << "vector " << i << " set after an unset one";
        } else {
            EXPECT_EQ(v, VectorOf(before, i)) << "vector " << i;
            firstUnset = std::min(firstUnset, i);
        }
    }
    EXPECT_GE(firstUnset, 20) << "a vector whose line was read is not set";
    EXPECT_LT(firstUnset, 255) << "the run went on past the closed pipe";
}

// --- Targets and inputs that cannot be used ----------------------------------------

TEST(Faults, TargetsThatCannotBeCreated)
{
    struct Case {
        std::vector<std::string> args;
        const char* name;
        // r: read-only file, d: directory, p: FIFO without a reader, m: the
        // machine image, o: the file standard output is redirected into (l: by
        // its name in lower case)
        char kind;
    };
    const Case cases[] = {
        {{"ivt.ivt", "ro.dat"}, "RO.DAT", 'r'}, {{"mem", "ro.ivt"}, "RO.IVT", 'r'},
        {{"v.dat", "ro.ivt"}, "RO.IVT", 'r'},   {{"mem", "ro.txt"}, "RO.TXT", 'r'},
        {{"v.dat", "ro.csv"}, "RO.CSV", 'r'},   {{"mem", "ro.reg"}, "RO.REG", 'r'},
        {{"mem", "d.dat"}, "D.DAT", 'd'},       {{"v.dat", "d.ivt"}, "D.IVT", 'd'},
        {{"mem", "d.txt"}, "D.TXT", 'd'},       {{"mem", "d.csv"}, "D.CSV", 'd'},
        {{"v.dat", "d.reg"}, "D.REG", 'd'},     {{"mem", "p.txt"}, "P.TXT", 'p'},
        {{"mem", "p.dat"}, "P.DAT", 'p'},
        // The machine image itself is never replaced by an output file.
        {{"mem", "pc.dat"}, "PC.DAT", 'm'},
        // Nor is standard output: the listing would overwrite the console text.
        {{"mem", "out.txt"}, "OUT.TXT", 'o'},   {{"ivt.ivt", "out.dat"}, "OUT.DAT", 'o'},
        {{"v.dat", "out.reg"}, "OUT.REG", 'l'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " (" + c.kind + ")");
        Whole whole = WholeRun(c.args);
        Sandbox s;
        Prepare(s);
        Options o;
        if (c.kind == 'r') {
            s.Write(c.name, "keep");
            chmod(s.Path(c.name).c_str(), 0444);
        } else if (c.kind == 'd') {
            mkdir(s.Path(c.name).c_str(), 0755);
        } else if (c.kind == 'p') {
            mkfifo(s.Path(c.name).c_str(), 0644);
        } else if (c.kind == 'm') {
            s.Write(c.name, s.Read("pc.img"));
            o.env = {"VEXTOOL_MACHINE=" + s.Path(c.name)};
        } else {
            o.stdoutPath = s.Path(c.kind == 'o' ? c.name : support::Lower(c.name));
        }
        Result r = s.Run(c.args, o);
        if (!o.stdoutPath.empty())
            r.out = s.Read(o.stdoutPath.substr(s.Dir().size() + 1));
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.out, whole.console + Fatal + "Unable to create file " + c.name);
        if (c.kind == 'r') {
            EXPECT_EQ(s.Read(c.name), "keep");
        } else if (c.kind == 'm') {
            EXPECT_TRUE(s.Read(c.name) == s.Read("pc.img"));
        }
    }
}

TEST(Faults, EverythingOnAReadOnlyFileSystem)
{
    // No file can be made there, and the image there is read-only under a
    // patch, whatever its permission bits say.
    Sandbox s;
    std::vector<std::uint8_t> image = e2e::SampleMachine();
    TinyDevice device(s.Dir(), 64 * 1024,
                      {{"V.DAT", SampleDat()}, {"P.IVT", "Int60=1234:5678\r\n"}, {"pc.img", std::string(image.begin(), image.begin() + 4096)}});
    if (!device.ok())
        GTEST_SKIP() << "no tmpfs can be mounted here (" << device.error() << "): read-only file system not tried";
    ASSERT_TRUE(device.MakeReadOnly()) << std::strerror(errno);
    Sandbox elsewhere;
    Options o{.stdoutPath = elsewhere.Path("OUT")};
    for (const char* name : {"X.DAT", "X.IVT", "X.TXT", "X.CSV", "X.REG"}) {
        Result r = s.Run({std::string(name).ends_with(".DAT") ? "p.ivt" : "v.dat", name}, o);
        EXPECT_EQ(r.code, 255) << name;
        EXPECT_TRUE(elsewhere.Read("OUT").ends_with(std::string("\r\n\r\nFATAL ERROR: Unable to create file ") + name))
            << elsewhere.Read("OUT");
    }
    Result r = s.Run({"p.ivt", "mem"}, o);
    EXPECT_EQ(r.code, 255);
    EXPECT_TRUE(elsewhere.Read("OUT").ends_with("PATCHing current Interrupt $60 from 0000:0000 to 1234:5678\r\n\r\n"
                                                "FATAL ERROR: machine image " + s.MachinePath() +
                                                ": read-only: vector 60h NOT set"))
        << elsewhere.Read("OUT");
    EXPECT_EQ(s.Run({"v.dat", "con"}, o).code, 0);
}

TEST(Faults, InputsThatCannotBeRead)
{
    // Only an ordinary file is a file here, as on DOS; /proc/self/mem is one on
    // which read() itself fails (EIO at address 0).
    const std::string dat = " NOT found or file is NOT 1024 bytes!";
    const std::string ivtToDat = Announcement("      IN.IVT", "       X.DAT", "IVT2DAT");
    const std::string datToTxt = Announcement("      IN.DAT", "       X.TXT", "DAT2TXT");
    struct Case {
        std::vector<std::string> args;
        const char* name;
        char kind;  // m: missing, d: directory, p: FIFO, e: read() fails, s: a file of `size` bytes
        std::string console;  // what comes before the fatal message
        std::string message;
        std::size_t size = 0;
    };
    const Case cases[] = {
        {{"in.ivt", "x.dat"}, "IN.IVT", 'm', ivtToDat, "IN.IVT could NOT be opened"},
        {{"in.ivt", "mem"}, "IN.IVT", 'm', Announcement("      IN.IVT", "  MEMORY.MEM", "IVT2MEM") + Warning,
         "IN.IVT could NOT be opened"},
        {{"in.ivt", "x.dat"}, "IN.IVT", 'd', ivtToDat, "IN.IVT could NOT be opened"},
        {{"in.ivt", "x.dat"}, "IN.IVT", 'p', ivtToDat, "IN.IVT could NOT be opened"},
        {{"in.ivt", "x.dat"}, "IN.IVT", 'e', ivtToDat, "IVTFile could NOT be closed"},
        {{"in.ivt", "mem"}, "IN.IVT", 'e', Announcement("      IN.IVT", "  MEMORY.MEM", "IVT2MEM") + Warning,
         "IVTFile could NOT be closed"},
        {{"in.dat", "x.txt"}, "IN.DAT", 'm', datToTxt, "IN.DAT" + dat},
        {{"in.dat", "x.txt"}, "IN.DAT", 's', datToTxt, "IN.DAT" + dat, 0},
        {{"in.dat", "x.txt"}, "IN.DAT", 's', datToTxt, "IN.DAT" + dat, 1},
        {{"in.dat", "x.txt"}, "IN.DAT", 's', datToTxt, "IN.DAT" + dat, 1023},
        {{"in.dat", "x.ivt"}, "IN.DAT", 'd', Announcement("      IN.DAT", "       X.IVT", "DAT2IVT"), "IN.DAT" + dat},
        {{"in.dat", "con"}, "IN.DAT", 'd', "", "IN.DAT" + dat},
        {{"in.dat", "con"}, "IN.DAT", 'p', "", "IN.DAT" + dat},
        {{"in.dat", "x.csv"}, "IN.DAT", 'e', Announcement("      IN.DAT", "       X.CSV", "DAT2CSV"), "IN.DAT" + dat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " (" + c.kind + ")");
        Sandbox s;
        s.SetMachine(e2e::SampleMachine());
        if (c.kind == 'd')
            mkdir(s.Path(c.name).c_str(), 0755);
        else if (c.kind == 'p')
            mkfifo(s.Path(c.name).c_str(), 0644);  // a writer that never comes must not hang the run
        else if (c.kind == 'e')
            symlink("/proc/self/mem", s.Path(c.name).c_str());
        else if (c.kind == 's')
            s.Write(c.name, std::string(c.size, 'x'));
        Result r = s.Run(c.args);
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.out, c.console + Fatal + c.message);
        EXPECT_FALSE(s.Exists("X.DAT") || s.Exists("X.IVT") || s.Exists("X.TXT") || s.Exists("X.CSV"));
        EXPECT_TRUE(s.Machine() == e2e::SampleMachine());
    }
}

// --- The memory image ----------------------------------------------------------------

TEST(Faults, MemoryImagesThatCannotBeUsed)
{
    Sandbox s;
    mkdir(s.Path("dir.img").c_str(), 0755);
    mkfifo(s.Path("fifo.img").c_str(), 0644);
    s.Write("empty.img", "");
    s.Write("short.img", std::string(1023, '\0'));
    struct Case {
        const char* image;
        const char* reason;
    };
    const Case cases[] = {
        {"missing.img", "No such file or directory"},
        {"dir.img", "Is a directory"},
        {"fifo.img", "not a regular file"},
        {"empty.img", "shorter than the 1024 bytes of a vector table"},
        {"short.img", "shorter than the 1024 bytes of a vector table"},
    };
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"mem", "x.dat"}, {"mem", "con"}, {"p.ivt", "mem"}, {}}) {
            Result r = s.Run(args, {.env = {"VEXTOOL_MACHINE=" + s.Path(c.image)}});
            EXPECT_EQ(r.code, 255) << c.image;
            EXPECT_EQ(r.out, Fatal + "machine image " + s.Path(c.image) + ": " + c.reason);
        }
    }
    EXPECT_FALSE(s.Exists("X.DAT"));
}

TEST(Faults, SimulatedPcThatCannotBeMade)
{
    // The default machine is made on first use: on a full device the run ends
    // with the reason, and no half-made image is left to be used next time.
    Sandbox s;
    Sandbox elsewhere;
    TinyDevice device(s.Dir(), 0);
    if (!device.ok())
        GTEST_SKIP() << "no tmpfs can be mounted here (" << device.error() << "): full-device cases not run";
    Result r = s.Run({"mem", "con"}, {.stdoutPath = elsewhere.Path("OUT"),
                                      .env = {"VEXTOOL_MACHINE=", "XDG_STATE_HOME=" + s.Path("state")}});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(elsewhere.Read("OUT"), "\r\nFATAL ERROR: simulated PC " + s.Path("state/vextool/machine.img") +
                                         ": No space left on device");
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(s.Path("state/vextool"), ec)) << ec.message();
}

TEST(Faults, ImageWhosePagesCannotBeHad)
{
    // The image is mapped: a page the system cannot provide raises SIGBUS at
    // the access, which must end the run with a message, not kill it.
    const std::string reason = ": part of it cannot be read or written (its device is full, or it was cut short)";

    // A sparse image (truncate -s 1M) on a full tmpfs: even a read needs a page.
    {
        Sandbox s;
        Sandbox elsewhere;  // for standard output
        TinyDevice device(s.Dir(), 0, {{"P.IVT", "Int60=1234:5678\r\n"}, {"pc.img", ""}});
        if (!device.ok())
            GTEST_SKIP() << "no tmpfs can be mounted here (" << device.error() << "): full-device cases not run";
        ASSERT_EQ(truncate(s.MachinePath().c_str(), 0x100000), 0) << std::strerror(errno);
        for (const std::vector<std::string>& args : {std::vector<std::string>{"mem", "con"}, {"p.ivt", "mem"}}) {
            Result r = s.Run(args, {.stdoutPath = elsewhere.Path("OUT")});
            EXPECT_EQ(r.code, 255) << args[0];
            EXPECT_EQ(elsewhere.Read("OUT"), "\r\nFATAL ERROR: machine image " + s.MachinePath() + reason);
        }
    }

    // An image cut short by another program while a patch run has it mapped:
    // the run waits on a full pipe, the image is emptied, the run goes on.
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    std::string file;
    for (int i = 0x40; i < 0x100; ++i)
        file += support::InterruptLine(i, 0xA000 + i, i);
    s.Write("ALL.IVT", file);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETPIPE_SZ, 4096), 4096);
    pid_t pid = s.Start({"all.ivt", "mem"}, fds[1]);
    e2e::Reaped reaped(pid);
    close(fds[1]);
    ASSERT_TRUE(e2e::Eventually([&] { return e2e::IsAsleep(pid); }));
    ASSERT_EQ(truncate(s.MachinePath().c_str(), 0), 0);
    Result run = e2e::Finish(pid, fds[0]);
    close(fds[0]);
    const std::string& out = run.out;
    EXPECT_EQ(run.code, 255);
    EXPECT_TRUE(out.ends_with("\r\n\r\nFATAL ERROR: machine image " + s.MachinePath() + reason)) << out.substr(out.size() - 300);
    EXPECT_EQ(out.find("PATCHing current Interrupt $FF"), std::string::npos);
}

TEST(Faults, ImageHeldByAPatchRun)
{
    // The test holds the lock as a patch run in progress would. A run that
    // only reads takes no lock and is done at once; a patch run waits for the
    // lock before it reads the first vector it shows, and sees the change made
    // meanwhile; one that does not get the lock in a few seconds ends with a
    // machine message and changes nothing.
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    s.Write("P.IVT", "Int60=1234:5678\r\n");
    int image = open(s.MachinePath().c_str(), O_RDWR);
    ASSERT_GE(image, 0);
    ASSERT_EQ(flock(image, LOCK_EX), 0);

    Result r = s.Run({"mem", "x.dat"});
    EXPECT_EQ(r.code, 0) << r.out;
    std::vector<std::uint8_t> machine = s.Machine();
    EXPECT_EQ(s.Read("X.DAT"), std::string(machine.begin(), machine.begin() + 1024));

    int out = open(s.Path("OUT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = s.Start({"p.ivt", "mem"}, out);
    e2e::Reaped reaped(pid);
    close(out);
    // The run asks for the lock after its first warning line, which it shows
    // at once; then it holds no lock while it waits.
    ASSERT_TRUE(e2e::Eventually([&] { return s.Read("OUT").find(Warning) != std::string::npos; }))
        << "the program did not come to the patches";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(e2e::LocksOf(pid).empty()) << "the program took the image while it was held";
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program ended while the image was held";
    EXPECT_EQ(s.Read("OUT").find("PATCHing"), std::string::npos) << "a vector read before the machine is free";

    const unsigned char patched[4] = {0x22, 0x22, 0x11, 0x11};
    ASSERT_EQ(pwrite(image, patched, 4, 0x60 * 4), 4);
    close(image);  // releases the lock

    EXPECT_EQ(e2e::ExitCode(pid), 0);
    EXPECT_NE(s.Read("OUT").find("PATCHing current Interrupt $60 from 1111:2222 to 1234:5678\r\n"), std::string::npos)
        << s.Read("OUT");
    EXPECT_EQ(VectorOf(s.Machine(), 0x60), 0x12345678u);

    // Held for good: the run gives up after its bounded wait, also when it
    // was started with every signal blocked (a timer's could not end the wait).
    std::vector<std::uint8_t> before = s.Machine();
    image = open(s.MachinePath().c_str(), O_RDWR);
    ASSERT_EQ(flock(image, LOCK_EX), 0);
    s.Write("Q.IVT", "Int61=1234:5678\r\n");
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "every signal blocked" : "no signal blocked");
        r = s.Run({"q.ivt", "mem"}, {.seconds = 20, .blockSignals = blocked});
        EXPECT_EQ(r.code, 255);
        EXPECT_TRUE(r.out.ends_with(Warning + "\r\nFATAL ERROR: machine image " + s.MachinePath() +
                                    ": in use: another run is changing it (waited 5 seconds)"))
            << r.out;
        EXPECT_TRUE(s.Machine() == before);
    }
    close(image);
}

TEST(Faults, KilledPatchRunLeavesWholeVectors)
{
    // A patch of all 256 vectors, stopped and killed after some of its patch
    // lines: every vector holds its old value or its new one, never a mix; the
    // patched ones are those whose line was written, in ascending order; and the
    // image is free again for the next run.
    Sandbox s;
    std::vector<std::uint8_t> before = e2e::SampleMachine();
    s.SetMachine(before);
    std::string file;
    auto newValue = [](int i) { return static_cast<std::uint32_t>(0xB000 + i) << 16 | static_cast<std::uint32_t>(0xC000 + i); };
    for (int i = 0; i < 256; ++i)
        file += support::InterruptLine(i, 0xB000 + i, 0xC000 + i);
    s.Write("ALL.IVT", file);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETPIPE_SZ, 4096), 4096);  // so the run cannot finish meanwhile
    pid_t pid = s.Start({"all.ivt", "mem"}, fds[1]);
    e2e::Reaped reaped(pid);
    close(fds[1]);
    std::string out;
    char buf[32];
    while (std::count(out.begin(), out.end(), '\n') < 7 + 1 + 10) {  // announcement, warning, 10 patch lines
        ssize_t n = e2e::ReadSome(fds[0], buf, sizeof buf);
        ASSERT_GT(n, 0) << out;
        out.append(buf, static_cast<std::size_t>(n));
    }
    kill(pid, SIGSTOP);
    kill(pid, SIGKILL);
    EXPECT_EQ(e2e::ExitCode(pid), 128 + SIGKILL);
    // What the program wrote before it died, read or still in the pipe.
    out += e2e::ReadToEnd(fds[0]);
    close(fds[0]);

    std::size_t written = 0;
    for (std::size_t at = out.find("PATCHing"); at != std::string::npos; at = out.find("PATCHing", at + 1))
        ++written;
    std::vector<std::uint8_t> after = s.Machine();
    std::size_t set = 0;
    for (int i = 0; i < 256; ++i) {
        std::uint32_t v = VectorOf(after, i);
        EXPECT_TRUE(v == VectorOf(before, i) || v == newValue(i)) << "vector " << i << " is " << std::hex << v;
        if (v == newValue(i)) {
            EXPECT_EQ(static_cast<std::size_t>(i), set) << "patched out of order";
            ++set;
        }
    }
    // Each line is written before its vector is set: the kill can fall between.
    EXPECT_TRUE(set == written || set + 1 == written) << set << " set, " << written << " lines";
    EXPECT_GE(set, 9u);
    EXPECT_LT(set, 256u);
    // Nothing else in the image changed, and the lock went with the process.
    EXPECT_TRUE(std::equal(after.begin() + 1024, after.end(), before.begin() + 1024));
    Result r = s.Run({"mem", "con"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("$05   B005:C005\r\n"), std::string::npos);
}

TEST(Faults, ManyPatchRunsOfOneVectorFormOneChain)
{
    // Each run moves vector 60h from what it finds to a value of its own, and
    // sets a vector of its own. Runs that overlapped would find the same old
    // value; runs kept apart by the lock report a single chain from the first
    // value to the last, every run once, and lose none of their own vectors.
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    constexpr int Runs = 32;
    for (int k = 0; k < Runs; ++k)
        s.Write("P" + std::to_string(k) + ".IVT",
                support::InterruptLine(0x60, 0x2000 + k, 0x0060) + support::InterruptLine(0x80 + k, 0x3000 + k, 0x0080));
    std::vector<std::thread> threads;
    std::vector<Result> results(Runs);
    for (int k = 0; k < Runs; ++k)
        threads.emplace_back([&, k] {
            // Each run its own standard output: the sandbox's capture file is one for all.
            std::string out = "OUT" + std::to_string(k);
            results[k] = s.Run({"p" + std::to_string(k) + ".ivt", "mem"}, {.stdoutPath = s.Path(out)});
            results[k].out = s.Read(out);
        });
    for (auto& t : threads)
        t.join();

    std::map<std::string, std::string> next;  // from -> to
    std::set<std::string> targets;
    for (int k = 0; k < Runs; ++k) {
        EXPECT_EQ(results[k].code, 0);
        std::size_t at = results[k].out.find("PATCHing current Interrupt $60 from ");
        ASSERT_NE(at, std::string::npos) << results[k].out;
        std::string from = results[k].out.substr(at + 36, 9);
        std::string to = results[k].out.substr(at + 49, 9);
        EXPECT_EQ(to, Hex4(0x2000 + k) + ":0060");
        EXPECT_TRUE(next.emplace(from, to).second) << "two runs found 60h at " << from;
        targets.insert(to);
    }
    std::string value = "0000:0000";
    int steps = 0;
    for (; steps < Runs && next.count(value); ++steps)
        value = next[value];
    EXPECT_EQ(steps, Runs);
    std::vector<std::uint8_t> after = s.Machine();
    EXPECT_EQ(value, Hex4(after[0x60 * 4 + 3] << 8 | after[0x60 * 4 + 2]) + ":" +
                         Hex4(after[0x60 * 4 + 1] << 8 | after[0x60 * 4]));
    EXPECT_EQ(targets.size(), static_cast<std::size_t>(Runs));
    for (int k = 0; k < Runs; ++k)
        EXPECT_EQ(VectorOf(after, 0x80 + k), static_cast<std::uint32_t>(0x3000 + k) << 16 | 0x80u);
}

TEST(Faults, PatchRunThatWaitedKeepsTheMachinesOwnLoadTimeValues)
{
    // A patches 21h and then blocks on its full pipe, holding the image; B
    // starts meanwhile, patches 21h too and has to wait for A. What A had in
    // 21h is no load-time value of B's: when both have ended, 21h holds the
    // machine's own handler again.
    Sandbox s;
    std::vector<std::uint8_t> before = e2e::SampleMachine();
    s.SetMachine(before);
    std::string a = support::InterruptLine(0x21, 0xAAAA, 0x0001);
    for (int i = 0x80; i < 0x100; ++i)  // enough patch lines to fill the pipe
        a += support::InterruptLine(i, 0xA000 + i, i);
    s.Write("A.IVT", a);
    s.Write("B.IVT", support::InterruptLine(0x21, 0xBBBB, 0x0002));
    int pipeA = -1;
    pid_t runA = StartHeldOnPipe(s, {"a.ivt", "mem"}, pipeA);
    e2e::Reaped reapedA(runA);
    ASSERT_EQ(VectorOf(s.Machine(), 0x21), 0xAAAA0001u) << "A has not patched 21h yet";

    int out = open(s.Path("OUT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t runB = s.Start({"b.ivt", "mem"}, out);
    e2e::Reaped reapedB(runB);
    close(out);
    // B has its machine and waits for the lock.
    ASSERT_TRUE(e2e::Eventually([&] { return s.Read("OUT").find(Warning) != std::string::npos; }));
    Result finished = e2e::Finish(runA, pipeA);
    close(pipeA);
    EXPECT_EQ(finished.code, 0);
    EXPECT_EQ(e2e::ExitCode(runB), 0);

    EXPECT_NE(s.Read("OUT").find("PATCHing current Interrupt $21 from 0116:109E to BBBB:0002\r\n"), std::string::npos)
        << s.Read("OUT");
    std::vector<std::uint8_t> after = s.Machine();
    for (int n : support::LoadTimeVectors)
        EXPECT_EQ(VectorOf(after, n), VectorOf(before, n)) << "load-time vector " << n;
}

TEST(Faults, PatchRunEndedBySignalPutsLoadTimeVectorsBack)
{
    // A patch of the 19 load-time vectors and of 80h to FFh, held on its full
    // pipe after some of the latter, on a named image and on the simulated
    // PC; meanwhile someone else sets 24h. A signal then ends the run: the
    // load-time vectors hold their values from before the run again, but for
    // 24h, whose newer change is kept; the others the run set stay set, as at
    // a normal end; the run ends by that signal; and the image is free.
    const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPWR, SIGRTMIN + 1};
    auto patched = [](int n) { return static_cast<std::uint32_t>(0xA000 + n) << 16 | (0x0100u + n); };
    constexpr std::uint32_t Others = 0xDDDD0004;  // what someone else puts into 24h
    for (bool simulated : {false, true}) {
        for (int sig : signals) {
            SCOPED_TRACE(std::string(simulated ? "simulated PC, " : "image, ") + strsignal(sig));
            Sandbox s;
            Options options;
            std::string image = "pc.img";
            if (simulated) {
                options.env = {"VEXTOOL_MACHINE="};
                image = "state/vextool/machine.img";
                ASSERT_EQ(s.Run({"mem", "con"}, options).code, 0);  // makes it
            } else {
                s.SetMachine(e2e::SampleMachine());
            }
            auto machine = [&] {
                std::string bytes = s.Read(image);
                return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
            };
            std::vector<std::uint8_t> before = machine();
            std::string file;
            for (int n = 0; n < 256; ++n)
                if (support::IsLoadTimeVector(n) || n >= 0x80)
                    file += support::InterruptLine(n, patched(n) >> 16, patched(n) & 0xFFFF);
            s.Write("ALL.IVT", file);

            int out = -1;
            pid_t pid = StartHeldOnPipe(s, {"all.ivt", "mem"}, out, options);
            e2e::Reaped reaped(pid);
            for (int n : support::LoadTimeVectors)
                ASSERT_EQ(VectorOf(machine(), n), patched(n)) << "not yet set: " << n;
            int fd = open(s.Path(image).c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(pwrite(fd, &Others, 4, 0x24 * 4), 4);
            close(fd);
            kill(pid, sig);
            EXPECT_EQ(e2e::ExitCode(pid), 128 + sig);
            std::string said = e2e::ReadToEnd(out);
            close(out);

            // The run slept writing a line, so the vectors of all lines before it are set.
            std::size_t lines = 0;
            for (std::size_t at = said.find("PATCHing"); at != std::string::npos; at = said.find("PATCHing", at + 1))
                ++lines;
            std::vector<std::uint8_t> after = machine();
            std::size_t line = 0;
            for (int n = 0; n < 256; ++n) {
                bool inPatch = support::IsLoadTimeVector(n) || n >= 0x80;
                std::uint32_t expected = n == 0x24                       ? Others
                                         : support::IsLoadTimeVector(n) ? VectorOf(before, n)
                                         : inPatch && line < lines      ? patched(n)
                                                                        : VectorOf(before, n);
                EXPECT_EQ(VectorOf(after, n), expected) << "vector " << n;
                line += inPatch;
            }
            EXPECT_GT(lines, std::size(support::LoadTimeVectors));
            EXPECT_LT(lines, line);
            EXPECT_TRUE(std::equal(after.begin() + 1024, after.end(), before.begin() + 1024));
            s.Write("IVT.IVT", "Int60=1234:5678\r\n");
            EXPECT_EQ(s.Run({"ivt.ivt", "mem"}, options).code, 0) << "the image is still held";
        }
    }
}

TEST(Faults, ParallelPatchRunsPutEveryLoadTimeVectorBack)
{
    // Workers run patch runs of the 19 load-time vectors and of 80h to FFh,
    // each worker with values of its own, over and over; each patch line is
    // written to a file at once, so that a run holds the image a while and
    // the others start meanwhile. At the end every load-time vector holds its
    // value from before the first run (no run took another one's patch for
    // the machine's own), and every other one a value of some worker's.
    Sandbox s;
    std::vector<std::uint8_t> before = e2e::SampleMachine();
    s.SetMachine(before);
    constexpr int Workers = 8, RunsEach = 25;
    auto value = [](int w, int n) { return static_cast<std::uint32_t>(0x1000 * (w + 1) + n) << 16 | (0x0100u + n); };
    for (int w = 0; w < Workers; ++w) {
        std::string file;
        for (int n = 0; n < 256; ++n)
            if (support::IsLoadTimeVector(n) || n >= 0x80)
                file += support::InterruptLine(n, value(w, n) >> 16, value(w, n) & 0xFFFF);
        s.Write("W" + std::to_string(w) + ".IVT", file);
    }
    std::vector<int> failed(Workers, 0);
    std::vector<std::thread> threads;
    for (int w = 0; w < Workers; ++w)
        threads.emplace_back([&, w] {
            std::string out = s.Path("OUT" + std::to_string(w));
            for (int k = 0; k < RunsEach; ++k)
                failed[w] += s.Run({"w" + std::to_string(w) + ".ivt", "mem"}, {.stdoutPath = out}).code != 0;
        });
    for (auto& t : threads)
        t.join();
    for (int w = 0; w < Workers; ++w)
        EXPECT_EQ(failed[w], 0) << "runs of worker " << w << " that did not end with 0";
    std::vector<std::uint8_t> after = s.Machine();
    for (int n = 0; n < 256; ++n) {
        std::uint32_t v = VectorOf(after, n);
        if (support::IsLoadTimeVector(n) || n < 0x80) {
            EXPECT_EQ(v, VectorOf(before, n)) << "vector " << n << " is " << std::hex << v;
        } else {
            bool someWorkers = false;
            for (int w = 0; w < Workers; ++w)
                someWorkers |= v == value(w, n);
            EXPECT_TRUE(someWorkers) << "vector " << n << " is " << std::hex << v;
        }
    }
}
