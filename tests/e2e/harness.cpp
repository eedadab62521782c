// Runs the built host program in a fresh temporary directory, as a user would.
// SPDX-License-Identifier: MIT
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace e2e {

namespace {

int Status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

using Clock = std::chrono::steady_clock;

Clock::time_point After(int seconds) { return Clock::now() + std::chrono::seconds(seconds); }

// The milliseconds left until the deadline, 0 once it has passed.
int Left(Clock::time_point deadline)
{
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}

// ExitCode with a deadline.
int Reap(pid_t pid, Clock::time_point deadline)
{
    int status = 0;
    for (;;) {
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return Status(status);
        if (ended < 0 && errno != EINTR)
            return -1;
        if (Left(deadline) == 0)
            break;
        usleep(2000);
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -2;
}

// Waits for fd to have bytes, or its end, until the deadline; false if it has none by then.
bool Readable(int fd, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, Left(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// ReadToEnd with a deadline; ended tells whether the end came by then.
std::string ReadUntil(int fd, Clock::time_point deadline, bool& ended)
{
    std::string out;
    char buf[4096];
    ended = false;
    // The deadline checked before each read too: a program that writes on
    // and on would otherwise be read for ever.
    while (Left(deadline) > 0 && Readable(fd, deadline)) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::vector<std::string> Environment(const Sandbox& s, const Options& o)
{
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",
        "HOME=" + s.Path("home"),
        "XDG_STATE_HOME=" + s.Path("state"),
        "VEXTOOL_MACHINE=" + s.MachinePath(),
    };
    for (const std::string& e : o.env) {
        std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(env, [&](const std::string& x) { return x.rfind(name, 0) == 0; });
        if (e != name || e.back() != '=')
            env.push_back(e);
    }
    std::erase_if(env, [](const std::string& x) { return x.back() == '='; });
    return env;
}

// Standard input or output from the file named, if any.
void Redirect(const std::string& path, int fd, int flags)
{
    if (path.empty())
        return;
    int file = open(path.c_str(), flags, 0644);
    if (file < 0)
        _exit(122);
    dup2(file, fd);
    close(file);
}

[[noreturn]] void Exec(const Sandbox& s, const std::vector<std::string>& args, const Options& o)
{
    if (o.uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(o.gid)) != 0 ||
                       setuid(static_cast<uid_t>(o.uid)) != 0))
        _exit(123);
    if (chdir(s.Dir().c_str()) != 0)
        _exit(120);
    if (o.blockSignals) {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, nullptr);  // inherited across the exec
    }
    std::vector<std::string> env = Environment(s, o);
    const char* program = o.program.empty() ? VEXTOOL_BINARY : o.program.c_str();
    std::vector<char*> argv = {const_cast<char*>(program)};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(program, argv.data(), envp.data());
    _exit(121);
}

}  // namespace

Sandbox::Sandbox()
{
    char pattern[] = "/tmp/vextool-e2e-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp");
    dir_ = pattern;
}

Sandbox::~Sandbox()
{
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
}

void Sandbox::Write(const std::string& name, const std::string& bytes) const
{
    std::ofstream(Path(name), std::ios::binary) << bytes;
}

std::string Sandbox::Read(const std::string& name) const
{
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool Sandbox::Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }

void Sandbox::SetMachine(const std::vector<std::uint8_t>& image)
{
    Write("pc.img", std::string(image.begin(), image.end()));
}

std::vector<std::uint8_t> Sandbox::Machine() const
{
    std::string s = Read("pc.img");
    return {s.begin(), s.end()};
}

