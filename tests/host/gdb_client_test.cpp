// The debugger-port client: the packet parser as a table of streams, and the
// client against a scripted stub on a Unix socket (acknowledgements, stop
// replies of the stub's own, refused and garbled packets, silence, floods,
// stray replies, the detach of a stub that speaks of processes).
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "machine/host/gdb_remote.h"
#include "machine/host/host.h"

namespace {

std::string Frame(const std::string& payload)
{
    unsigned sum = 0;
    for (unsigned char c : payload)
        sum += c;
    char tail[4];
    snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    return "$" + payload + tail;
}

// --- The parser --------------------------------------------------------------

struct ScanCase {
    const char* name;
    std::string stream;
    Scan kind;
    std::size_t used;
    std::string payload;
};

TEST(GdbPacket, ScansTheFirstItemOfAStream)
{
    const ScanCase cases[] = {
        {"ack", "+$OK#9a", Scan::Ack, 1, ""},
        {"nak", "-", Scan::Nak, 1, ""},
        {"packet", "$OK#9a+", Scan::Packet, 6, "OK"},
        {"noise before", "\r\nxx$OK#9a", Scan::Packet, 10, "OK"},
        {"escaped, upper-case checksum", "$}]#DA", Scan::Packet, 6, "}"},
        {"run length", Frame("0* "), Scan::Packet, 7, "0000"},
        {"escapes", Frame("}\x03}\x04}\x0a"), Scan::Packet, 10, "#$*"},
        {"empty payload", "$#00", Scan::Packet, 4, ""},
        {"notification", "%" + Frame("Stop:T05").substr(1), Scan::Notification, 12, "Stop:T05"},
        {"no checksum yet", "$OK#9", Scan::Incomplete, 0, ""},
        {"no end yet", "$0000", Scan::Incomplete, 0, ""},
        {"only noise", "abc", Scan::Incomplete, 3, ""},
        {"wrong checksum", "$OK#00", Scan::BadChecksum, 6, ""},
        {"checksum not hex", "$OK#zz", Scan::Malformed, 6, ""},
        {"cut off by a new packet", "$00$OK#9a", Scan::Malformed, 3, ""},
        {"run length first", Frame("* "), Scan::Malformed, 6, ""},
        {"escape at the end", Frame("1}"), Scan::Malformed, 6, ""},
        {"run count below its bias", Frame("1*\x10"), Scan::Malformed, 7, ""},
    };
    for (const auto& c : cases) {
        std::uint8_t payload[MaxPayload];
        Scanned s = ScanPacket(reinterpret_cast<const std::uint8_t*>(c.stream.data()), c.stream.size(), payload,
                               sizeof payload);
        EXPECT_EQ(static_cast<int>(s.kind), static_cast<int>(c.kind)) << c.name;
        EXPECT_EQ(s.used, c.used) << c.name;
        if (c.kind == Scan::Packet || c.kind == Scan::Notification) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(payload), s.length), c.payload) << c.name;
        }
    }
}

TEST(GdbPacket, RefusesAPayloadLargerThanItsBuffer)
{
    std::string stream = Frame(std::string(17, 'a'));
    std::uint8_t payload[16];
    Scanned s = ScanPacket(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(), payload, sizeof payload);
    EXPECT_EQ(static_cast<int>(s.kind), static_cast<int>(Scan::Malformed));
    stream = Frame("a*~");  // a run past the buffer
    s = ScanPacket(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(), payload, sizeof payload);
    EXPECT_EQ(static_cast<int>(s.kind), static_cast<int>(Scan::Malformed));
}

TEST(GdbPacket, FramesWithEscapes)
{
    char out[32];
    std::size_t n = FramePacket("a#$}*", 5, out, sizeof out);
    EXPECT_EQ(std::string(out, n), Frame("a}\x03}\x04}]}\x0a"));
    EXPECT_EQ(FramePacket("abc", 3, out, 6), 0u);  // does not fit
}

