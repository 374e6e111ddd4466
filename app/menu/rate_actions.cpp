#include "menu/application.hpp"
#include "menu/printer_wait.hpp"
#include "menu/screen_text.hpp"
#include "outcome/exchange_outcome.hpp"
#include "output/escape_controls.hpp"
#include "output/json_values.hpp"
#include "rates/rate_sets.hpp"

namespace app {

namespace {

constexpr std::string_view kNotRecorded = "Nie zapisano wpisu w rejestrze zmian stawek: ";
constexpr std::string_view kUnreadable = "Pominieto uszkodzone wpisy rejestru zmian stawek: ";

}  // namespace

void Application::SETNEWRATE() {
  setRates(RateSet::kNew);
}

void Application::SETOLDRATE() {
  setRates(RateSet::kOld);
}

// The operator who has put the cable back just repeats the action. A port that is open and
// well is never reopened.
void Application::reopenLostLine() {
  printer_.checkLine();  // a hang-up that keys typed ahead left no wait to notice
  if (printer_.portState() == serial::PortState::kLost) lineLost_ = true;
  if (!lineLost_) return;
  printer_.CLOSECONNE();
  lineLost_ = !printer_.OPENCONNEC(KS_COM);
}

// Written ahead or not at all, as a script does: --no-audit is the one way without a record.
void Application::refuseUnrecorded(RateSet set, const std::string& why) {
  console_.alert(setTexts(set).failed, {"OK"});
  console_.alert(std::string(kNotRecorded) + escapeControls(why));
  console_.alert(reasonWords(Outcome::kNoRecord, ExchangeFacts{}, Voice::kMenu));
}

void Application::setRates(RateSet set) {
  reopenLostLine();
  const bool recorded = audit_ != nullptr && audit_->enabled();
  RateChange change;
  change.source = "menu";
  change.port = KS_COM;
  change.set = set;
  change.printerDate = isoDate(printer_.GETPROPERT(printer::property::kDate));
  if (recorded) {
    if (const auto failure = audit_->attempt(change)) {
      refuseUnrecorded(set, *failure);
      return;
    }
  }
  // The list is this action's own; SETTAXRATE resizes it as it is handed over.
  runtime::Value rates = rateList(set);
  const bool programmed = exchange([&] { return printer_.SETTAXRATE(rates); });
  std::optional<std::string> unrecorded;
  if (recorded) {
    change.printerDate = isoDate(printer_.GETPROPERT(printer::property::kDate));
    unrecorded = audit_->record(withOutcome(change, rateWrite(printer_, lastExchange(programmed))));
  }
  if (programmed) {
    OKNO(setTexts(set).done, 3);
  } else {
    ERROR(setTexts(set).failed);
  }
  if (unrecorded) console_.alert(std::string(kNotRecorded) + escapeControls(*unrecorded));
}

void Application::SHOWTAXRAT() {
  reopenLostLine();
  runtime::Value rates = runtime::Value::newArray();
  console_.writeAt(11, 0, "Stawki vat:");
  console_.show();  // the read can take the line's time-outs
  const bool read = exchange([&] { return printer_.GETTAXRATE(&rates); });
  if (!read) {
    ERROR(kReadFailed);
    return;
  }
  // What the table holds now is what became of earlier changes whose end is not known.
  if (audit_ != nullptr && audit_->enabled()) {
    const Completion completion = audit_->completeUnfinished(
        "menu", KS_COM, rates, isoDate(printer_.GETPROPERT(printer::property::kDate)));
    if (completion.unreadable)
      console_.alert(std::string(kUnreadable) + escapeControls(*completion.unreadable));
    if (completion.failure)
      console_.alert(std::string(kNotRecorded) + escapeControls(*completion.failure));
  }
  if (rates.isArray()) {
    const auto& slots = *rates.array();
    for (std::size_t i = 0; i < slots.size(); ++i)
      console_.writeLine(screenText(rateLine(i, slots[i])));
  }
  console_.waitKey(10);
}

ExchangeFacts Application::lastExchange(bool succeeded) {
  ExchangeFacts facts = factsOf(printer_, succeeded);
  facts.stopped = console_.clock().stopRequested() || exchangeStopped_;
  return facts;
}

bool Application::exchange(const std::function<bool()>& call) {
  bool result = false;
  {
    PrinterWait feedback(console_, [this] { return printer_.awaitingCommandStatus(); });
    const runtime::ObservedWaits observed(console_.clock(), feedback);
    result = call();
    exchangeStopped_ = feedback.stopped();
  }
  console_.discardTypeAhead();  // typed while the printer was busy: the operator saw nothing
  return result;
}

void Application::ERROR(std::string_view message, bool quiet) {
  console_.alert(message, {"OK"});
  const ExchangeFacts facts = lastExchange(false);
  for (const std::string& why : menuAlerts(classify(facts), facts, quiet)) console_.alert(why);
}

}  // namespace app
