// Runs the built host program in a fresh temporary directory, as a user would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Result {
    int code = -1;       // exit code, or 128 + signal
    std::string out;     // standard output
};

struct Options {
    std::string stdoutPath;   // standard output to this file instead of a capture
    bool closeStdout = false; // standard output closed (>&-)
    long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes, -1 for none
    bool brokenPipe = false;  // standard output a pipe whose reader has gone
    std::vector<std::string> env;  // extra NAME=VALUE
};

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& Dir() const { return dir_; }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;

    // The memory image the program sees as the PC (VEXTOOL_MACHINE).
    void SetMachine(const std::vector<std::uint8_t>& image);
    std::vector<std::uint8_t> Machine() const;
    std::string MachinePath() const { return Path("pc.img"); }

    // The program with these words as its command line.
    Result Run(const std::vector<std::string>& args, const Options& options = {}) const;
    // The same under a terminal (a pty). Up to `keys` keys are typed, one for
    // each vector line shown; code is -2 when the program was still waiting
    // after three quiet seconds (it is then killed).
    Result RunOnTerminal(const std::vector<std::string>& args, int keys, int* keysTaken = nullptr,
                         bool* terminalRestored = nullptr) const;

private:
    std::string dir_;
};

// A 1 MiB PC image with a few vectors set: 00h = 0294:10A8, 01h = 0070:06F4,
// 08h = F000:FEA5, 21h = 0116:109E, the byte at 0070:06F4 an IRET.
std::vector<std::uint8_t> SampleMachine();
void SetVector(std::vector<std::uint8_t>& image, int n, std::uint16_t segment, std::uint16_t offset);

std::string CrLf(const std::string& lfText);  // "\n" to "\r\n"

// What the program writes, as the tests expect it.
namespace expect {
// The four banner lines.
extern const std::string Banner;
// The banner and the three announcement lines; the names as the program
// aligns them (right-aligned name in 8 characters, then the extension).
std::string Announcement(const std::string& in, const std::string& out, const std::string& type);
// The line a patch run prints before and after its patches.
extern const std::string Warning;
}  // namespace expect

// The DAT image of SampleMachine's table with 21h null: 00h, 01h, 08h set.
std::string SampleDat();
// Vector n of an image as segment << 16 | offset.
std::uint32_t VectorOf(const std::vector<std::uint8_t>& image, int n);

}  // namespace e2e
