#include "outcome/failure_reason.hpp"

#include <string_view>

#include "outcome/open_failure_text.hpp"
#include "runtime/number_format.hpp"

namespace app {

namespace {

constexpr std::string_view kNotConfirmed = "Drukarka nie potwierdzila, sprawdz stawki wybierajac 3";
constexpr std::string_view kGivenUp =
    "Przerwano czekanie: stan drukarki nieznany, sprawdz stawki wybierajac 3";

// Said in place of the printer's number when there is none or it would mislead.
std::string missingNumberReason(const printer::PrinterApi& printer, double code) {
  if (code == printer::kResultLineFailure) {
    const std::string why = openFailureText(printer.openFailure());
    return why.empty() ? "utracono polaczenie z drukarka" : why;
  }
  if (code == printer::kResultBadReply) return "niezrozumiala odpowiedz drukarki";
  return "drukarka nie podala numeru bledu";
}

}  // namespace

double resultCode(const printer::PrinterApi& printer) {
  const runtime::Value result = printer.GETPROPERT(4);
  return result.isNumber() ? result.number() : printer::kResultOk;
}

std::string failureReason(const printer::PrinterApi& printer, bool quiet) {
  const double code = resultCode(printer);
  if (code == printer::kResultTimeout) return "Problem z komunikacja";
  // The operator left the wait: whether the printer did the work is not known.
  if (code == printer::kResultGivenUp) return std::string(kGivenUp);
  if (quiet) return {};
  const runtime::Value number = printer.GETPROPERT(5);
  // After a line failure or an unusable reply, a number left from an earlier exchange would
  // mislead.
  const bool stale = code == printer::kResultLineFailure || code == printer::kResultBadReply;
  if (code == printer::kResultOk && number.isNumber() && number.number() == 0) {
    // The printer answered and names no error, yet never confirmed: the change may well have
    // been made, so the operator is sent to look rather than shown an error numbered 0.
    return std::string(kNotConfirmed);
  }
  if (number.isNumber() && !stale)
    return "Printer error code: " + runtime::formatWhole(number.number());
  return "Printer error code: " + missingNumberReason(printer, code);
}

}  // namespace app