struct ReplyCase {
    std::string payload;
    Reply memory;  // as the reply to m with 4 bytes wanted
    Reply ok;      // as the reply to M, D or Q
    unsigned code;
};

TEST(GdbPacket, ReadsReplies)
{
    const ReplyCase cases[] = {
        {"53ff00F0", Reply::Ok, Reply::Malformed, 0},
        {"53ff", Reply::Ok, Reply::Malformed, 0},  // fewer bytes than asked
        {"53ff00f0cf", Reply::Malformed, Reply::Malformed, 0},  // more
        {"53f", Reply::Malformed, Reply::Malformed, 0},
        {"53fg", Reply::Malformed, Reply::Malformed, 0},
        {"OK", Reply::Malformed, Reply::Ok, 0},
        {"E14", Reply::Error, Reply::Error, 0x14},
        {"E.not mapped", Reply::Error, Reply::Error, 0},
        {"", Reply::Empty, Reply::Empty, 0},
        {"E1x", Reply::Malformed, Reply::Malformed, 0},
    };
    for (const auto& c : cases) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(c.payload.data());
        std::uint8_t out[4] = {};
        std::size_t got;
        unsigned code = 99;
        EXPECT_EQ(static_cast<int>(ParseMemoryReply(p, c.payload.size(), out, 4, got, code)), static_cast<int>(c.memory))
            << c.payload;
        if (c.memory == Reply::Error) {
            EXPECT_EQ(code, c.code) << c.payload;
        }
        if (c.memory == Reply::Ok) {
            EXPECT_EQ(out[0] << 8 | out[1], 0x53FF) << c.payload;
        }
        EXPECT_EQ(static_cast<int>(ParseOkReply(p, c.payload.size(), code)), static_cast<int>(c.ok)) << c.payload;
    }
}

TEST(GdbPacket, TellsStopRepliesAndFeatures)
{
    for (std::string s : {"S05", "T05thread:01;", "W00", "X09", "O48690a"})
        EXPECT_TRUE(IsStopReply(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())) << s;
    for (std::string s : {"OK", "00", "E14", "T", "PacketSize=1000", ""})
        EXPECT_FALSE(IsStopReply(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())) << s;
    std::string features = "PacketSize=1000;qXfer:features:read+;QStartNoAckMode+;multiprocess-";
    const auto* f = reinterpret_cast<const std::uint8_t*>(features.data());
    EXPECT_TRUE(OffersFeature(f, features.size(), "QStartNoAckMode"));
    EXPECT_FALSE(OffersFeature(f, features.size(), "multiprocess"));
    EXPECT_FALSE(OffersFeature(f, features.size(), "QStartNoAck"));
    EXPECT_EQ(OfferedPacketSize(f, features.size()), 0x1000u);
    EXPECT_EQ(OfferedPacketSize(f + 16, features.size() - 16), 0u);
}

