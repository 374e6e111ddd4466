#pragma once
// What came of an exchange with the printer, decided once, and everything the program says
// about it taken from one table: the scripted exit status, the JSON kind, the audit record's
// result, the code shown beside it and the reason's words.
//
//   factsOf(printer, succeeded)   what the library recorded of the last exchange (result
//                                 code, error number, the last open's failure, a lost line).
//   classify(facts)               the outcome, in this order: done; stopped (a signal); the
//                                 port could not be used; the line lost; no answer (-3);
//                                 an unusable reply (-9); the wait given up (-11); the
//                                 change cancelled at the printer for want of OK (result 0,
//                                 error kNoOkErrorNumber); refused (result 0, an error number
//                                 other than 0); not confirmed (result 0, error 0); anything
//                                 else.
//   rowOf(outcome)                its row of the table.
//   shownCode(outcome, facts)     the code the JSON and the record give: the row's own, or
//                                 the library's result code.
//   printerErrorOf(facts)         the printer's error number when this exchange got one
//                                 (result 0), else nullopt.
//   reasonWords(outcome, facts, voice)
//                                 why, as the menu says it or as a scripted action writes it
//                                 (without the menu's "Printer error code: " label on what is
//                                 no printer's number, and without the menu's advice). A lost
//                                 line and no answer end in the system's number when a system
//                                 call failed, " (blad systemu 5)", and a script's in its
//                                 number's name too, " (blad systemu 5: EIO)".
//   menuAlerts(outcome, facts, quiet)
//                                 the alerts of the menu's ERROR after its message: "Problem
//                                 z komunikacja" when the exchange timed out (-3), followed by
//                                 the outcome's own words when they say more (a line that went
//                                 away); else the outcome's words. `quiet` (BQUIET): none but
//                                 those of a time-out or a given-up wait.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printer/printer_api.hpp"
#include "serial/open_failure.hpp"

namespace app {

// The code shown for a stop by a signal: the library's own end with a time-out (-3).
inline constexpr int kCodeStopped = -12;

// The printer's error number for a rate change it cancelled because nobody confirmed it with
// OK on its keypad (in time, or the cancel key was pressed): the question on its display went
// unanswered. The emulator's --ask-ok gives it by default.
inline constexpr double kNoOkErrorNumber = 40;

enum class Outcome {
  kDone,
  kStopped,
  kPort,
  kLineLost,
  kNoAnswer,
  kBadReply,
  kGivenUp,
  kRefused,
  kNoOk,  // cancelled at the printer: not confirmed with OK there
  kNotConfirmed,
  kMismatch,  // confirmed, but the table read back differs
  kNoRecord,  // not begun: the audit record cannot be written
  kOther,     // last: the table has one row for each, in this order
};

struct ExchangeFacts {
  bool succeeded = false;             // the library call returned true
  double code = 0;                    // its result code; 0 when it holds none
  std::optional<double> errorNumber;  // its error number, when it holds one
  serial::OpenFailure openFailure;    // why the last open failed (errorNumber 0: it did not)
  bool opened = true;                 // the port was open for the exchange
  bool lost = false;                  // the line went away
  int lineError = 0;                  // the errno that failed the line's last read or write
  bool stopped = false;               // a stop (a signal) was requested during the exchange
  int stopSignal = 0;                 // its signal, when known
};

ExchangeFacts factsOf(const printer::PrinterApi& printer, bool succeeded);
Outcome classify(const ExchangeFacts& facts);

// How a row's reason is worded.
enum class Wording {
  kNone,           // nothing to say
  kText,           // the row's text
  kPrinterNumber,  // the printer's error number, or why there is none to show
  kTextOrNumber,   // the voice's text; the printer's error number when it has none
  kPortReason,     // why the port could not be used
  kLabelled,       // the row's text, after the menu's "Printer error code: " label
  kSignal,         // the row's text, and in a script the signal's number
};

enum class Voice { kMenu, kScript };

struct OutcomeRow {
  Outcome outcome;
  Wording wording;
  int exitStatus;            // of a scripted action (kStopped: 128 + the signal)
  std::optional<int> code;   // the code shown for it; nullopt: the library's
  const char* kind;          // the JSON error's kind; "" for kDone
  const char* recordResult;  // the audit record's result
  std::string_view menuText;
  std::string_view scriptText;
};

const OutcomeRow& rowOf(Outcome outcome);
int shownCode(Outcome outcome, const ExchangeFacts& facts);
std::optional<double> printerErrorOf(const ExchangeFacts& facts);
std::string reasonWords(Outcome outcome, const ExchangeFacts& facts, Voice voice);
std::vector<std::string> menuAlerts(Outcome outcome, const ExchangeFacts& facts, bool quiet);

}  // namespace app
