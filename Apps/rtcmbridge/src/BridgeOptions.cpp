// Command line of rtcmbridge.
#include "BridgeOptions.h"

#include "Platform/DecimalText.h"
#include "SuiteProtocol/DataPort.h"

namespace
{

constexpr std::int64_t kLongestSilence = 3600;
constexpr std::int64_t kLongestGgaPeriod = 3600;

bool seconds(const std::string& option, const std::string& value, std::int64_t highest,
             std::chrono::seconds& into, std::string& error)
{
    const auto number = Platform::wholeDecimal(value, 1, highest);
    if (!number)
    {
        error = option + " takes seconds from 1 to " + std::to_string(highest) + ", not " + value;
        return false;
    }
    into = std::chrono::seconds(*number);
    return true;
}

bool destination(const std::string& value, BridgeOptions& options, std::string& error)
{
    const std::size_t colon = value.rfind(':');
    const auto port =
        colon == std::string::npos ? std::nullopt : Platform::wholeDecimal(value.substr(colon + 1), 1, 65535);
    if (!port || colon == 0)
    {
        error = "--to takes ADDR:PORT, such as 127.0.0.1:3011, not " + value;
        return false;
    }
    options.toHost = value.substr(0, colon);
    options.toPort = static_cast<std::uint16_t>(*port);
    return true;
}

} // namespace

bool parseBridgeOptions(const std::vector<std::string>& args, const char* sourceVariable,
                        BridgeOptions& options, std::string& error)
{
    options = BridgeOptions{};
    options.toPort = static_cast<std::uint16_t>(SuiteProtocol::kDefaultDataPort);
    std::optional<std::string> source;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "--version")
        {
            (arg == "--help" ? options.help : options.version) = true;
            return true;
        }
        const bool takesValue = arg == "--to" || arg == "--status" || arg == "--timeout" || arg == "--gga" ||
                                arg == "--gga-every";
        if (!takesValue)
        {
            if ((arg.size() > 1 && arg[0] == '-') || source)
            {
                error = source ? "one source only, not also " + arg : "unknown option " + arg;
                return false;
            }
            source = arg;
            continue;
        }
        if (i + 1 == args.size())
        {
            error = arg + " needs a value";
            return false;
        }
        const std::string& value = args[++i];
        bool ok = true;
        if (arg == "--to")
            ok = destination(value, options, error);
        else if (arg == "--status")
            options.statusPath = value;
        else if (arg == "--timeout")
            ok = seconds(arg, value, kLongestSilence, options.silenceLimit, error);
        else if (arg == "--gga-every")
            ok = seconds(arg, value, kLongestGgaPeriod, options.ggaEvery, error);
        else
            ok = parseGgaPosition(value, options.gga.emplace(), error);
        if (!ok)
            return false;
    }
    if (!source && sourceVariable != nullptr && *sourceVariable != '\0')
        source = sourceVariable;
    if (!source)
    {
        error = std::string("no source given, neither as an argument nor in ") + kSourceVariable;
        return false;
    }
    if (!parseSource(*source, options.source, error))
        return false;
    if (options.gga && options.source.kind != SourceKind::Ntrip)
    {
        error = "--gga is for an NTRIP caster's network mountpoint only";
        return false;
    }
    return true;
}

std::string bridgeUsage()
{
    return R"(Usage: rtcmbridge SOURCE [options]

Reads an RTCM 3 byte stream and sends every whole frame whose CRC holds as one UDP datagram to the
logger's data port. Bytes outside frames and frames with a bad CRC are counted, never sent. A lost,
refused or silent source is tried again, 1 s after the loss, then 2, 4 ... up to every 60 s; each
loss and each return is one line on standard error.

SOURCE (or, when left out, the environment variable RTCMBRIDGE_SOURCE):
  ntrip://[user[:password]@]host[:port]/MOUNT
                  an NTRIP 1.0 or 2.0 caster's mountpoint (port 2101 unless given); %XX in user
                  and password stands for a reserved character
  tcp://host:port a receiver's or radio modem's TCP port
  tcpserver://[addr]:port
                  listens, one client at a time (every IPv4 address unless addr is given)
  serial:///dev/ttyUSB0[:baud]
                  a serial port, raw 8N1 (115200 baud unless given); one that disappears is
                  opened again when it returns
  -               standard input; its end ends the bridge

Options:
  --to ADDR:PORT       where the datagrams go (default 127.0.0.1:3011)
  --status PATH        writes the bridge's status there once a second (JSON, written whole)
  --timeout SECONDS    a source silent this long is lost and tried again (default 30)
  --gga LAT,LON,HEIGHT sends this position (degrees, metres) to the caster as a GGA sentence, for
                       network (VRS) mountpoints
  --gga-every SECONDS  how often the position is sent (default 10)
  --help, --version

Exit status: 0 when ended by SIGTERM or ctrl-C, or at the end of standard input; 1 when it can not
start (a destination that does not resolve); 2 for bad usage.
Example: rtcmbridge ntrip://surveyor:secret@caster.example.net:2101/BASE1 --status /run/bridge.json
)";
}