TEST(GdbPacket, FindsTheProcessOfAThread)
{
    const struct {
        const char* id;
        unsigned pid;
    } cases[] = {
        {"p01.01", 1}, {"p2a.1;", 0x2A}, {"p1.-1", 1}, {"01", 0}, {"p.1", 0}, {"p1", 0}, {"", 0}, {"p123456789.1", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessOfThread(reinterpret_cast<const std::uint8_t*>(c.id), std::strlen(c.id)), c.pid) << c.id;
}

// --- The client against a scripted stub ----------------------------------------

// One step of a stub's script: the request it waits for (its start), then the
// bytes it sends. An empty request sends at once; a step with close set ends
// the connection after its bytes.
struct Step {
    std::string request;
    std::string send;
    bool close = false;
    bool flood = false;  // send the bytes again and again, until the client has gone
};

class ScriptedStub {
public:
    explicit ScriptedStub(std::vector<Step> script) : script_(std::move(script))
    {
        char dir[] = "/tmp/gdb_client_test.XXXXXX";
        dir_ = mkdtemp(dir);
        path_ = dir_ + "/stub.sock";
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un un = {};
        un.sun_family = AF_UNIX;
        std::strcpy(un.sun_path, path_.c_str());
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&un), sizeof un), 0);
        EXPECT_EQ(listen(listener_, 1), 0);
        thread_ = std::thread([this] { Play(); });
    }
    ~ScriptedStub()
    {
        Join();
        close(listener_);
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& Path() const { return path_; }
    // Waits until the stub has played its script, or the client has gone.
    void Join()
    {
        if (!thread_.joinable())
            return;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
    }
    // The packets the client sent, and its acknowledgements, in order.
    std::vector<std::string> received;

private:
    void Play()
    {
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        std::string in;
        for (const auto& step : script_) {
            while (!step.request.empty()) {
                std::uint8_t payload[MaxPayload];
                Scanned s = ScanPacket(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), payload,
                                       sizeof payload);
                if (s.kind == Scan::Incomplete) {
                    char buffer[9000];
                    ssize_t n = read(fd, buffer, sizeof buffer);
                    if (n <= 0)
                        goto done;
                    in.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                in.erase(0, s.used);
                if (s.kind == Scan::Ack || s.kind == Scan::Nak) {
                    received.push_back(s.kind == Scan::Ack ? "+" : "-");
                    continue;
                }
                std::string got(reinterpret_cast<char*>(payload), s.length);
                received.push_back(got);
                if (got.compare(0, step.request.size(), step.request) == 0)
                    break;
            }
            if (!step.send.empty() && write(fd, step.send.data(), step.send.size()) < 0)
                break;
            while (step.flood && send(fd, step.send.data(), step.send.size(), MSG_NOSIGNAL) > 0) {
            }
            if (step.close) {
                close(fd);
                return;
            }
        }
    done:
        // Hold the connection until the client has gone (a silent stub).
        char c;
        while (read(fd, &c, 1) > 0) {
        }
        close(fd);
    }

    std::vector<Step> script_;
    std::string dir_, path_;
    int listener_ = -1;
    std::thread thread_;
};

// What QEMU answers on attach: packet size, no-ack mode, a stop reason and
// physical memory mode.
std::vector<Step> QemuLikeAttach()
{
    return {
        {"qSupported", "+" + Frame("PacketSize=1000;qXfer:features:read+;QStartNoAckMode+")},
        {"QStartNoAckMode", "+" + Frame("OK")},
        {"?", Frame("T05thread:01;")},
        {"qqemu.PhyMemMode", Frame("0")},
        {"Qqemu.PhyMemMode:1", Frame("OK")},
    };
}

std::vector<Step> Then(std::vector<Step> script, const std::vector<Step>& more)
{
    script.insert(script.end(), more.begin(), more.end());
    return script;
}

struct Client {
    GdbLink link;
    Client() { link.timeoutMs = 300; }  // "within 1 second" in the messages
    ~Client() { GdbClose(link); }
};

TEST(GdbClient, AttachesAsToQemuAndReadsAndWritesMemory)
{
    ScriptedStub stub(Then(QemuLikeAttach(), {
        {"m0,4", Frame("53ff00f0")},
        {"M1c,4:230100f0", Frame("OK")},
        {"Qqemu.PhyMemMode:0", Frame("OK")},  // as the next debugger expects it
        {"D", Frame("OK")},
    }));
    Client c;
    ASSERT_EQ(GdbOpen(c.link, stub.Path().c_str()), nullptr);
    EXPECT_FALSE(c.link.acknowledging);
    EXPECT_TRUE(c.link.physical);
    EXPECT_EQ(c.link.maxRead, 0x800u);
    std::uint8_t bytes[4];
    ASSERT_EQ(GdbReadMemory(c.link, 0, bytes, 4), nullptr);
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24, static_cast<int>(0xF000FF53));
    const std::uint8_t value[4] = {0x23, 0x01, 0x00, 0xF0};
    ASSERT_EQ(GdbWriteMemory(c.link, 0x1C, value, 4), nullptr);
    ASSERT_EQ(GdbDetach(c.link), nullptr);
    EXPECT_EQ(c.link.memoryRequests, 2u);
}

