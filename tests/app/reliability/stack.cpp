/*
 * Runs program and printer in one thread: the clock's wait hook pumps whichever printer served_
 * points at, so replies move only while the program waits. Replacing the printer redirects that
 * pointer, and mapping its path to a COM number is a separate step. Screens are turned back into
 * notices by searching their rows for known texts.
 */
#include "tests/app/reliability/stack.hpp"

#include <utility>

namespace app::reliability {

Stack::Stack(emulator::Config config, emulator::ServeOptions options)
    : line(clock, {.config = std::move(config), .serve = options}) {
  served_ = line.printer.get();
  clock.onWait([this](std::uint32_t tick) {
    // With a cap of 1000000, round 1000001 is the first to request the stop.
    if (++rounds_ > roundCap_) clock.requestStop();
    if (served_ != nullptr) served_->server().pump(tick);
  });
}

std::string Stack::serveAnother() {
  another = emulator::PtyPrinter::open();
  if (!another) return {};
  served_ = another.get();
  return another->slavePath();
}

bool Stack::plugInAnother(int com) {
  const std::string path = serveAnother();
  if (path.empty()) return false;
  line.serial().devices().map(com, path);
  return true;
}

std::string notice(const Screen& screen) {
  static constexpr std::string_view kWhole[] = {
      "Problem z nowymi stawkami vat",
      "Problem ze starymi stawkami vat",
      "Nie moge odczytac stawek vat",
      "Problem z komunikacja",
      "Zaprogramowano nowe stawki vat",
      "Zaprogramowano stare stawki vat",
      "Musisz wczesniej wybrac COM",
      "Drukarka nie potwierdzila, sprawdz stawki wybierajac 3",
      "Polaczenie z drukarka zerwane, sprawdz kabel",
  };
  // These go on to the end of their text: two spaces, or the frame of the box.
  static constexpr std::string_view kOpenEnded[] = {"Printer error code: ", "Stawka A:   "};
  // The topmost matching row wins, whatever the order of the texts.
  for (int row = 0; row < kRows; ++row) {
    const std::string line = screen.text(row);
    for (const std::string_view text : kWhole)
      if (line.find(text) != std::string::npos) return std::string(text);
    for (const std::string_view text : kOpenEnded) {
      const std::size_t at = line.find(text);
      if (at == std::string::npos) continue;
      std::size_t end = at + text.size();
      // A byte from 0x80 up counts as frame. One space before it survives this loop and is trimmed
      // next: "44 " plus frame yields "44".
      while (end < line.size() && static_cast<unsigned char>(line[end]) < 0x80 &&
             line.compare(end, 2, "  ") != 0)
        ++end;
      while (end > at + text.size() && line[end - 1] == ' ') --end;
      return line.substr(at, end - at);
    }
  }
  return {};
}

}  // namespace app::reliability
