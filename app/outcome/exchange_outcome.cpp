#include "outcome/exchange_outcome.hpp"

#include <iterator>

#include "outcome/open_failure_text.hpp"
#include "runtime/number_format.hpp"

namespace app {

namespace {

constexpr std::string_view kCommunication = "Problem z komunikacja";
constexpr std::string_view kNotConfirmed = "Drukarka nie potwierdzila, sprawdz stawki wybierajac 3";
constexpr std::string_view kGivenUp =
    "Przerwano czekanie: stan drukarki nieznany, sprawdz stawki wybierajac 3";
constexpr std::string_view kBadReply = "Printer error code: niezrozumiala odpowiedz drukarki";
constexpr std::string_view kMismatch = "Odczytane stawki roznia sie od wyslanych";
constexpr std::string_view kStopped = "przerwano sygnalem ";
constexpr std::string_view kNumberLabel = "Printer error code: ";

// clang-format off
// outcome, wording, exit status, code shown, JSON kind, record result, menu words, script words
constexpr OutcomeRow kRows[] = {
    {Outcome::kDone, Wording::kNone, 0, std::nullopt, "", "programmed",
     {}, {}},
    {Outcome::kStopped, Wording::kSignal, 128, std::nullopt, "stopped", "failed",
     kStopped, kStopped},
    {Outcome::kPort, Wording::kPortReason, 3, std::nullopt, "port", "failed",
     {}, {}},
    {Outcome::kLineLost, Wording::kCommunication, 4, std::nullopt, "line-lost", "failed",
     kCommunication, kCommunication},
    {Outcome::kNoAnswer, Wording::kText, 4, std::nullopt, "no-answer", "failed",
     kCommunication, kCommunication},
    {Outcome::kBadReply, Wording::kText, 6, std::nullopt, "bad-reply", "failed",
     kBadReply, kBadReply},
    {Outcome::kGivenUp, Wording::kText, 1, std::nullopt, "given-up", "failed",
     kGivenUp, kGivenUp},
    {Outcome::kRefused, Wording::kPrinterNumber, 5, std::nullopt, "refused", "refused",
     {}, {}},
    {Outcome::kNotConfirmed, Wording::kText, 1, std::nullopt, "not-confirmed", "failed",
     kNotConfirmed, kNotConfirmed},
    {Outcome::kMismatch, Wording::kText, 6, std::nullopt, "mismatch", "mismatch",
     kMismatch, kMismatch},
    {Outcome::kOther, Wording::kPrinterNumber, 1, std::nullopt, "other", "failed",
     {}, {}},
};
// clang-format on

constexpr bool rowsInOrder() {
  for (std::size_t i = 0; i < std::size(kRows); ++i)
    if (kRows[i].outcome != static_cast<Outcome>(i)) return false;
  return std::size(kRows) == static_cast<std::size_t>(Outcome::kOther) + 1;
}
static_assert(rowsInOrder(), "one row for each outcome, in the enum's order, kOther last");

// Said in place of the printer's number when there is none or it would mislead.
std::string missingNumber(const ExchangeFacts& facts) {
  if (facts.code == printer::kResultLineFailure) {
    const std::string why = openFailureText(facts.openFailure);
    return why.empty() ? "utracono polaczenie z drukarka" : why;
  }
  if (facts.code == printer::kResultBadReply) return "niezrozumiala odpowiedz drukarki";
  return "drukarka nie podala numeru bledu";
}

std::string printerNumber(const ExchangeFacts& facts) {
  // After a line failure or an unusable reply, a number left from an earlier exchange would
  // mislead.
  const bool stale =
      facts.code == printer::kResultLineFailure || facts.code == printer::kResultBadReply;
  if (facts.errorNumber && !stale) return runtime::formatWhole(*facts.errorNumber);
  return missingNumber(facts);
}

}  // namespace

ExchangeFacts factsOf(const printer::PrinterApi& printer, bool succeeded) {
  ExchangeFacts facts;
  facts.succeeded = succeeded;
  const runtime::Value code = printer.GETPROPERT(printer::property::kResultCode);
  facts.code = code.isNumber() ? code.number() : printer::kResultOk;
  const runtime::Value number = printer.GETPROPERT(printer::property::kErrorNumber);
  if (number.isNumber()) facts.errorNumber = number.number();
  facts.openFailure = printer.openFailure();
  facts.opened = facts.openFailure.errorNumber == 0;
  facts.lost = printer.portState() == serial::PortState::kLost;
  return facts;
}

Outcome classify(const ExchangeFacts& facts) {
  if (facts.succeeded) return Outcome::kDone;
  if (facts.stopSignal != 0) return Outcome::kStopped;
  if (!facts.opened) return Outcome::kPort;
  if (facts.lost || facts.code == printer::kResultLineFailure) return Outcome::kLineLost;
  if (facts.code == printer::kResultTimeout) return Outcome::kNoAnswer;
  if (facts.code == printer::kResultBadReply) return Outcome::kBadReply;
  if (facts.code == printer::kResultGivenUp) return Outcome::kGivenUp;
  if (facts.code == printer::kResultOk && facts.errorNumber)
    return *facts.errorNumber != 0 ? Outcome::kRefused : Outcome::kNotConfirmed;
  return Outcome::kOther;
}

const OutcomeRow& rowOf(Outcome outcome) {
  return kRows[static_cast<std::size_t>(outcome)];
}

int shownCode(Outcome outcome, const ExchangeFacts& facts) {
  const OutcomeRow& row = rowOf(outcome);
  return row.code ? *row.code : static_cast<int>(facts.code);
}

std::optional<double> printerErrorOf(const ExchangeFacts& facts) {
  // After any other result the number is left from an earlier exchange.
  if (facts.code == printer::kResultOk) return facts.errorNumber;
  return std::nullopt;
}

std::string reasonWords(Outcome outcome, const ExchangeFacts& facts, Voice voice, bool quiet) {
  // ERROR's BQUIET keeps the printer's number back, never a silent line or a given-up wait.
  if (quiet && facts.code != printer::kResultTimeout && outcome != Outcome::kGivenUp) return {};
  const OutcomeRow& row = rowOf(outcome);
  std::string text(voice == Voice::kMenu ? row.menuText : row.scriptText);
  switch (row.wording) {
    case Wording::kNone:
      return {};
    case Wording::kText:
      return text;
    case Wording::kPrinterNumber:
      return std::string(kNumberLabel) + printerNumber(facts);
    case Wording::kPortReason: {
      const std::string why = openFailureText(facts.openFailure);
      return std::string(kNumberLabel) + (why.empty() ? "utracono polaczenie z drukarka" : why);
    }
    case Wording::kCommunication:
      if (facts.code == printer::kResultTimeout) return text;
      return std::string(kNumberLabel) + missingNumber(facts);
    case Wording::kSignal:
      return text + std::to_string(facts.stopSignal);
  }
  return text;
}

}  // namespace app