TEST(GdbClient, SkipsTheStubsOwnStopReplyAndAcknowledgesWithoutNoAckMode)
{
    // A stub that keeps acknowledgements, sends a stop reply on attach, knows
    // no physical mode and gives no packet size.
    ScriptedStub stub({
        {"", Frame("T05thread:01;")},
        {"qSupported", "+" + Frame("")},
        {"?", "+" + Frame("S05")},
        {"qqemu.PhyMemMode", "+" + Frame("")},
        {"m400,4", "+" + Frame("000*\"")},  // run length: "00000000"
        {"D", "+" + Frame("OK")},
    });
    Client c;
    ASSERT_EQ(GdbOpen(c.link, stub.Path().c_str()), nullptr);
    EXPECT_TRUE(c.link.acknowledging);
    EXPECT_FALSE(c.link.physical);
    EXPECT_EQ(c.link.maxRead, 200u);
    std::uint8_t bytes[4] = {1, 1, 1, 1};
    ASSERT_EQ(GdbReadMemory(c.link, 0x400, bytes, 4), nullptr);
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);
    ASSERT_EQ(GdbDetach(c.link), nullptr);
}

TEST(GdbClient, SendsAgainWhatTheStubRefusedAndAsksAgainForAGarbledReply)
{
    ScriptedStub stub({
        {"qSupported", "-"},  // refused: the client sends it again
        {"qSupported", "+" + Frame("PacketSize=14")},
        {"?", "+$S05#00"},  // wrong checksum: the client answers '-'
        {"", Frame("S05")},
        {"qqemu.PhyMemMode", "+" + Frame("1")},  // physical already: nothing to put back
        // A packet of 20 bytes holds 10 bytes of memory: two requests, and a
        // short reply asked again for the rest.
        {"m0,a", "+" + Frame("0102030405")},
        {"m5,6", "+" + Frame("0607080910")},
        {"ma,1", "+" + Frame("11")},
    });
    Client c;
    ASSERT_EQ(GdbOpen(c.link, stub.Path().c_str()), nullptr);
    std::uint8_t bytes[11];
    const char* fault = GdbReadMemory(c.link, 0, bytes, sizeof bytes);
    ASSERT_EQ(fault, nullptr) << fault;
    EXPECT_EQ(bytes[9], 0x10);
    EXPECT_EQ(bytes[10], 0x11);
    GdbClose(c.link);
    int naks = 0;
    for (const auto& r : stub.received)
        naks += r == "-";
    EXPECT_EQ(naks, 1);
}

struct FailureCase {
    const char* name;
    std::vector<Step> afterAttach;
    const char* fault;  // the start of the message
};

TEST(GdbClient, EveryFailureOfAMemoryRequestIsAMessage)
{
    const FailureCase cases[] = {
        {"error reply", {{"m0,4", Frame("E14")}}, "error reply E14 to m0,4"},
        {"unknown request", {{"m0,4", Frame("")}}, "the stub does not know the request m0,4"},
        {"malformed reply", {{"m0,4", Frame("xyz")}}, "a malformed reply (to m0,4)"},
        {"garbled frame", {{"m0,4", "$00$00#60"}}, "a malformed reply (to m0,4)"},
        {"wrong checksum without acks", {{"m0,4", "$00000000#00"}}, "a reply with a wrong checksum (to m0,4)"},
        {"truncated, then lost", {{"m0,4", "$0000", true}}, "connection lost"},
        {"silence", {{"m0,4", ""}}, "no answer within"},
        {"lost", {{"m0,4", "", true}}, "connection lost"},
    };
    for (const auto& c : cases) {
        ScriptedStub stub(Then(QemuLikeAttach(), c.afterAttach));
        Client client;
        ASSERT_EQ(GdbOpen(client.link, stub.Path().c_str()), nullptr) << c.name;
        std::uint8_t bytes[4];
        const char* fault = GdbReadMemory(client.link, 0, bytes, 4);
        ASSERT_NE(fault, nullptr) << c.name;
        EXPECT_EQ(std::string(fault).substr(0, std::strlen(c.fault)), c.fault) << c.name << ": " << fault;
        GdbClose(client.link);
    }
}

