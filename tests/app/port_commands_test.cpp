/*
 * Checks the wording, JSON and return codes of the two port commands: runListPorts, which lists
 * serial ports, and runFind, which sends a query byte to the free ones and reports what came back.
 * The listing tests run on a FakeSystem tree that the code reaches through the roots in
 * PortsContext. The find tests repoint some of that tree's devices to pseudo-terminals and serve
 * the emulated printer from the clock's wait callback, so its answer arrives while runFind waits.
 * The last tests use no device: they fill FindResult and PortInfo by hand and compare the text and
 * JSON made from them.
 */
#include "ports/port_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>

#include "emulator/pty_printer.hpp"
#include "tests/support/fake_system.hpp"
#include "tests/support/pty_pair.hpp"

namespace app {
namespace {

using test_support::FakeSystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// Points a context at the fake tree with a fixed identity, so that results do not depend on who
// runs the tests. The context keeps no COM mapping beyond its defaults; a test adds its own
// afterwards.
PortsContext contextFor(const FakeSystem& system) {
  PortsContext context;
  context.roots = inspection::SystemRoots::under(system.root());
  // Group 0 is what makes the root:root nodes of mode 0660 usable to user 1000: the listing below
  // expects "usable: yes" for such a node.
  context.credentials = inspection::Credentials{1000, {1000, 0}};
  // Differs from the holders the tests expect, 6161 and 5151, so neither is taken for this program
  // itself.
  context.selfPid = 99;
  return context;
}

TEST(ListPorts, TextAndJsonOfTheShopTree) {
  FakeSystem system;
  FakeSystem::shop(system);
  PortsContext context = contextFor(system);
  // The index is one less than the COM number: slot 1 is COM2. The mapping names the by-id link,
  // yet the number must turn up at dev/ttyUSB0, so links have to be resolved before mappings and
  // devices are compared.
  context.mappings[1] = system.path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");

  std::string text;
  EXPECT_EQ(runListPorts(context, false, text), 0);
  const std::string usb =
      system.path("dev/ttyUSB0") + "  COM2\n" +
      "    driver ftdi_sio, USB 0403:6001 FTDI FT232R USB UART, serial A1B2C3\n" + "    by-id   " +
      context.mappings[1] + "\n" + "    by-path " +
      system.path("dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0") + "\n" +
      "    -rw-rw---- root root\n" + "    usable: yes\n";
  // Matched as one piece, so the order of the lines within a port's entry counts as well as their
  // words.
  EXPECT_THAT(text, HasSubstr(usb));
  EXPECT_THAT(text, HasSubstr(system.path("dev/ttyS0") +
                              "  COM1\n    driver serial\n    -rw-rw---- root root\n"
                              "    usable: busy: process 6161 (minicom) holds it\n"));
  EXPECT_THAT(text, HasSubstr("usable: no permission\n"));
  // The doubled backslashes stand for literal text: the ESC and 0xFF bytes of the product name are
  // printed as \x1B and \xFF.
  EXPECT_THAT(text, HasSubstr("    driver cdc_acm, USB 2341:0043 Uno\\x1B[2J\\xFF\n"));
  EXPECT_THAT(text, Not(HasSubstr("\x1b"))) << "a USB product text reaches the terminal escaped";
  EXPECT_THAT(text, Not(HasSubstr("ttyS1")));

  std::string json;
  EXPECT_EQ(runListPorts(context, true, json), 0);
  // The first newline has to be the last character, which rules out both a line break inside the
  // JSON and a missing one at its end.
  ASSERT_EQ(json.find('\n'), json.size() - 1) << "one line";
  const auto ports = nlohmann::json::parse(json);
  ASSERT_TRUE(ports.is_array());
  // Fatal on purpose: the indexes below reach up to 4, and nlohmann's operator[] does not check
  // bounds on a const array.
  ASSERT_EQ(ports.size(), 5U);
  const auto& adapter = ports[3];
  EXPECT_EQ(adapter["device"], system.path("dev/ttyUSB0"));
  EXPECT_EQ(adapter["name"], "ttyUSB0");
  EXPECT_EQ(adapter["com"], nlohmann::json::array({2}));
  EXPECT_EQ(adapter["by_id"], nlohmann::json::array({context.mappings[1]}));
  EXPECT_EQ(adapter["driver"], "ftdi_sio");
  EXPECT_EQ(adapter["usb"]["vendor_product"], "0403:6001");
  EXPECT_EQ(adapter["usb"]["product"], "FT232R USB UART");
  EXPECT_EQ(adapter["usb"]["serial"], "A1B2C3");
  EXPECT_EQ(adapter["owner"], "root");
  EXPECT_EQ(adapter["group"], "root");
  EXPECT_EQ(adapter["mode"], "0660");
  EXPECT_EQ(adapter["usable"], "yes");
  EXPECT_TRUE(adapter["holder"].is_null());
  EXPECT_EQ(ports[0]["usable"], "busy");
  // The inner braces are name and value pairs, so nlohmann builds an object from them and not an
  // array of arrays.
  EXPECT_EQ(ports[0]["holder"], (nlohmann::json{{"pid", 6161}, {"command", "minicom"}}));
  EXPECT_TRUE(ports[0]["usb"].is_null());
  EXPECT_EQ(ports[1]["usable"], "no permission");
  // Not UTF-8 from the device: replaced, and the JSON stays valid.
  EXPECT_EQ(ports[4]["usb"]["product"], "Uno\x1b[2J\xEF\xBF\xBD");
}

// An empty system is no failure for the listing: it returns 0, where runFind returns 4 when no
// port answers. The same string is passed twice, and the exact second comparison shows that the
// output replaces earlier text and is not appended to it.
TEST(ListPorts, NothingToList) {
  FakeSystem system;
  std::string text;
  EXPECT_EQ(runListPorts(contextFor(system), false, text), 0);
  EXPECT_EQ(text, "No serial ports found.\n");
  EXPECT_EQ(runListPorts(contextFor(system), true, text), 0);
  EXPECT_EQ(text, "[]\n");
}

// A till whose ports are pseudo-terminals: ttyS0 (COM1) is held by minicom's lock, the USB
// adapter is the emulated printer and mapped to no COM number, ttyACM0 is a silent peer that
// the configuration maps to COM3.
class FindOnTheTill : public ::testing::Test {
 protected:
  void SetUp() override {
    emulator::ServeOptions serve;
    serve.settleUs = 5'000'000;  // the first pump waits for the query
    printer_ = emulator::PtyPrinter::open({}, serve);
    // A fatal failure in SetUp keeps the test body from running, so the tests may use printer_
    // without checking it again.
    ASSERT_TRUE(printer_);
    // Comes before the links, which then put pseudo-terminals in the place of three of the shop's
    // devices.
    FakeSystem::shop(system_);
    system_.link("dev/ttyS0", busy_.slavePath());
    system_.link("dev/ttyUSB0", printer_->slavePath());
    system_.link("dev/ttyACM0", silent_.slavePath());
    // Raw mode switches off the terminal's echo, line buffering and character translation, so the
    // tests can compare the exact bytes that arrive at the master.
    busy_.makeRaw();
    silent_.makeRaw();
    context_ = contextFor(system_);
    // The pseudo-terminals are this user's.
    context_.credentials = inspection::Credentials::ofThisProcess();
    context_.mappings[2] = system_.path("dev/ttyACM0");
    // The emulator gets its turn whenever the code under test waits on the clock. Pumping ends
    // once a pump returns more than 0, so a further run that should reach the printer has to set
    // answered_ back to false first.
    clock_.onWait([this](std::uint32_t tick) {
      if (!answered_) answered_ = printer_->server().pump(tick) > 0;
    });
  }

