#pragma once
// Why a rate action failed, as the menu's second alert says it, from the library's record of
// the last exchange (properties 4 and 5) and of the last open. The menu's ERROR and the
// scripted actions both take it from here, so both say the same.
//
//   failureReason(printer)   "Problem z komunikacja" when the printer did not answer (-3);
//                            "Drukarka nie potwierdzila, sprawdz stawki wybierajac 3" when it
//                            answered with error 0 but never confirmed; "Printer error code: 37";
//                            "Printer error code: " and why there is no number to show (the
//                            port's reason after a failed open, the line lost, an unusable
//                            reply, no number given).
//                            "Przerwano czekanie: stan drukarki nieznany, sprawdz stawki
//                            wybierajac 3" when the operator gave the wait up (-11).
//   quiet (ERROR's BQUIET):  "" unless the printer did not answer or the wait was given up.

#include <string>

#include "printer/printer_api.hpp"

namespace app {

std::string failureReason(const printer::PrinterApi& printer, bool quiet = false);

// Property 4 as a number; 0 when it holds none.
double resultCode(const printer::PrinterApi& printer);

}  // namespace app