TEST(GdbClient, ConnectionFailuresAreMessages)
{
    const struct {
        const char* address;
        const char* fault;
    } cases[] = {
        {"/nonexistent/stub.sock", "cannot connect: No such file or directory (nothing listening there; QEMU listens "
                                   "there after -gdb unix:/nonexistent/stub.sock,server=on,wait=off)"},
        {"no-such-stub.sock", "cannot connect: No such file or directory (nothing listening there;"},
        {"127.0.0.1:", "not HOST:PORT or the path of a socket"},
        {"127.0.0.1", "not HOST:PORT or the path of a socket"},
        {"localhost", "not HOST:PORT or the path of a socket"},
        {"127.0.0.1:99999", "not a port number: 99999"},
        {"127.0.0.1:12ab", "not a port number: 12ab"},
        {"[::1]:0", "not a port number: 0"},
        // No name is looked up, so none can take longer than a reply may.
        {"nowhere.invalid:1234", "cannot find host nowhere.invalid: names are not looked up; give a numeric address "
                                 "(127.0.0.1, [::1]) or localhost"},
    };
    for (const auto& c : cases) {
        GdbLink link;
        link.timeoutMs = 2000;
        const char* fault = GdbOpen(link, c.address);
        ASSERT_NE(fault, nullptr) << c.address;
        EXPECT_EQ(std::string(fault).substr(0, std::strlen(c.fault)), c.fault) << c.address << ": " << fault;
        EXPECT_EQ(link.fd, -1) << c.address;
    }
}

TEST(GdbClient, APortWhereNothingListensIsRefused)
{
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in in = {};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof in;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
    getsockname(probe, reinterpret_cast<sockaddr*>(&in), &size);
    close(probe);  // the port is free again, and nothing listens on it
    std::string port = std::to_string(ntohs(in.sin_port));
    // QEMU's spelling of localhost too; both 127.0.0.1 and ::1 are tried.
    for (std::string host : {"127.0.0.1:", ":", "localhost:", "[::1]:"}) {
        GdbLink link;
        const char* fault = GdbOpen(link, (host + port).c_str());
        ASSERT_NE(fault, nullptr);
        EXPECT_EQ(std::string(fault), "cannot connect: Connection refused (nothing listening there; QEMU listens there "
                                      "after -gdb tcp::" + port + ", or gdbserver tcp::" + port + " in its monitor)")
            << host;
    }
}

// A stub such as QEMU after a GDB session: it speaks of processes, and takes
// only the detach that names one, from qC or else from the stop reply.
TEST(GdbClient, DetachesFromTheProcessOfAStubThatSpeaksOfProcesses)
{
    const struct {
        const char* qcReply;
        const char* stopReply;
        const char* detach;
    } cases[] = {
        {"QCp01.01", "T05thread:p01.01;", "D;1"},
        {"", "T05thread:p2a.01;", "D;2a"},
        {"QC01", "S05", "D"},
    };
    for (const auto& c : cases) {
        ScriptedStub stub({
            {"qSupported", Frame("PacketSize=1000;QStartNoAckMode+;multiprocess+")},
            {"QStartNoAckMode", "+" + Frame("OK")},
            {"?", Frame(c.stopReply)},
            {"qC", Frame(c.qcReply)},
            {"qqemu.PhyMemMode", Frame("1")},
            {c.detach, Frame("OK")},
        });
        Client client;
        ASSERT_EQ(GdbOpen(client.link, stub.Path().c_str()), nullptr) << c.detach;
        char farewell[64];
        std::size_t n = GdbFarewell(client.link, farewell, sizeof farewell);
        EXPECT_EQ(std::string(farewell, n), Frame(c.detach));
        const char* fault = GdbDetach(client.link);
        EXPECT_EQ(fault, nullptr) << c.detach << ": " << fault;
        EXPECT_EQ(stub.received.back(), c.detach);
    }
}

