/*
 * Draws the menu's two help pages on the console. POMOC_1 writes the instructions below the menu
 * box without clearing, so the menu can keep its prompts on screen during the port entry. POMOC_2
 * clears first, shows the same text, waits, then replaces it with a contact page. Both rely on
 * writeLine moving to a new row before its text, while write carries on in the current row.
 */
#include <array>

#include "menu/application.hpp"
#include "menu/screen_text.hpp"

namespace app {

namespace {

// Rows 11 to 23; leading and trailing spaces belong to the texts.
constexpr std::array<std::string_view, 13> kInstructions = {
    "1. Ustalic do którego COMu jest wpięta drukarka fiskalna   ",
    "   W tym celu wystarczy wejsc do programu obsługi sprzedazy (VAT) i w opcji",
    "   \"Zmiana operatora\", na swoim nazwisku wcisnąć F3. Tam będzie napisane",
    "   COM1, COM2, COM3 lub COM4. Ten numer nalezy wpisac.",
    "",
    "2. Przed wybraniem opcji \"2. Programowanie nowych stawek vat 23, 8, 0, 5\"",
    "   nalezy wcześniej wykonac na drukarce RAPORT FISKALNY DOBOWY.",
    "",
    "   W czasie programowania nowych stawek należy zerknąć na wyświetlacz",
    "   w drukarce fiskalnej i wciskając OK udzielać odpowiedzi",
    "",
    "Wykonanie punktu 1. i 2. załatwia sprawę, ale możemy na końcu wcisnąć pkt. 3",
    "celem odczytania stawek vat",
};

// The contact page of the program's maker.
constexpr std::string_view kMakerName = "ZEFIRKAS s.c.   ";
constexpr std::string_view kPostalTown = "99-999 Kasowo   ";
constexpr std::string_view kStreet = "ul. Fikcyjna 7  ";
constexpr std::string_view kPhoneLabel = "          tel./fax (0-99)   ";
constexpr std::string_view kPhone = "555 01 23";
constexpr std::string_view kTrades =
    "Sprzedaz i serwis kas fiskalnych, drukarek fiskalnych, wag i czytnikow kodow EAN";
constexpr std::array<std::string_view, 10> kContacts = {
    "Adam Zmyslony          600 000 101 (*)", "Bogdan Wymyslny        600 000 102 (*)",
    "Celina Przykladna      600 000 103 (*)", "Dorota Nieistniejaca   600 000 104",
    "Edward Umowny          600 000 105",     "Felicja Pomyslowa      600 000 106",
    "Grzegorz Zmyslenski    600 000 107",     "Halina Bajeczna        600 000 108",
    "Ireneusz Wzorcowy      600 000 109",     "Jolanta Fikcyjna       600 000 110",
};
// These widths are the layout: the street's 16 columns put the phone label at column 16 and the
// number at 16 + 28 = 44.
static_assert(kMakerName.size() == 16 && kPostalTown.size() == 16 && kStreet.size() == 16);
static_assert(kPhoneLabel.size() == 28 && kPhone.size() == 9 && kTrades.size() == 80);

}  // namespace

void Application::POMOC_1() {
  console_.setColour("");
  // Only places the cursor: the first writeLine moves on to row 11 and the thirteenth lands on row
  // 23.
  console_.writeAt(10, 0, "");
  // The instructions hold UTF-8 letters and need converting; the contact page's texts are plain
  // ASCII and go out unconverted.
  for (const auto line : kInstructions) console_.writeLine(screenText(line));
}

void Application::POMOC_2() {
  console_.setColour("");
  console_.clearScreen();
  POMOC_1();
  // A limit of 20 seconds; zero would wait for a key without end.
  console_.waitKey(20);

  console_.setColour("");
  console_.clearScreen();
  console_.setColour("W+");
  console_.writeLine(kMakerName);
  // Fifteen line characters and a hyphen match the name's 16 columns.
  console_.writeLine(rule(15) + "-");
  console_.writeLine(kPostalTown);
  console_.writeLine(kStreet);
  console_.setColour("");
  console_.write(kPhoneLabel);
  console_.setColour("W+");
  console_.write(kPhone);
  console_.setColour("");
  console_.writeLine(rule(80));
  console_.write(kTrades);
  console_.writeLine("telefony komorkowe:");
  console_.writeLine(rule(22));
  for (const auto contact : kContacts) console_.writeLine(contact);
  console_.writeLine("");
  console_.writeLine("(*) serwis kas fiskalnych");
  console_.writeLine("");
  console_.waitKey(10);
}

}  // namespace app