  FakeSystem system_;
  std::unique_ptr<emulator::PtyPrinter> printer_;
  test_support::PtyPair busy_;
  test_support::PtyPair silent_;
  PortsContext context_;
  runtime::ManualTickClock clock_;
  bool answered_ = false;
};

TEST_F(FindOnTheTill, EveryFreePortProbedTheBusyOneLeftAlone) {
  std::string text;
  EXPECT_EQ(runFind(clock_, context_, false, text), 0);
  // The expected byte comes from a fresh emulated printer, so the test follows the emulator's
  // initial state. The cast matters for values from 0x80 up: a signed char would be sign-extended
  // and print as 0xFFFFFF80, too long for the buffer.
  const std::string status = [] {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X",
                  static_cast<unsigned char>(emulator::FiscalPrinter().statusByte()));
    return std::string(hex);
  }();
  // The whole report is compared, order included. ttyS2 lacks "; not probed" because that verdict
  // came from a probe, not from the port's listed state. The printer has no COM number, so the
  // advice gives a --com option, with the by-id link in place of ttyUSB0.
  EXPECT_EQ(
      text,
      system_.path("dev/ttyS0") + " (COM1): busy, process 6161 (minicom) holds it; not probed\n" +
          system_.path("dev/ttyS2") + ": not a serial device\n" + system_.path("dev/ttyAMA0") +
          ": busy, process 5151 (taksor) holds it; not probed\n" + system_.path("dev/ttyUSB0") +
          ": a fiscal printer answered (status byte " + status + "); start taksor --com 1=" +
          system_.path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0") +
          " and choose port 1 in the menu\n" + system_.path("dev/ttyACM0") +
          " (COM3): no answer\n" + "1 fiscal printer found.\n");
  // Takes the one query byte off the silent line first, so that the next check can show nothing
  // followed it.
  EXPECT_EQ(silent_.receive(1), "\x05");
  EXPECT_EQ(test_support::readBytes(silent_.master(), 64, 0ms).bytes, "");
  EXPECT_EQ(test_support::readBytes(busy_.master(), 64, 0ms).bytes, "");
  // Counts the whole run, printer and silent port together, so an extra wait anywhere in runFind
  // shows up here.
  EXPECT_EQ(clock_.ticksWaited(), 10U);
}

TEST_F(FindOnTheTill, MappingsOnTheCommandLineAreAllThatIsProbed) {
  // Maps COM2 straight to the pseudo-terminal. The result must still carry the name dev/ttyUSB0,
  // which links to the same device.
  context_.mappings[1] = printer_->slavePath();
  context_.onCommandLine[1] = true;
  std::string json;
  EXPECT_EQ(runFind(clock_, context_, true, json), 0);
  const auto results = nlohmann::json::parse(json);
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0]["device"], system_.path("dev/ttyUSB0"));  // the same device as COM2
  EXPECT_EQ(results[0]["com"], nlohmann::json::array({2}));
  EXPECT_EQ(results[0]["probed"], true);
  EXPECT_EQ(results[0]["result"], "printer");
  EXPECT_EQ(results[0]["status_byte"],
            static_cast<unsigned char>(emulator::FiscalPrinter().statusByte()));
  // COM3 is still mapped by SetUp, but its onCommandLine flag is not set, so its line must stay
  // untouched.
  EXPECT_EQ(test_support::readBytes(silent_.master(), 64, 0ms).bytes, "") << "not a candidate";

  std::string text;
  answered_ = false;
  EXPECT_EQ(runFind(clock_, context_, false, text), 0);
  EXPECT_THAT(text, HasSubstr("(COM2): a fiscal printer answered"));
  // With a COM number already mapped, the advice is just the menu choice, without a --com option.
  EXPECT_THAT(text, HasSubstr("; choose port 2 in the menu (1. Wybor COMu)\n"));

  // Only the silent COM3 on the command line: nothing answers.
  context_.onCommandLine = {false, false, true, false};
  answered_ = true;  // the printer is no candidate: nothing to pump
  EXPECT_EQ(runFind(clock_, context_, false, text), 4);
  EXPECT_EQ(text, system_.path("dev/ttyACM0") +
                      " (COM3): no answer\nNo port answered like a fiscal printer.\n");
  // Two queries for three runs: the JSON run and the text run sent one each, and the run limited
  // to COM3 sent the printer nothing.
  printer_->server().withPrinter([](emulator::FiscalPrinter& p) {
    EXPECT_EQ(p.received(), (std::vector<std::string>{"\x05", "\x05"}));
  });
}

