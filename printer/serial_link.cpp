/*
 * Forwards each link call unchanged to the SerialModule held by reference, which must therefore
 * outlive the link. Result codes come back untranslated, so the library interprets the module's
 * own numbers.
 */
#include "printer/serial_link.hpp"

namespace printer {

int SerialModuleLink::CPOPEN(const runtime::ArgList& args) {
  return module_.CPOPEN(args);
}
int SerialModuleLink::CPCLOSE() {
  return module_.CPCLOSE();
}
int SerialModuleLink::CPSETTOUT(const runtime::ArgList& args) {
  return module_.CPSETTOUT(args);
}
int SerialModuleLink::CPWRITESTR(const runtime::ArgList& args) {
  return module_.CPWRITESTR(args);
}
// The same argument list is handed on, so a by-reference argument still points at the caller's
// variable and the byte read can be stored there.
int SerialModuleLink::CPREADSTR(const runtime::ArgList& args) {
  return module_.CPREADSTR(args);
}
std::string SerialModuleLink::CPGETVER() const {
  return module_.CPGETVER();
}
void SerialModuleLink::discardInput() {
  module_.discardInput();
}
serial::OpenFailure SerialModuleLink::lastOpenFailure() const {
  return module_.lastOpenFailure();
}
int SerialModuleLink::lineError() const {
  return module_.lineError();
}

serial::PortState SerialModuleLink::portState() const {
  return module_.portState();
}

runtime::WaitHandle SerialModuleLink::lineFd() const {
  return module_.lineFd();
}

void SerialModuleLink::checkLine() {
  module_.checkLine();
}
bool SerialModuleLink::waitsGivenUp() const {
  return module_.waitsGivenUp();
}

}  // namespace printer