// What a signal sends: the mode reset where due, then the detach; both forms
// of it while the stub has not said whether it speaks of processes.
TEST(GdbClient, TheFarewellOfASignal)
{
    GdbLink link;
    char out[64];
    std::size_t n = GdbFarewell(link, out, sizeof out);
    EXPECT_EQ(std::string(out, n), "$D#44" + Frame("D;1"));
    link.featuresKnown = true;
    link.resetMode = true;
    link.pid = 1;
    n = GdbFarewell(link, out, sizeof out);
    EXPECT_EQ(std::string(out, n), "$Qqemu.PhyMemMode:0#76" + Frame("D;1"));
}

// Every wait ends at its deadline, however much else the stub sends: each
// flood is a stream of acknowledgements, console output, stop replies and
// notifications that never holds the answer.
TEST(GdbClient, AFloodEndsAtTheDeadline)
{
    const std::string floods[] = {
        std::string(4096, '+'),
        Frame("O48690a") + Frame("T05thread:01;"),
        "%" + Frame("Stop:T05").substr(1) + "+",
    };
    for (const auto& flood : floods) {
        ScriptedStub stub(Then(QemuLikeAttach(), {{"m0,4", flood, false, true}}));
        Client client;
        ASSERT_EQ(GdbOpen(client.link, stub.Path().c_str()), nullptr);
        std::uint8_t bytes[4];
        auto started = std::chrono::steady_clock::now();
        const char* fault = GdbReadMemory(client.link, 0, bytes, 4);
        auto took = std::chrono::steady_clock::now() - started;
        ASSERT_NE(fault, nullptr);
        EXPECT_EQ(std::string(fault).substr(0, 37), "no answer within 1 second (to m0,4): ") << fault;
        EXPECT_EQ(client.link.failure, GdbFailure::TimedOut);
        // The stub floods for ever: without the deadline the read would never
        // end. The slack is wide, for a loaded machine or a sanitizer build.
        EXPECT_LT(took, std::chrono::milliseconds(client.link.timeoutMs + 3000));
        GdbClose(client.link);
    }
}

// The end of the link (a run's whole bound) comes before a reply's time-out.
TEST(GdbClient, TheEndOfTheLinkBoundsEveryWait)
{
    ScriptedStub stub(Then(QemuLikeAttach(), {{"m0,4", ""}}));
    Client client;
    ASSERT_EQ(GdbOpen(client.link, stub.Path().c_str()), nullptr);
    client.link.timeoutMs = 5000;
    client.link.endBy = MonotonicMs() + 200;
    client.link.endBySeconds = 30;
    std::uint8_t bytes[4];
    long long started = MonotonicMs();
    const char* fault = GdbReadMemory(client.link, 0, bytes, 4);
    ASSERT_NE(fault, nullptr);
    EXPECT_STREQ(fault, "not done within the 30 seconds a run may hold the guest (at m0,4)");
    EXPECT_LT(MonotonicMs() - started, 3000);  // the reply's own 5 s would be past it
}

