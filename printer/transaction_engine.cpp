// SEND, READ, SETERRORMO and BUILDANDSE: one command to the printer and its outcome in
// slots 4 and 5.
#include "packet.hpp"
#include "printer/printer_library.hpp"
#include "runtime/number_format.hpp"

namespace printer {

namespace {
constexpr int kSerialTimeout = -10;
}  // namespace

bool PrinterLibrary::givenUp() {
  if (!serial_.waitsGivenUp()) return false;
  slot(slot::kResult) = kResultGivenUp;
  return true;
}

bool PrinterLibrary::recordSerialResult(int code) {
  if (code != 0 && givenUp()) return false;
  if (code == 0) {
    slot(slot::kResult) = kResultOk;
    slot(slot::kErrorNumber) = 0;
  } else if (code == kSerialTimeout) {
    slot(slot::kResult) = kResultTimeout;
  } else {
    slot(slot::kResult) = kResultLineFailure;
  }
  return code == 0;
}

bool PrinterLibrary::SEND(const std::string& bytes) {
  if (givenUp()) return false;
  return recordSerialResult(serial_.CPWRITESTR({runtime::Value(bytes)}));
}

bool PrinterLibrary::READ(runtime::Value& reply, const runtime::Value& length,
                          const runtime::Value& stop) {
  double left = length.isNumber() ? length.number() : 0;
  if (!(left > 0)) {
    slot(slot::kResult) = kResultBadLength;
    return false;
  }
  if (givenUp()) return false;
  std::string received;
  int code = 0;
  while (left > 0) {
    runtime::Value byte;
    code = serial_.CPREADSTR({runtime::Arg::byRef(byte), 1});
    if (code != 0) break;
    // A zero byte arrives as an empty text: it adds nothing but still counts.
    if (byte.isText()) received += byte.text();
    if (byte == stop) break;
    left -= 1;
  }
  reply = std::move(received);
  return recordSerialResult(code);
}

bool PrinterLibrary::SETERRORMO(const runtime::Value& mode) {
  if (!mode.isNumber()) {
    slot(slot::kResult) = kResultLineFailure;
    return false;
  }
  return SEND(BUILDPACKE(runtime::formatWhole(mode.number()) + "#e", true));
}

bool PrinterLibrary::BUILDANDSE(const std::string& payload, bool addCrc, bool setErrorMode,
                                bool doRefresh) {
  // Whatever is still waiting (a late status byte, the rest of an oversized reply, bytes sent
  // unasked) would otherwise be taken as the answer to this exchange.
  serial_.discardInput();

  bool result = true;
  if (setErrorMode) result = SETERRORMO(1);
  if (result) result = SEND(BUILDPACKE(payload, addCrc));
  if (doRefresh) {
    awaitingCommandStatus_ = true;
    result = REFRESH();
    awaitingCommandStatus_ = false;
    if (result) {
      const runtime::Value& executed = slot(slot::kExecuted);
      result = executed.isLogical() && executed.logical();
    }
  }
  if (doRefresh && !result) REFRESHEX();
  return result;
}

}  // namespace printer
