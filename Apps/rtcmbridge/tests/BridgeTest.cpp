// rtcmbridge with real parts, each feeding the built logger: str2str as an NTRIP 1.0 caster stopped and
// started again, a small NTRIP 2.0 caster (chunked, 401, 404, silence), a pseudo-terminal pair as a
// serial receiver that goes away and returns, and TCP peers.
#include "support/LoggerFixture.h"

#include "Captures/CaptureFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace VivozoTest;

namespace
{

constexpr char kLog[] = "C:\\rtcm\\base.rtcm";

// Answers GET /BASE as NTRIP 2.0 (chunks of 100 bytes, which cut frames) to user:p@ss only and then
// records what the client sends; /SILENT with a header and nothing more; anything else with 404 and a
// source table.
constexpr char kNtrip2Caster[] = R"(import base64, http.server, sys, time
stream = open(sys.argv[2], 'rb').read()
class Caster(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def answer(self, status, fields):
        self.send_response(status)
        for name, value in fields.items(): self.send_header(name, value)
        self.end_headers()
    def do_GET(self):
        if self.path not in ('/BASE', '/SILENT'):
            table = b'STR;BASE;Test;RTCM 3.1;;2;GPS;;;0;0;0;0;0;0;0;N;N;0;\r\nENDSOURCETABLE\r\n'
            self.answer(404, {'Content-Type': 'gnss/sourcetable', 'Content-Length': len(table)})
            return self.wfile.write(table)
        if self.headers.get('Authorization') != 'Basic ' + base64.b64encode(b'user:p@ss').decode():
            return self.answer(401, {'Content-Length': 0})
        self.answer(200, {'Ntrip-Version': 'Ntrip/2.0', 'Transfer-Encoding': 'chunked'})
        for at in range(0, len(stream) if self.path == '/BASE' else 0, 100):
            self.wfile.write(b'%x\r\n%s\r\n' % (len(stream[at:at + 100]), stream[at:at + 100]))
        self.wfile.flush()
        with open(sys.argv[3], 'ab') as sent:
            for line in self.rfile: sent.write(line); sent.flush()
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), Caster).serve_forever()
)";

std::string bridgeBinary()
{
    const char* dir = std::getenv("VIVOZO_BINARY_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/Apps/rtcmbridge/rtcmbridge";
}

// CPU time the process has used, in clock ticks (user and system).
long cpuTicks(pid_t pid)
{
    std::istringstream stat(readFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    long ticks = 0;
    for (int i = 1; i <= 15 && stat >> field; ++i)
        ticks += i >= 14 ? std::stol(field) : 0;
    return ticks;
}

class Bridge : public LoggerFixture
{
protected:
    void SetUp() override
    {
        LoggerFixture::SetUp();
        startLogger();
        command({"start", "C:\\rtcm", "base.rtcm", "60", "3011"});
        m_frames = rtcmFrames(m_capture);
    }

    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& command, const std::string& name)
    {
        auto child = std::make_unique<ChildProcess>(command, m_suite.root() + "/" + name + ".txt");
        EXPECT_TRUE(child->started()) << command.at(0);
        return child;
    }

    std::unique_ptr<ChildProcess> bridge(std::vector<std::string> arguments,
                                         const std::string& name = "bridge")
    {
        arguments.insert(arguments.begin(), bridgeBinary());
        arguments.insert(arguments.end(), {"--status", status(name)});
        return start(arguments, name);
    }

    std::string status(const std::string& name) const { return m_suite.root() + "/" + name + ".json"; }

    // The bytes as a TCP client of the port would send them (socat), or into a file such as a pty.
    bool feed(const std::string& bytes, const std::string& socatAddress)
    {
        const std::string file = m_suite.root() + "/feed.bin";
        std::ofstream(file, std::ios::binary) << bytes;
        return eventually(
            [&] {
                return start({"socat", "-u", "OPEN:" + file, socatAddress}, "feed")->waitExit(10s) == 0;
            },
            20s);
    }

    bool logHolds(const std::vector<std::string>& frames)
    {
        return fileHolds(native(kLog), joined(frames), 30s);
    }

    std::vector<std::string> firstFrames(std::size_t count) const
    {
        return {m_frames.begin(), m_frames.begin() + static_cast<std::ptrdiff_t>(count)};
    }

    const std::string m_capture = readFile(VivozoCaptures::captureFile("testglo.rtcm3"));
    std::vector<std::string> m_frames;
};

} // namespace

