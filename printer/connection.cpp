// Opening and closing the connection, the status query and the extended-status request.
#include "extended_status.hpp"
#include "packet.hpp"
#include "printer/printer_library.hpp"
#include "serial/checksum.hpp"

namespace printer {

namespace {

constexpr int kReadTimeoutMs = 20000;
constexpr int kReplyLimit = 254;
constexpr int kStandardOptions = 0;
constexpr int kRtsDtrOptions = 12;

}  // namespace

bool PrinterLibrary::OPENCONNEC(const runtime::Value& port) {
  return OPENCONNEC(port, runtime::Value(), runtime::Value());
}

bool PrinterLibrary::OPENCONNEC(const runtime::Value& port, const runtime::Value& baseAddress,
                                const runtime::Value& irq) {
  if (baseAddress.isNil()) {
    lastComError_ = serial_.CPOPEN({port, 9600, 0, 8, 1, kStandardOptions});
  } else {
    lastComError_ = serial_.CPOPEN({port, 9600, 0, 8, 1, kRtsDtrOptions, irq, baseAddress});
  }
  SETTIMEOUT(kReadTimeoutMs);
  return lastComError_ == 0;
}

bool PrinterLibrary::CLOSECONNE() {
  return serial_.CPCLOSE() == 0;
}

bool PrinterLibrary::REFRESH() {
  if (givenUp()) return false;
  // A failure changes no slot, unless the waits were given up (givenUp records that).
  runtime::Value byte;
  if (serial_.CPWRITESTR({std::string(1, kEnq)}) != 0 ||
      serial_.CPREADSTR({runtime::Arg::byRef(byte), 1}) != 0) {
    givenUp();
    return false;
  }
  // A zero status byte arrives as an empty text, whose bits are all clear.
  const std::string status = byte.isText() ? byte.text() : std::string();
  slot(slot::kStatusBit0) = serial::BITAND(status, 0);
  slot(slot::kStatusBit1) = serial::BITAND(status, 1);
  const bool executed = serial::BITAND(status, 2);
  slot(slot::kExecuted) = executed;
  slot(slot::kStatusBit3) = serial::BITAND(status, 3);
  slot(slot::kResult) = executed ? kResultOk : kResultNotExecuted;
  slot(slot::kErrorNumber) = 0;
  return true;
}

bool PrinterLibrary::REFRESHEX() {
  if (!BUILDANDSE("#u", false, false, false)) return false;
  runtime::Value reply;
  if (!READ(reply, kReplyLimit, "\\")) return false;
  if (!decodeExtendedStatus(reply.text(), ofpStatus_)) {
    slot(slot::kResult) = kResultBadReply;
    return false;
  }
  return true;
}

}  // namespace printer
