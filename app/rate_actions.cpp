#include "app/application.hpp"

#include <cmath>

#include "app/open_failure_text.hpp"
#include "app/screen_text.hpp"
#include "runtime/number_format.hpp"

namespace app {

namespace {

constexpr std::string_view kNotConfirmed = "Drukarka nie potwierdzila, sprawdz stawki wybierajac 3";

runtime::Value rateList(int a, int b, int c, int d) {
  runtime::Value rates = runtime::Value::newArray(7);
  runtime::Array& slots = rates.mutableArray();
  slots[0] = a;
  slots[1] = b;
  slots[2] = c;
  slots[3] = d;
  // Slots 5 and 6 stay NIL: not in use.
  slots[6] = "Z";  // exempt
  return rates;
}

// What a row has for the number after "Stawka A:   " and before " %", short of the last
// column: writing there moves the cursor on a row, and the next rate would skip one.
constexpr std::size_t kRateRoom = static_cast<std::size_t>(kCols) - 1 - 12 - 2;

std::string rateText(const runtime::Value& rate) {
  if (rate.isNumber()) {
    const double number = rate.number();
    std::string text = runtime::formatRate41(number);
    // Cut off at the edge, a huge number would show other digits than its own.
    if (!std::isfinite(number) || text.size() > kRateRoom) text = runtime::formatShortest(number);
    return text + " %";
  }
  if (rate.isText()) return "zwolniona";
  if (rate.isNil()) return screenText("nie używana");
  return {};
}

}  // namespace

void Application::SETNEWRATE() {
  setRates(rateList(23, 8, 0, 5), "Zaprogramowano nowe stawki vat",
           "Problem z nowymi stawkami vat");
}

void Application::SETOLDRATE() {
  setRates(rateList(22, 7, 0, 3), "Zaprogramowano stare stawki vat",
           "Problem ze starymi stawkami vat");
}

// The list is the caller's array, resized by SETTAXRATE as it is handed over.
void Application::setRates(runtime::Value rates, std::string_view done, std::string_view failed) {
  const bool programmed = printer_.SETTAXRATE(rates);
  console_.discardTypeAhead();  // typed while the printer was busy: the operator saw nothing
  if (programmed) {
    OKNO(done, 3);
  } else {
    ERROR(failed);
  }
}

void Application::SHOWTAXRAT() {
  runtime::Value rates = runtime::Value::newArray();
  console_.writeAt(11, 0, "Stawki vat:");
  console_.show();  // the read can take the line's time-outs
  const bool read = printer_.GETTAXRATE(&rates);
  console_.discardTypeAhead();
  if (!read) {
    ERROR("Nie moge odczytac stawek vat");
    return;
  }
  if (rates.isArray()) {
    const auto& slots = *rates.array();
    for (std::size_t i = 0; i < slots.size(); ++i) {
      console_.writeLine("Stawka " + std::string(1, static_cast<char>('A' + i)) + ":   ");
      console_.write(rateText(slots[i]));
    }
  }
  console_.waitKey(10);
}

void Application::ERROR(std::string_view message, bool quiet) {
  console_.alert(message, {"OK"});
  const runtime::Value result = printer_.GETPROPERT(4);
  const double code = result.isNumber() ? result.number() : printer::kResultOk;
  if (code == printer::kResultTimeout) {
    console_.alert("Problem z komunikacja");
    return;
  }
  if (quiet) return;
  const runtime::Value number = printer_.GETPROPERT(5);
  // After a line failure or an unusable reply, a number left from an earlier exchange would
  // mislead.
  const bool stale = code == printer::kResultLineFailure || code == printer::kResultBadReply;
  if (code == printer::kResultOk && number.isNumber() && number.number() == 0) {
    // The printer answered and names no error, yet never confirmed: the change may well have
    // been made, so the operator is sent to look rather than shown an error numbered 0.
    console_.alert(kNotConfirmed);
  } else if (number.isNumber() && !stale) {
    console_.alert("Printer error code: " + runtime::formatWhole(number.number()));
  } else {
    console_.alert("Printer error code: " + missingNumberReason(code));
  }
}

// Said in place of the printer's number when there is none or it would mislead.
std::string Application::missingNumberReason(double code) const {
  if (code == printer::kResultLineFailure) {
    const std::string why = openFailureText(printer_.openFailure());
    return why.empty() ? "utracono polaczenie z drukarka" : why;
  }
  if (code == printer::kResultBadReply) return "niezrozumiala odpowiedz drukarki";
  return "drukarka nie podala numeru bledu";
}

}  // namespace app
