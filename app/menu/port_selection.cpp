#include "app/console/keys.hpp"
#include "menu/application.hpp"

namespace app {

void Application::WYBOR_COMU() {
  int L_KS_COM = KS_COM;
  console_.setColour("R*/N");
  console_.writeAt(5, 50, "wybierz COM");
  console_.setColour("");
  console_.writeAt(4, 62, "[1..4]");
  console_.writeAt(4, 50, "COM =");

  // The typed number is taken before it is checked; Esc below undoes an invalid one. The
  // template admits one digit only, and the console ends a stopped edit as Esc.
  const InputField field{.row = 4,
                         .col = 56,
                         .value = std::to_string(KS_COM),
                         .picture = std::string(1, '9'),
                         .accept = [this](const std::string& typed) {
                           KS_COM = typed[0] - '0';
                           return KS_COM >= 1 && KS_COM <= 4;
                         }};
  const int key = console_.editField(field);

  if (key == kKeyEsc) {
    KS_COM = L_KS_COM;
    return;
  }
  // A port that is not open (its open failed, or its line was lost) is opened again; one that
  // is open and well is left alone.
  printer_.checkLine();
  if (KS_COM != L_KS_COM || !JEST_COM || printer_.portState() != serial::PortState::kOpen) {
    if (JEST_COM) printer_.CLOSECONNE();
    printer_.OPENCONNEC(KS_COM);
    JEST_COM = true;
    lineLost_ = false;
  }
}

}  // namespace app