TEST_F(Bridge, CarriesACasterCaptureFrameByFrameAndComesBackAfterTheCasterRestarts)
{
    const std::vector<std::string> caster{"str2str", "-in", "tcpsvr://:2101", "-out", "ntripc://:2102/BASE"};
    auto str2str = start(caster, "caster");
    auto bridged = bridge({"ntrip://127.0.0.1:2102/BASE"});
    ASSERT_TRUE(bridged->waitForOutput("connected to ntrip://127.0.0.1:2102/BASE (NTRIP 1.0)", 20s));
    // The real capture, its text lines before the first frame included, in two halves cut between frames.
    const std::size_t half = m_frames.size() / 2;
    const std::size_t cut = m_capture.find(joined(firstFrames(half))) + joined(firstFrames(half)).size();
    ASSERT_TRUE(feed(m_capture.substr(0, cut), "TCP:127.0.0.1:2101"));
    ASSERT_TRUE(logHolds(firstFrames(half))) << bridged->output();

    str2str.reset();
    ASSERT_TRUE(bridged->waitForOutput("lost ntrip://127.0.0.1:2102/BASE: closed by the other end", 20s));
    // Waiting to reconnect costs nothing: under 1 % of a CPU.
    const long before = cpuTicks(bridged->pid());
    std::this_thread::sleep_for(3s);
    EXPECT_LE(cpuTicks(bridged->pid()) - before, 3 * sysconf(_SC_CLK_TCK) / 100);
    str2str = start(caster, "caster");
    ASSERT_TRUE(
        bridged->waitForOutput("connected again to ntrip://127.0.0.1:2102/BASE (NTRIP 1.0) after ", 90s));
    ASSERT_TRUE(feed(m_capture.substr(cut), "TCP:127.0.0.1:2101"));
    EXPECT_TRUE(logHolds(m_frames)) << bridged->output();

    // One datagram per frame; the capture's text counted as bytes outside frames.
    EXPECT_TRUE(eventually(
        [&]
        {
            return readFile(native("C:\\temp\\RORUVivozo.status.json"))
                       .find("\"datagrams\": " + std::to_string(m_frames.size())) != std::string::npos;
        },
        10s));
    const std::string frames = "\"frames\": " + std::to_string(m_frames.size());
    EXPECT_TRUE(
        eventually([&] { return readFile(status("bridge")).find(frames) != std::string::npos; }, 10s));
    const std::string seen = readFile(status("bridge"));
    for (const std::string& expected : std::vector<std::string>{
             "\"bytes_outside_frames\": 58", "\"bad_crc_frames\": 0", "\"reconnects\": 1",
             "\"connected\": true", "\"text\": \"connection refused\""})
        EXPECT_NE(seen.find(expected), std::string::npos) << expected << " in " << seen;
    // The operator sees the bridge beneath the logger.
    auto watch = start({consoleBinary(), "watch", "--once", "--status",
                        native("C:\\temp\\RORUVivozo.status.json"), "--bridge", status("bridge")},
                       "watch");
    EXPECT_EQ(watch->waitExit(10s), 0);
    EXPECT_NE(watch->output().find(std::to_string(m_frames.size()) +
                                   " frames, 0 bad CRC frames, 58 bytes outside frames"),
              std::string::npos)
        << watch->output();
    // SIGTERM ends it cleanly (a sanitizer's finding would not).
    bridged->signal(SIGTERM);
    EXPECT_EQ(bridged->waitExit(10s), 0) << bridged->output();
}

