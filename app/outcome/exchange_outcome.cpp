#include "outcome/exchange_outcome.hpp"

#include <cstring>
#include <iterator>
#include <vector>

#include "outcome/error_name.hpp"
#include "outcome/open_failure_text.hpp"
#include "runtime/number_format.hpp"

namespace app {

namespace {

constexpr std::string_view kCommunication = "Problem z komunikacja";
constexpr std::string_view kLineLost = "Polaczenie z drukarka zerwane, sprawdz kabel";
// The menu sends the operator to its own choice 3; a script is told the command.
constexpr std::string_view kNotConfirmedMenu =
    "Drukarka nie potwierdzila, sprawdz stawki wybierajac 3";
constexpr std::string_view kNotConfirmedScript =
    "Drukarka nie potwierdzila: stan stawek nieznany, sprawdz je (taksor --read)";
constexpr std::string_view kGivenUpMenu =
    "Przerwano czekanie: stan drukarki nieznany, sprawdz stawki wybierajac 3";
constexpr std::string_view kGivenUpScript =
    "Przerwano czekanie: stan drukarki nieznany, sprawdz stawki (taksor --read)";
constexpr std::string_view kBadReply = "niezrozumiala odpowiedz drukarki";
constexpr std::string_view kMismatch = "Odczytane stawki roznia sie od wyslanych";
constexpr std::string_view kNoRecord =
    "nic nie wyslano: rejestru zmian stawek nie mozna zapisac (--no-audit: bez rejestru)";
constexpr std::string_view kStoppedMenu = "Przerwano: program konczy prace";
constexpr std::string_view kStoppedScript = "przerwano sygnalem";
// Only the menu's second alert words what is no printer error as one, as it always has.
constexpr std::string_view kNumberLabel = "Printer error code: ";
// The menu shows the printer's number, as it always has; a script is told why, in the words of
// every other reason.
constexpr std::string_view kNoOk =
    "drukarka anulowala zmiane: nikt nie potwierdzil jej klawiszem OK na drukarce";

// clang-format off
// outcome, wording, exit status, code shown, JSON kind, record result, menu words, script words
constexpr OutcomeRow kRows[] = {
    {Outcome::kDone, Wording::kNone, 0, std::nullopt, "", "programmed",
     {}, {}},
    {Outcome::kStopped, Wording::kSignal, 128, kCodeStopped, "stopped", "failed",
     kStoppedMenu, kStoppedScript},
    {Outcome::kPort, Wording::kPortReason, 3, std::nullopt, "port", "failed",
     {}, {}},
    {Outcome::kLineLost, Wording::kText, 4, printer::kResultLineFailure, "line-lost", "failed",
     kLineLost, kLineLost},
    {Outcome::kNoAnswer, Wording::kText, 4, printer::kResultTimeout, "no-answer", "failed",
     kCommunication, kCommunication},
    {Outcome::kBadReply, Wording::kLabelled, 6, std::nullopt, "bad-reply", "failed",
     kBadReply, kBadReply},
    {Outcome::kGivenUp, Wording::kText, 1, printer::kResultGivenUp, "given-up", "failed",
     kGivenUpMenu, kGivenUpScript},
    {Outcome::kRefused, Wording::kPrinterNumber, 5, std::nullopt, "refused", "refused",
     {}, {}},
    {Outcome::kNoOk, Wording::kTextOrNumber, 7, std::nullopt, "no-ok", "no-ok",
     {}, kNoOk},
    {Outcome::kNotConfirmed, Wording::kText, 1, std::nullopt, "not-confirmed", "failed",
     kNotConfirmedMenu, kNotConfirmedScript},
    {Outcome::kMismatch, Wording::kText, 6, std::nullopt, "mismatch", "mismatch",
     kMismatch, kMismatch},
    {Outcome::kNoRecord, Wording::kText, 2, std::nullopt, "audit", "failed",
     kNoRecord, kNoRecord},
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

// Why there is no number to show, or the number would mislead.
std::string missingNumber(const ExchangeFacts& facts) {
  if (facts.code == printer::kResultLineFailure) {
    const std::string why = openFailureText(facts.openFailure);
    return why.empty() ? "utracono polaczenie z drukarka" : why;
  }
  if (facts.code == printer::kResultBadReply) return std::string(kBadReply);
  return "drukarka nie podala numeru bledu";
}

// The system's number for a failed call, as the open's reasons give it; a script has the
// room for the number's name too (the C library's words for it would be English, or the
// locale's, among the reason's own).
std::string systemWords(int error, Voice voice) {
  std::string words = " (blad systemu " + std::to_string(error);
  if (voice == Voice::kScript) {
    const char* name = errorName(error);
    if (name != nullptr) words += std::string(": ") + name;
  }
  return words + ")";
}

// What is no printer's number carries the number's label in the menu alone.
std::string labelled(Voice voice, const std::string& why) {
  return voice == Voice::kMenu ? std::string(kNumberLabel) + why : why;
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
  facts.lineError = printer.lineError();
  return facts;
}

Outcome classify(const ExchangeFacts& facts) {
  if (facts.succeeded) return Outcome::kDone;
  if (facts.stopped) return Outcome::kStopped;
  if (!facts.opened) return Outcome::kPort;
  if (facts.lost || facts.code == printer::kResultLineFailure) return Outcome::kLineLost;
  if (facts.code == printer::kResultTimeout) return Outcome::kNoAnswer;
  if (facts.code == printer::kResultBadReply) return Outcome::kBadReply;
  if (facts.code == printer::kResultGivenUp) return Outcome::kGivenUp;
  if (facts.code == printer::kResultOk && facts.errorNumber) {
    if (*facts.errorNumber == kNoOkErrorNumber) return Outcome::kNoOk;
    return *facts.errorNumber != 0 ? Outcome::kRefused : Outcome::kNotConfirmed;
  }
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

std::string reasonWords(Outcome outcome, const ExchangeFacts& facts, Voice voice) {
  const OutcomeRow& row = rowOf(outcome);
  std::string text(voice == Voice::kMenu ? row.menuText : row.scriptText);
  switch (row.wording) {
    case Wording::kNone:
      return {};
    case Wording::kText:
      if ((outcome == Outcome::kLineLost || outcome == Outcome::kNoAnswer) && facts.lineError != 0)
        return text + systemWords(facts.lineError, voice);
      return text;
    case Wording::kLabelled:
      return labelled(voice, text);
    case Wording::kTextOrNumber:
      if (!text.empty()) return text;
      [[fallthrough]];
    case Wording::kPrinterNumber: {
      // After a line failure or an unusable reply, a number left from an earlier exchange
      // would mislead.
      const bool stale =
          facts.code == printer::kResultLineFailure || facts.code == printer::kResultBadReply;
      if (facts.errorNumber && !stale)
        return std::string(kNumberLabel) + runtime::formatWhole(*facts.errorNumber);
      return labelled(voice, missingNumber(facts));
    }
    case Wording::kPortReason: {
      const std::string why = openFailureText(facts.openFailure);
      return labelled(voice, why.empty() ? "utracono polaczenie z drukarka" : why);
    }
    case Wording::kSignal:
      if (voice == Voice::kMenu || facts.stopSignal == 0) return text;
      return text + " " + std::to_string(facts.stopSignal);
  }
  return text;
}

std::vector<std::string> menuAlerts(Outcome outcome, const ExchangeFacts& facts, bool quiet) {
  const std::string why = reasonWords(outcome, facts, Voice::kMenu);
  // No answer on the line (-3) is "Problem z komunikacja", whatever else is known; a line
  // that went away or a stop says so after it.
  if (facts.code == printer::kResultTimeout) {
    std::vector<std::string> alerts = {std::string(kCommunication)};
    if (why != kCommunication) alerts.push_back(why);
    return alerts;
  }
  // BQUIET keeps the printer's number back, never a given-up wait.
  if (quiet && outcome != Outcome::kGivenUp) return {};
  return {why};
}

}  // namespace app
