/*
 * Implements the serial calls on top of one current port, turning the results of the com functions
 * into return codes. The port is held in currentPort_, null while closed: CPOPEN fills it and
 * CPCLOSE empties it. The read, write and time-out calls check their arguments first (-1), then
 * that a port is open (-2); a transfer that falls short gives -10. A lost device stays in
 * currentPort_, so it still counts as open until it is closed or replaced.
 */
#include "serial/serial_calls.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "com_port.hpp"
#include "runtime/integer_wrap.hpp"

namespace serial {

namespace {

constexpr std::int32_t kTimeoutAfterOpen = 10000;
constexpr std::size_t kFixedReadArea = 256;

std::int16_t int16Of(const runtime::Arg& arg) {
  return runtime::wrapTo<std::int16_t>(arg.value().number());
}

bool allNumbers(const runtime::ArgList& args) {
  for (const auto& arg : args) {
    if (!arg.value().isNumber()) return false;
  }
  return true;
}

}  // namespace

SerialModule::SerialModule(runtime::TickClock& clock, DeviceTable devices)
    : clock_(clock), devices_(std::move(devices)) {}

// Defaulted here, where com_port.hpp is included, because deleting through a unique_ptr needs the
// complete type.
SerialModule::~SerialModule() = default;

bool SerialModule::isOpen() const {
  return currentPort_ != nullptr;
}

// Also false when no port is open; portState() tells the two cases apart.
bool SerialModule::deviceLost() const {
  return currentPort_ && currentPort_->deviceLost;
}

int SerialModule::lineError() const {
  return currentPort_ ? currentPort_->lineError : 0;
}

PortState SerialModule::portState() const {
  if (!currentPort_) return PortState::kClosed;
  return currentPort_->deviceLost ? PortState::kLost : PortState::kOpen;
}

runtime::WaitHandle SerialModule::lineFd() const {
  return currentPort_ ? comLineFd(*currentPort_) : runtime::kNoWaitHandle;
}

void SerialModule::checkLine() {
  if (currentPort_) comCheckLine(*currentPort_);
}

// With six arguments args[0] picks a standard port. With eight, args[6] and args[7] pick it
// instead, and args[0] must still be a number although it is not used.
int SerialModule::CPOPEN(const runtime::ArgList& args) {
  if (!allNumbers(args)) return -1;
  if (args.size() != 6 && args.size() != 8) return -1;
  LineSettings line;
  line.rate = int16Of(args[1]);
  line.parity = int16Of(args[2]);
  line.dataBits = int16Of(args[3]);
  line.stopBits = int16Of(args[4]);
  // The cast keeps the 16 bits and drops the sign: -1 becomes 65535.
  line.options = static_cast<std::uint16_t>(int16Of(args[5]));
  line.fifoWanted = true;

  std::unique_ptr<ComPort> port;
  if (args.size() == 6) {
    port = comOpenStandard(clock_, devices_, currentPort_.get(), int16Of(args[0]), line);
  } else {
    port = comOpenAt(clock_, devices_, currentPort_.get(),
                     static_cast<std::uint16_t>(int16Of(args[7])), int16Of(args[6]), line);
  }
  // Copied before the check, because a port that failed to open is destroyed on return.
  lastOpenFailure_ = port->openFailure;
  if (!comIsOpen(*port)) return -4;
  comSetTimeout(*port, kTimeoutAfterOpen);
  if (wireLog_ != nullptr) {
    port->wireLog = wireLog_;
    wireLog_->portOpened(port->openFailure.device);
  }
  // Destroys the previous port object, if there was one; a failed open returns earlier and leaves
  // currentPort_ in place.
  currentPort_ = std::move(port);
  return 0;
}

// Gives 0 with no port open too, so a second close is not an error.
int SerialModule::CPCLOSE() {
  if (currentPort_) {
    comClose(*currentPort_);
    currentPort_.reset();
  }
  return 0;
}

int SerialModule::CPSETTOUT(const runtime::ArgList& args) {
  if (args.size() != 1 || !args[0].value().isNumber()) return -1;
  if (!isOpen()) return -2;
  comSetTimeout(*currentPort_, runtime::wrapTo<std::int32_t>(args[0].value().number()));
  return 0;
}

int SerialModule::CPWRITESTR(const runtime::ArgList& args) {
  if (args.empty() || !args[0].value().isText()) return -1;
  if (!isOpen()) return -2;
  const std::string& text = args[0].value().text();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const int count = static_cast<int>(text.size());
  // A partial write is reported like a failed one; the caller does not learn how many bytes went
  // out.
  if (comWrite(*currentPort_, bytes, count) != count) {
    comTakeTimedOut(*currentPort_);
    return -10;
  }
  return 0;
}

int SerialModule::CPREADSTR(const runtime::ArgList& args) {
  if (args.empty() || args.size() > 2) return -1;
  int count = 1;
  if (args.size() == 2) {
    if (!args[1].value().isNumber()) return -1;
    count = int16Of(args[1]);
    // Refused before the count is converted to an unsigned size, where a negative number would
    // become huge.
    if (count < 0) return -1;
  }
  if (!isOpen()) return -2;

  // One byte more than asked for, for the closing zero byte.
  unsigned char fixedArea[kFixedReadArea + 1];
  std::vector<unsigned char> heapArea;
  unsigned char* buffer = fixedArea;
  // A count of 256 fits the 257-byte stack area with its zero byte; 257 takes 258 bytes from the
  // heap.
  if (static_cast<std::size_t>(count) > kFixedReadArea) {
    heapArea.resize(static_cast<std::size_t>(count) + 1);
    buffer = heapArea.data();
  }
  if (comRead(*currentPort_, buffer, count) != count) {
    comTakeTimedOut(*currentPort_);
    return -10;
  }
  buffer[count] = 0;
  // The text ends before the first zero byte, as a received 0x00 ends it.
  const std::string text(reinterpret_cast<const char*>(buffer));
  // By now the bytes have left the port, so when the store fails, -100 also means they are gone.
  return args[0].store(runtime::Value(text)) ? 0 : -100;
}

std::string SerialModule::CPGETVER() const {
  // The module and its version, the project's version, and when the build was configured.
  return std::string("TAKSOR serial module 1.07, taksor ") + TAKSOR_VERSION + " [" +
         TAKSOR_BUILD_STAMP + "]";
}

void SerialModule::discardInput() {
  if (currentPort_) comDiscardInput(*currentPort_);
}

}  // namespace serial