// What came before a request is not its answer: a stray OK that the stub
// sent after the last reply is dropped, and the refusal that follows it is
// what the write gets.
TEST(GdbClient, AStrayReplyBeforeARequestIsDropped)
{
    ScriptedStub stub(Then(QemuLikeAttach(), {
        {"m0,4", Frame("53ff00f0") + Frame("OK")},
        {"M0,4:", Frame("E01")},
    }));
    Client client;
    ASSERT_EQ(GdbOpen(client.link, stub.Path().c_str()), nullptr);
    std::uint8_t bytes[4];
    ASSERT_EQ(GdbReadMemory(client.link, 0, bytes, 4), nullptr);
    usleep(50000);  // the stray reply is there before the next request
    const char* fault = GdbWriteMemory(client.link, 0, bytes, 4);
    ASSERT_NE(fault, nullptr);
    EXPECT_STREQ(fault, "error reply E01 to M0,4:53ff00f0");
    EXPECT_EQ(client.link.failure, GdbFailure::Refused);
}

TEST(GdbClient, AnErrorWithATextGivesTheText)
{
    ScriptedStub stub(Then(QemuLikeAttach(), {{"m0,4", Frame("E.no memory\x01here")}}));
    Client client;
    ASSERT_EQ(GdbOpen(client.link, stub.Path().c_str()), nullptr);
    std::uint8_t bytes[4];
    EXPECT_STREQ(GdbReadMemory(client.link, 0, bytes, 4), "error reply \"E.no memory?here\" to m0,4");
}

// Whatever the mode reset gets, the detach is sent; what went wrong says
// what became of the guest.
TEST(GdbClient, TheDetachIsSentAfterAFailedModeReset)
{
    const struct {
        const char* name;
        std::vector<Step> detach;
        const char* fault;
    } cases[] = {
        {"reset refused", {{"Qqemu.PhyMemMode:0", Frame("E01")}, {"D", Frame("OK")}},
         "error reply E01 to Qqemu.PhyMemMode:0: the stub was left in physical memory mode"},
        {"detach refused", {{"Qqemu.PhyMemMode:0", Frame("OK")}, {"D", Frame("E22")}},
         "error reply E22 to D: the guest may be left stopped"},
        {"both refused", {{"Qqemu.PhyMemMode:0", Frame("E01")}, {"D", Frame("E22")}},
         "error reply E01 to Qqemu.PhyMemMode:0; the detach failed too: the guest may be left stopped"},
        {"reset unanswered", {{"Qqemu.PhyMemMode:0", ""}, {"D", ""}},
         "no answer within 1 second (to Qqemu.PhyMemMode:0): another debugger may be attached, or the emulator be "
         "stopped; the detach was sent unanswered: the guest may be left stopped"},
    };
    for (const auto& c : cases) {
        ScriptedStub stub(Then(QemuLikeAttach(), c.detach));
        {
            Client client;
            ASSERT_EQ(GdbOpen(client.link, stub.Path().c_str()), nullptr) << c.name;
            const char* fault = GdbDetach(client.link);
            ASSERT_NE(fault, nullptr) << c.name;
            EXPECT_STREQ(fault, c.fault) << c.name;
        }
        stub.Join();
        EXPECT_EQ(stub.received.back(), "D") << c.name;
    }
}

// A server that is no stub (QEMU's monitor greets, a web server answers in
// text) is told at the first request, and nothing more is sent to it.
TEST(GdbClient, APortThatIsNoStubIsSaidToBeOne)
{
    ScriptedStub stub(std::vector<Step>{{"", "QEMU 7.2.22 monitor - type 'help' for more information\r\n(qemu) "}});
    Client client;
    const char* fault = GdbOpen(client.link, stub.Path().c_str());
    ASSERT_NE(fault, nullptr);
    EXPECT_EQ(std::string(fault).substr(0, 43), "the port answers, but not as a GDB stub (a ") << fault;
    char out[64];
    EXPECT_EQ(GdbFarewell(client.link, out, sizeof out), 0u);
}

}  // namespace