// 0x05 back from a line that may echo is never reported as a certain printer; a line known
// to echo is no printer at all.
TEST(FindText, AnEchoIsNeverACertainPrinter) {
  // Builds a probed, usable port that got 0x05 back, so the results differ just in device, COM
  // numbers and verdict.
  const auto probed = [](const std::string& device, std::vector<int> com,
                         serial::ProbeVerdict verdict) {
    FindResult result;
    result.port.device = device;
    result.port.com = std::move(com);
    result.port.usability = inspection::Usability::kYes;
    result.probed = true;
    result.probe.device = device;
    result.probe.verdict = verdict;
    result.probe.statusByte = 0x05;
    result.probe.bytesReceived = 1;
    return result;
  };
  const std::vector<FindResult> results = {
      probed("/dev/ttyS0", {1}, serial::ProbeVerdict::kEcho),
      probed("/dev/ttyUSB0", {}, serial::ProbeVerdict::kPrinterOrEcho),
      probed("/dev/ttyS1", {2}, serial::ProbeVerdict::kPrinterOrEcho)};
  // The summary counts two of the three ports, leaving out the certain echo. The check advised
  // depends on the mapping: ttyUSB0 has no number and gets --com 1=, while COM2 gets --read 2.
  EXPECT_EQ(findText(results),
            "/dev/ttyS0 (COM1): the line echoes: 0x05 came back sooner than a printer could "
            "answer it, no fiscal printer\n"
            "/dev/ttyUSB0: 0x05 came back: a fiscal printer, or a line that echoes what it is "
            "sent; check with taksor --com 1=/dev/ttyUSB0 --read\n"
            "/dev/ttyS1 (COM2): 0x05 came back: a fiscal printer, or a line that echoes what it "
            "is sent; check with taksor --read 2\n"
            "2 ports gave 0x05 back: printers or echoes.\n");
  EXPECT_EQ(findText({results[0]}),
            "/dev/ttyS0 (COM1): the line echoes: 0x05 came back sooner than a printer could "
            "answer it, no fiscal printer\nNo port answered like a fiscal printer.\n");
  const auto json = nlohmann::json::parse(findJson(results));
  ASSERT_EQ(json.size(), 3U);
  EXPECT_EQ(json[0]["result"], "echo");
  // The probe did store 0x05, but the JSON gives null for a known echo, so a reader cannot take it
  // for a printer's status.
  EXPECT_EQ(json[0]["status_byte"], nullptr);
  EXPECT_EQ(json[1]["result"], "printer or echo");
  EXPECT_EQ(json[1]["status_byte"], 5);
}

