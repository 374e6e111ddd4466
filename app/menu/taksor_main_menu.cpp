
#include "menu/application.hpp"

namespace app {

namespace {

// Title row: the program's name, eleven spaces, then the maker's contact text (29 characters).
constexpr std::string_view kTitle =
    "Zmiana stawek vat w drukarce fiskalnej           "
    "ZEFIRKAS tel./fax 099 5550123";
static_assert(kTitle.size() == 78);

struct MenuPrompt {
  int row;
  Choice choice;
  std::string_view text;
};

// Each prompt is 46 characters; its first character chooses it. The two that reprogram the
// printer take only a key pressed once the menu is on the screen.
constexpr MenuPrompt kPrompts[] = {
    {4, Choice::kAnyKey, "1. Wybor COMu                                 "},
    {5, Choice::kFreshKey, "2. Programowanie nowych stawek vat 23, 8, 0, 5"},
    {6, Choice::kAnyKey, "3. Odczyt stawek vat                          "},
    {8, Choice::kFreshKey, "4. Powrot do starych stawek vat    22, 7, 0, 3"},
    {9, Choice::kAnyKey, "5. Pomoc                                      "},
};
static_assert([] {
  for (const auto& prompt : kPrompts)
    if (prompt.text.size() != 46) return false;
  return true;
}());

}  // namespace

Application::Application(Console& console, printer::PrinterApi& printer)
    : console_(console), printer_(printer) {}

void Application::TAKSOR(std::optional<std::string_view> argument) {
  JEST_COM = false;
  KS_COM = 1;
  if (argument) {
    if (const auto port = startUpPort(*argument)) {
      KS_COM = *port;
      if (printer_.OPENCONNEC(KS_COM)) JEST_COM = true;
    }
  }
  X = 1;
  {
    // A printer line that hangs up while the program waits for a key is closed at once, so
    // that the next action opens it again (and a replugged adapter gets its old name).
    const WatchedHangUp watched(
        console_, [this] { return printer_.lineFd(); }, [this] { printer_.checkLine(); });
    menuLoop();
  }
  exitSequence();
}

void Application::drawMainScreen() {
  console_.setColour("");
  console_.clearScreen();
  console_.setColour("R/N");
  console_.writeAt(2, 1, kTitle);
  if (JEST_COM) console_.writeAt(4, 50, "COM = " + std::to_string(KS_COM));
  console_.box(3, 0, 10, 47, BoxStyle::kSingle);
  console_.box(7, 1, 7, 46, BoxStyle::kSingle);
  console_.setColour("");
  for (const auto& prompt : kPrompts) console_.addPrompt(prompt.row, 1, prompt.text, prompt.choice);
}

void Application::menuLoop() {
  while (!console_.stopRequested()) {
    drawMainScreen();
    X = console_.menu(X);
    if (console_.stopRequested()) return;
    switch (X) {
      case 1:
        POMOC_1();
        WYBOR_COMU();
        break;
      case 2:
        if (JEST_COM) {
          SETNEWRATE();
        } else {
          refuse();
        }
        break;
      case 3:
        if (JEST_COM) {
          SHOWTAXRAT();
        } else {
          refuse();
        }
        break;
      case 4:
        if (JEST_COM) {
          SETOLDRATE();
        } else {
          refuse();
        }
        break;
      case 5:
        POMOC_2();
        break;
      default:
        return;
    }
  }
}

// The queued Enter chooses prompt 1 as soon as the menu is back: the operator lands in the
// port entry without another key.
void Application::refuse() {
  OKNO("Musisz wczesniej wybrac COM");
  X = 1;
  console_.stuffKeys("\r");
}

void Application::exitSequence() {
  if (JEST_COM) printer_.CLOSECONNE();
  console_.clearScreen();
  OKNO("KONIEC");
}

}  // namespace app