Result Sandbox::Run(const std::vector<std::string>& args, const Options& o) const
{
    // A broken pipe: its read end closed before the program starts, so that
    // its first write fails, however soon it comes.
    int pipeOut = -1;
    std::string captured = Path(".stdout");
    if (o.brokenPipe) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            throw std::runtime_error("pipe");
        close(pipeFds[0]);
        pipeOut = pipeFds[1];
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (o.closeStdout) {
            close(STDOUT_FILENO);
        } else if (o.brokenPipe) {
            dup2(pipeOut, STDOUT_FILENO);
            close(pipeOut);
        } else {
            Redirect(o.stdoutPath.empty() ? captured : o.stdoutPath, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        }
        Redirect(o.stdinPath.empty() ? "/dev/null" : o.stdinPath, STDIN_FILENO, O_RDONLY);
        // No controlling terminal: the key waits return at once.
        setsid();
        if (o.fileSizeLimit >= 0) {
            rlimit r{static_cast<rlim_t>(o.fileSizeLimit), static_cast<rlim_t>(o.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &r);
        }
        Exec(*this, args, o);
    }
    if (o.brokenPipe)
        close(pipeOut);
    Result r;
    r.code = ExitCode(pid, o.seconds);
    if (!o.closeStdout && !o.brokenPipe && o.stdoutPath.empty()) {
        r.out = Read(".stdout");
        unlink(captured.c_str());
    }
    return r;
}

pid_t Sandbox::Start(const std::vector<std::string>& args, int stdoutFd, const Options& o) const
{
    pid_t pid = fork();
    if (pid == 0) {
        dup2(stdoutFd, STDOUT_FILENO);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        // Nothing else of the test: not the read end of its pipe (the program
        // would never see it close), not its lock on the image.
        close_range(3, ~0u, 0);
        setsid();
        Exec(*this, args, o);
    }
    return pid;
}

int ExitCode(pid_t pid, int seconds) { return Reap(pid, After(seconds)); }

ssize_t ReadSome(int fd, char* buf, std::size_t size, int seconds)
{
    Clock::time_point deadline = After(seconds);
    for (;;) {
        if (!Readable(fd, deadline))
            return -1;
        ssize_t n = read(fd, buf, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

std::string ReadToEnd(int fd, int seconds)
{
    bool ended = false;
    return ReadUntil(fd, After(seconds), ended);
}

Result Finish(pid_t pid, int fd, int seconds)
{
    Clock::time_point deadline = After(seconds);
    bool ended = false;
    Result r;
    r.out = ReadUntil(fd, deadline, ended);
    // Output that has not ended by the deadline: the program is ended now.
    r.code = Reap(pid, ended ? deadline : Clock::now());
    if (!ended)
        r.code = -2;
    return r;
}

Reaped::~Reaped()
{
    // Neither waiting nor reaping: 0 while pid is a child of the test's,
    // ended or not, ECHILD once it has been reaped.
    siginfo_t info{};
    if (pid_ > 0 && waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
        ExitCode(pid_, 0);
}

char ProcessState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t end = all.rfind(')');
    return end != std::string::npos && end + 2 < all.size() ? all[end + 2] : '?';
}

bool IsAsleep(pid_t pid) { return ProcessState(pid) == 'S'; }

std::vector<std::string> LocksOf(pid_t pid)
{
    std::vector<std::string> lines;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
        if (line.find(" " + std::to_string(pid) + " ") != std::string::npos)
            lines.push_back(line);
    return lines;
}

bool InLineMode(int master)
{
    termios t{};
    return tcgetattr(master, &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
}

bool Eventually(const std::function<bool()>& test, int seconds)
{
    for (int i = 0; i < seconds * 100; ++i) {
        if (test())
            return true;
        usleep(10000);
    }
    return false;
}

pid_t Sandbox::StartOnTerminal(const std::vector<std::string>& args, int& master, const Options& o, pid_t* job) const
{
    // A terminal in its usual line mode, without output processing, so the
    // program's bytes arrive as written.
    termios mode{};
    cfmakeraw(&mode);
    mode.c_lflag |= ICANON | ECHO | ISIG;
    mode.c_cc[VINTR] = 0x03;  // Ctrl-C
    mode.c_cc[VQUIT] = 0x1C;
    mode.c_cc[VSUSP] = 0x1A;  // Ctrl-Z
    mode.c_cc[VEOF] = 0x04;
    mode.c_cc[VMIN] = 1;
    int report[2] = {-1, -1};  // the job's process id, from the shell
    if (job != nullptr && pipe(report) != 0)
        throw std::runtime_error("pipe");
    pid_t pid = forkpty(&master, nullptr, &mode, nullptr);
    if (pid == 0) {
        Redirect(o.stdinPath, STDIN_FILENO, O_RDONLY);
        Redirect(o.stdoutPath, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        if (job == nullptr)
            Exec(*this, args, o);
        // The shell: the job in a process group of its own, in the
        // foreground, before it runs (standard error is still the terminal).
        int go[2];
        if (pipe(go) != 0)
            _exit(124);
        pid_t program = fork();
        if (program == 0) {
            setpgid(0, 0);
            close(go[1]);  // so that a shell gone before its word ends the wait
            char c;
            if (read(go[0], &c, 1) != 1)
                _exit(125);
            close_range(3, ~0u, 0);
            Exec(*this, args, o);
        }
        setpgid(program, program);
        tcsetpgrp(STDERR_FILENO, program);
        if (write(report[1], &program, sizeof program) != sizeof program || write(go[1], "g", 1) != 1)
            _exit(126);
        int status = 0;
        while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
        }
        _exit(Status(status));
    }
    if (job != nullptr) {
        close(report[1]);
        if (read(report[0], job, sizeof *job) != sizeof *job)
            *job = -1;
        close(report[0]);
    }
    return pid;
}

Result Sandbox::RunOnTerminal(const std::vector<std::string>& args, int keys, int* keysTaken,
                              bool* terminalRestored, const Options& o) const
{
    int master = -1;
    pid_t pid = StartOnTerminal(args, master, o);
    Clock::time_point deadline = After(o.seconds);
    Result r;
    int sent = 0;
    int lineEnds = 0;
    bool waiting = false;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        int ready = poll(&p, 1, std::min(3000, Left(deadline)));
        if (ready <= 0 || Left(deadline) == 0) {
            // Quiet for long: the program waits for a key it does not get
            // (or it has run too long).
            waiting = true;
            break;
        }
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;  // the program has ended
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == 'k')
                continue;  // a key echoed before the program turned echo off
            r.out += buf[i];
            if (buf[i] == '\n')
                ++lineEnds;
        }
        // One key for every vector line shown (the heading and rule need none).
        while (sent < keys && sent < lineEnds - 2)
            if (write(master, "k", 1) == 1)
                ++sent;
    }
    if (terminalRestored != nullptr)
        *terminalRestored = InLineMode(master);
    // A waiting program is killed at once, any other once the time is up.
    r.code = Reap(pid, waiting ? Clock::now() : deadline);
    if (waiting)
        r.code = -2;
    close(master);
    if (keysTaken != nullptr)
        *keysTaken = sent;
    return r;
}

void SetVector(std::vector<std::uint8_t>& image, int n, std::uint16_t segment, std::uint16_t offset)
{
    image[n * 4] = static_cast<std::uint8_t>(offset);
    image[n * 4 + 1] = static_cast<std::uint8_t>(offset >> 8);
    image[n * 4 + 2] = static_cast<std::uint8_t>(segment);
    image[n * 4 + 3] = static_cast<std::uint8_t>(segment >> 8);
}

std::vector<std::uint8_t> SampleMachine()
{
    std::vector<std::uint8_t> image(0x100000, 0);
    for (const support::SampleVector& v : support::SampleVectors)
        SetVector(image, v.number, v.segment, v.offset);
    SetVector(image, support::SampleLiveOnly.number, support::SampleLiveOnly.segment, support::SampleLiveOnly.offset);
    image[support::SampleIret.segment * 16 + support::SampleIret.offset] = 0xCF;
    return image;
}

std::string CrLf(const std::string& lfText)
{
    std::string out;
    for (char c : lfText) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

namespace expect {

const std::string Banner = CrLf(
    "\n"
    "VEXTOOL v1.01 - utility for processing/converting Interrupt Vector Table files\n"
    "                Release of 22 December 2026 - free software, no warranty\n"
    "\n");

std::string Announcement(const std::string& in, const std::string& out, const std::string& type)
{
    return Banner + CrLf("INPUT  filename: " + in + "\nOUTPUT filename: " + out + "\nConversion Type: " + type + "\n");
}

const std::string Warning = "*** Use this undocumented function with extreme care!!!! ***\r\n";

std::string SampleListing(bool iretAtZero)
{
    std::string s = "INT    VECTOR    POINTS TO\r\n---    ------    ---------\r\n";
    for (int i = 0; i < 256; ++i) {
        char line[40];
        unsigned segment = 0, offset = 0;
        for (const support::SampleVector& v : support::SampleVectors)
            if (v.number == i)
                segment = v.segment, offset = v.offset;
        std::snprintf(line, sizeof line, "$%02X   %04X:%04X", i, segment, offset);
        s += line;
        if (segment == 0 && offset == 0)
            s += "  NULL ";
        if (i == support::SampleIret.number || (iretAtZero && segment == 0 && offset == 0))
            s += "  IRET ";
        s += "\r\n";
    }
    return s;
}

}  // namespace expect

std::string SampleDat()
{
    std::vector<std::uint8_t> m = SampleMachine();
    SetVector(m, support::SampleLiveOnly.number, 0, 0);
    return std::string(m.begin(), m.begin() + 1024);
}

std::uint32_t VectorOf(const std::vector<std::uint8_t>& image, int n)
{
    return image[n * 4] | image[n * 4 + 1] << 8 | image[n * 4 + 2] << 16 |
           static_cast<std::uint32_t>(image[n * 4 + 3]) << 24;
}

}  // namespace e2e
