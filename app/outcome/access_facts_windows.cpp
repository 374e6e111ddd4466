// A COM port's access on Windows is its driver's, with no group a user could be added to:
// a port that is refused is "brak uprawnien do portu" with no advice.
#include "outcome/open_failure_text.hpp"

namespace app {

AccessFacts accessFacts(const std::string&) {
  return {};
}

}  // namespace app