TEST_F(Bridge, TakesNtrip2ChunksSendsOnlyGoodFramesAndSaysWhyACasterRefuses)
{
    // Junk between frames and a frame whose CRC fails: counted, never sent.
    std::string bad = m_frames[3];
    bad[5] ^= 0x40;
    const std::string junk = "<html>junk</html>\r\n";
    const std::string stream = junk + joined(firstFrames(3)) + bad + joined(firstFrames(10)) + junk;
    std::ofstream(m_suite.root() + "/stream.bin", std::ios::binary) << stream;
    const std::string heard = m_suite.root() + "/heard.txt";
    auto caster =
        start({"python3", "-c", kNtrip2Caster, "2101", m_suite.root() + "/stream.bin", heard}, "caster");

    auto noUser = bridge({"ntrip://127.0.0.1/BASE"}, "noUser");
    auto wrong = bridge({"ntrip://user:wrong@127.0.0.1/BASE"}, "wrong");
    auto unknown = bridge({"ntrip://127.0.0.1/ROVER"}, "unknown");
    auto silent = bridge({"ntrip://user:p%40ss@127.0.0.1/SILENT", "--timeout", "2"}, "silent");
    EXPECT_TRUE(noUser->waitForOutput(
        "authentication refused (HTTP 401 Unauthorized): the source names no user", 20s));
    EXPECT_TRUE(
        wrong->waitForOutput("not connected to ntrip://user@127.0.0.1/BASE: authentication refused", 20s));
    EXPECT_TRUE(unknown->waitForOutput("unknown mountpoint ROVER (HTTP 404 Not Found): it offers BASE", 20s));
    EXPECT_TRUE(
        silent->waitForOutput("lost ntrip://user@127.0.0.1/SILENT: no byte for 2 s; trying again in ", 20s));

    auto bridged =
        bridge({"ntrip://user:p%40ss@127.0.0.1/BASE", "--gga", "52.5,-4.25,12.5", "--gga-every", "1"});
    std::vector<std::string> good = firstFrames(3);
    good.insert(good.end(), m_frames.begin(), m_frames.begin() + 10);
    EXPECT_TRUE(logHolds(good)) << bridged->output();
    EXPECT_TRUE(eventually(
        [&] { return readFile(status("bridge")).find("\"bad_crc_frames\": 1") != std::string::npos; }, 10s));
    EXPECT_NE(readFile(status("bridge"))
                  .find("\"bytes_outside_frames\": " + std::to_string(2 * junk.size() + bad.size())),
              std::string::npos);
    // The position reaches the caster every second, as a receiver with a fix sends it.
    ASSERT_TRUE(eventually([&] { return readFile(heard).size() > 160; }, 10s));
    const std::string first = readFile(heard).substr(0, readFile(heard).find('\n'));
    const std::size_t star = first.find('*');
    EXPECT_TRUE(matchesDigits(first.substr(0, star),
                              "$GPGGA,######.00,5230.000000,N,00415.000000,W,1,12,1.0,12.500,M,0.000,M,,"))
        << first;
    unsigned checksum = 0;
    for (const char c : first.substr(1, star - 1))
        checksum ^= static_cast<unsigned char>(c);
    EXPECT_EQ(star + 4, first.size()) << "*, two hex digits, carriage return";
    EXPECT_EQ(std::stoul(first.substr(star + 1, 2), nullptr, 16), checksum);
}

TEST_F(Bridge, ReadsASerialReceiverThatGoesAwayAndReturnsAndTcpPeers)
{
    const std::string ttyA = m_suite.root() + "/ttyA", ttyB = m_suite.root() + "/ttyB";
    const std::vector<std::string> ptyPair{"socat", "pty,raw,echo=0,link=" + ttyA,
                                           "pty,raw,echo=0,link=" + ttyB};
    auto receiver = start(ptyPair, "pty");
    ASSERT_TRUE(eventually([&] { return ::access(ttyB.c_str(), F_OK) == 0; }, 10s));
    auto bridged = bridge({"serial://" + ttyA + ":38400"});
    ASSERT_TRUE(bridged->waitForOutput("connected to serial://", 20s));
    // The receiver's side stays open while it sends: its last close would end the pair.
    std::string expected = joined(firstFrames(20));
    int port = ::open(ttyB.c_str(), O_RDWR | O_NOCTTY);
    const std::size_t sent = expected.size() + 58; // the capture's text lines, then 20 frames
    ASSERT_EQ(::write(port, m_capture.data(), sent), static_cast<ssize_t>(sent));
    ASSERT_TRUE(fileHolds(native(kLog), expected, 30s));

    // Unplugged, then back.
    ::close(port);
    receiver->signal(SIGTERM);
    receiver->waitExit(10s);
    ASSERT_TRUE(bridged->waitForOutput("lost serial://", 20s));
    receiver = start(ptyPair, "pty");
    ASSERT_TRUE(bridged->waitForOutput("connected again to serial://", 90s)) << bridged->output();
    port = ::open(ttyB.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(::write(port, m_frames[20].data(), m_frames[20].size()),
              static_cast<ssize_t>(m_frames[20].size()));
    expected += m_frames[20];
    ASSERT_TRUE(fileHolds(native(kLog), expected, 30s));
    ::close(port);
    bridged.reset();

    // A receiver's TCP port, then a radio modem that connects to the bridge.
    auto server = start(
        {"socat", "-u", "OPEN:" + VivozoCaptures::captureFile("testglo.rtcm3"), "TCP-LISTEN:2103,reuseaddr"},
        "server");
    auto client = bridge({"tcp://127.0.0.1:2103"});
    expected += joined(m_frames);
    ASSERT_TRUE(fileHolds(native(kLog), expected, 30s));
    EXPECT_TRUE(client->waitForOutput("lost tcp://127.0.0.1:2103: closed by the other end", 20s));
    client.reset();
    auto listening = bridge({"tcpserver://127.0.0.1:2104"});
    ASSERT_TRUE(feed(m_frames[0], "TCP:127.0.0.1:2104"));
    EXPECT_TRUE(fileHolds(native(kLog), expected + m_frames[0], 30s));
    EXPECT_TRUE(listening->waitForOutput("connected to tcpserver://127.0.0.1:2104 (client 127.0.0.1:", 5s));
    listening->signal(SIGTERM);
    EXPECT_EQ(listening->waitExit(10s), 0) << listening->output();
}
