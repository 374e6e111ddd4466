/*
 * Holds the library's start, exit and property access, and passes port questions straight to the
 * serial link.
 */
#include "printer/printer_library.hpp"

#include <cmath>

namespace printer {

// serial_ is declared before ofpStatus_, so the link is already bound when CPGETVER supplies the
// vector's text.
PrinterLibrary::PrinterLibrary(SerialLink& link)
    : serial_(link), ofpStatus_(makeStatusVector(serial_.CPGETVER())) {}

PrinterLibrary::~PrinterLibrary() {
  serial_.CPCLOSE();
}

runtime::Value PrinterLibrary::GETPROPERT(const runtime::Value& property) const {
  if (!property.isNumber()) return {};
  // The fraction goes before the range check: 23.9 reads slot 23, while 0.9 becomes 0 and gives
  // NIL.
  const double n = std::trunc(property.number());
  // NaN fails both comparisons and so gives NIL as well.
  if (!(n >= 1 && n <= kStatusSlots)) return {};
  return slot(static_cast<int>(n));
}

runtime::Value PrinterLibrary::SETTIMEOUT(const runtime::Value& timeoutMs) {
  serial_.CPSETTOUT({timeoutMs});
  return {};
}

serial::OpenFailure PrinterLibrary::openFailure() const {
  return serial_.lastOpenFailure();
}

int PrinterLibrary::lineError() const {
  return serial_.lineError();
}

serial::PortState PrinterLibrary::portState() const {
  return serial_.portState();
}

runtime::WaitHandle PrinterLibrary::lineFd() const {
  return serial_.lineFd();
}

void PrinterLibrary::checkLine() {
  serial_.checkLine();
}

}  // namespace printer
