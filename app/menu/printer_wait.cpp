/*
 * Turns the clock's reports during an exchange into a key check and a countdown on the screen.
 * Each report first takes the typed keys, and one that gives up ends the report before anything is
 * drawn. The row is saved at the first countdown only; waitEnded puts it back and empties the
 * save, so that a later wait saves afresh.
 */
#include "menu/printer_wait.hpp"

#include "app/console/keys.hpp"

namespace app {

std::string PrinterWait::line(std::uint32_t ticksLeft, bool atPrinter) {
  const std::string seconds = std::to_string(runtime::secondsOfTicks(ticksLeft));
  if (atPrinter)
    return "Zerknij na wyswietlacz drukarki i wcisnij tam OK (jeszcze " + seconds +
           " s, Esc przerywa)";
  return "Czekam na drukarke, jeszcze " + seconds + " s (Esc przerywa)";
}

bool PrinterWait::givenUp() {
  bool up = false;
  // The whole batch is read, not just up to the first Esc: a kKeyStop behind it must still set
  // stopped_.
  for (const int key : console_.takeTypeAhead()) {
    if (key == kKeyStop) stopped_ = true;
    if (key == kKeyEsc || key == kKeyStop) up = true;
  }
  return up;
}

bool PrinterWait::waiting(std::uint32_t ticksLeft, bool watchedReady) {
  if (givenUp()) return true;
  if (watchedReady) return false;  // a key dropped, or a resize drawn
  // A whole second has passed: the countdown.
  if (!row_) row_ = console_.saveRegion(kWaitRow, 0, kWaitRow, kCols - 1);
  const std::string colours = console_.setColour("");
  const int row = console_.cursorRow();
  const int col = console_.cursorCol();
  console_.clearRegion(kWaitRow, 0, kWaitRow, kCols - 1);
  console_.writeAt(kWaitRow, 0, line(ticksLeft, atPrinter_ && atPrinter_()));
  console_.setCursor(row, col);
  console_.setColour(colours);
  console_.show();
  return false;
}

void PrinterWait::waitEnded() {
  if (!row_) return;
  console_.restoreRegion(*row_);
  row_.reset();
  console_.show();
}

}  // namespace app