// Every verdict's words, in the line and in JSON, and what counts as an answer; every state of
// a port --find leaves alone, and of a listed one, with who holds it where the words name it.
TEST(PortWords, EveryVerdictAndEveryStateHasItsWords) {
  using inspection::Usability;
  using serial::ProbeVerdict;
  const serial::Holder shell{77, "sh"};
  const struct {
    ProbeVerdict verdict;
    std::string line;
    std::string json;
    std::string summary;  // findText's last line
  } verdicts[] = {
      {ProbeVerdict::kPrinter,
       "a fiscal printer answered (status byte 0x06); choose port 2 in the menu (1. Wybor COMu)",
       "printer", "1 fiscal printer found."},
      {ProbeVerdict::kPrinterOrEcho,
       "0x05 came back: a fiscal printer, or a line that echoes what it is sent; check with "
       "taksor --read 2",
       "printer or echo", "1 port gave 0x05 back: a printer or an echo."},
      {ProbeVerdict::kEcho,
       "the line echoes: 0x05 came back sooner than a printer could answer it, no fiscal printer",
       "echo", "No port answered like a fiscal printer."},
      {ProbeVerdict::kSilent, "no answer", "no answer", "No port answered like a fiscal printer."},
      {ProbeVerdict::kTalkative, "answered with 3 bytes: not a fiscal printer's status byte",
       "other device", "No port answered like a fiscal printer."},
      {ProbeVerdict::kLost, "the device went away during the probe", "lost",
       "No port answered like a fiscal printer."},
      {ProbeVerdict::kBusy, "busy, another program holds it; not probed", "busy",
       "No port answered like a fiscal printer."},
      {ProbeVerdict::kMissing, "no such device", "missing",
       "No port answered like a fiscal printer."},
      {ProbeVerdict::kNoPermission, "no permission; not probed", "no permission",
       "No port answered like a fiscal printer."},
      {ProbeVerdict::kNotSerial, "not a serial device", "not a serial device",
       "No port answered like a fiscal printer."},
      {ProbeVerdict::kOwnTerminal, "this program's own terminal; not probed", "own terminal",
       "No port answered like a fiscal printer."},
      {ProbeVerdict::kSessionTerminal, "the terminal of process 77 (sh); not probed",
       "session terminal", "No port answered like a fiscal printer."},
      {ProbeVerdict::kConsole, "the system console; not probed", "console",
       "No port answered like a fiscal printer."},
      {ProbeVerdict::kFailed, "could not be probed: Input/output error", "failed",
       "No port answered like a fiscal printer."},
      {ProbeVerdict::kStopped, "stopped before the time-out", "stopped",
       "No port answered like a fiscal printer."},
  };
  // Every result carries the same status byte, byte count, errno and holder; just the verdict
  // changes. Each wording must therefore pick the field that belongs to it: kTalkative the 3
  // bytes, kFailed the text of EIO, kSessionTerminal process 77, while kPrinterOrEcho says 0x05
  // although the stored byte is 0x06.
  for (const auto& c : verdicts) {
    SCOPED_TRACE(c.json);
    FindResult result;
    result.port.device = "/dev/ttyS1";
    result.port.com = {2};
    result.port.usability = Usability::kYes;
    result.probed = true;
    result.probe.verdict = c.verdict;
    result.probe.statusByte = 0x06;
    result.probe.bytesReceived = 3;
    result.probe.errorNumber = EIO;
    result.probe.holder = shell;
    EXPECT_EQ(findText({result}), "/dev/ttyS1 (COM2): " + c.line + "\n" + c.summary + "\n");
    EXPECT_EQ(nlohmann::json::parse(findJson({result}))[0]["result"], c.json);
  }

  const struct {
    Usability usability;
    std::string listed;    // after "usable: "
    std::string unprobed;  // --find's line
    std::string json;
  } states[] = {
      {Usability::kYes, "yes", "", "yes"},
      {Usability::kNoPermission, "no permission", "no permission; not probed", "no permission"},
      {Usability::kBusy, "busy: process 77 (sh) holds it",
       "busy, process 77 (sh) holds it; not probed", "busy"},
      {Usability::kMissing, "no, there is no such device", "no such device", "missing"},
      {Usability::kOwnTerminal, "no, it is this program's own terminal",
       "this program's own terminal; not probed", "own terminal"},
      {Usability::kSessionTerminal, "no, it is the terminal of process 77 (sh)",
       "the terminal of process 77 (sh); not probed", "session terminal"},
      {Usability::kConsole, "no, it is the system console", "the system console; not probed",
       "console"},
      {Usability::kNotSerial, "no, it is not a serial device", "not a serial device; not probed",
       "not a serial device"},
  };
  for (const auto& c : states) {
    SCOPED_TRACE(c.json);
    inspection::PortInfo port;
    port.device = "/dev/ttyS1";
    port.com = {2};
    port.usability = c.usability;
    port.holder = shell;
    // The newlines on both sides pin the whole line, so a state with extra words after the
    // expected ones does not pass.
    EXPECT_THAT(portsText({port}), HasSubstr("\n    usable: " + c.listed + "\n"));
    EXPECT_EQ(nlohmann::json::parse(portsJson({port}))[0]["usable"], c.json);
    if (c.usability == Usability::kYes) continue;  // --find probes every usable port
    // probed and probe keep their defaults, so the words have to come from the port's usability
    // and holder, not from a verdict.
    FindResult result;
    result.port = port;
    EXPECT_EQ(findText({result}),
              "/dev/ttyS1 (COM2): " + c.unprobed + "\nNo port answered like a fiscal printer.\n");
    EXPECT_EQ(nlohmann::json::parse(findJson({result}))[0]["result"], c.json);
  }
}

}  // namespace
}  // namespace app
