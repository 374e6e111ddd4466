#pragma once
// A fiscal printer that speaks the wire protocol, as a pure object: bytes in, answer bytes out,
// no I/O, no threads and no clock of its own (whoever serves it tells it how time passes).
//
//   FiscalPrinter(config)  rate table 22, 7, 0, 3, not in use, not in use, exempt (the first six
//                          in the six-rate layout), last command executed, error number 0.
//   receive(bytes, room)   parses any piece of the byte stream (packets may be split anywhere)
//                          and returns what the printer answers to it right away (flood filler
//                          only as far as the answer stays within `room` bytes: a line whose
//                          queue is full would lose the rest):
//                            0x05          one status byte (bit 2: last command executed,
//                                          bit 3: an error number is set, bit 6 always set);
//                            "N#e"         selects error mode N; no answer;
//                            "N$p" + N x "dd.dd/", with checksum text: new rate table
//                                          (99.99 not in use, 98.99 exempt); no answer;
//                            "#u"          the extended-status reply ESC "P" "1#u" f1;...;fn ESC
//                            "\"
//                                          with 26 fields (seven rates) or 25 (six rates).
//                          A wrong checksum text, a rate command without one, an unknown
//                          command or a malformed field leave the command not executed with an
//                          error number (kError*); a refused rate change leaves the table as it is,
//                          and so does one that the keep-rates fault reports executed.
//   takeLater()            bytes held back to be sent after the reader has given up (the
//                          late-status fault); empties the queue.
//   rates(), executed(), errorNumber(), errorMode(), date(), received()
//                          the state, for assertions; received() holds the last kHistory
//                          packets whole (head to tail) and status queries as the single byte
//                          0x05, oldest first; receivedCount() counts them all.
//   extendedStatusReply()  the reply to "#u" as a healthy printer would send it now.
//   faults()               the fault modes; may be changed between calls.
//
// The person at the printer (Config::askOk, Config::reportDue):
//   With askOk a rate command that is fit to execute is not executed at once: the display asks
//   (display() shows the new table) and every status query is held unanswered until the
//   question is settled. pressOk() executes the change; cancel(), or okWaitMs of the printer's
//   own time without OK, drops it: not executed, error number okErrorNumber. Either way the
//   held status queries are answered then (the returned bytes).
//   With reportDue non-zero, rate commands are refused with that error number (no question)
//   until makeReport(); the extended-status reply says the report is due (field 4).
//   pressOk(), cancel()    the keys; the bytes the printer sends because of them. With no
//                          question on the display they do nothing.
//   makeReport()           the daily report: rate changes are accepted afterwards. Refused
//                          (false) while a question is on the display.
//   advance(ms)            ms of the printer's time have passed; the bytes it sends of its own
//                          accord (the held status byte when the question runs out, or when
//                          Config::pressOkAfterMs has someone press OK).
//   msToNextEvent()        how long until advance() would do something; nullopt: never.
//   display()              what the display shows, ASCII.
//   asking()               a question is on the display.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emulator {

// Rates are kept in hundredths of a per cent; the two markers are the wire's own values.
inline constexpr int kRateNotInUse = 9999;
inline constexpr int kRateExempt = 9899;

// Packets and queries kept for received(): enough for any test, bounded for a bench that runs
// for days.
inline constexpr std::size_t kHistory = 1024;

inline constexpr int kErrorChecksum = 1;
inline constexpr int kErrorUnknownCommand = 2;
inline constexpr int kErrorBadField = 3;
// A rate change cancelled on the printer: the question on its display not answered with OK in
// time, or answered with the cancel key. taksor knows this number (see its manual).
inline constexpr int kErrorNoOk = 40;

// How long the display asks before the printer gives up and cancels the change, as the printer
// has it (Config::okWaitMs shortens it for tests and demonstrations).
inline constexpr std::int64_t kOkWaitMs = 15000;

struct Date {
  int year = 2026;
  int month = 1;
  int day = 15;
};

struct Faults {
  bool silent = false;           // never answers anything
  bool noStatusByte = false;     // answers nothing to 0x05
  int refuseRates = 0;           // non-zero: rate changes refused with this error number
  bool keepRates = false;        // rate changes reported executed, the old table kept
  bool unconfirmed = false;      // rate changes stored, the status byte neither executed nor error
  bool truncateReplies = false;  // the extended-status reply stops halfway, without a tail
  bool garbage = false;          // random bytes instead of every answer
  int fewFields = 0;             // non-zero: the extended-status reply has only this many fields
  std::size_t floodBytes = 0;    // this many filler bytes after every answer
  bool lateStatusByte = false;   // the status byte goes to takeLater() instead
  bool oversizedReply = false;   // the extended-status reply is longer than 254 bytes
  std::uint32_t seed = 0x5EED;   // for the garbage
};

struct Config {
  int rateCount = 7;  // 7 or 6: the reply layout
  Date date;
  std::string serialNumber = "TKS20041187";
  Faults faults;
  bool askOk = false;                 // a rate change waits for OK on the keypad
  int okErrorNumber = kErrorNoOk;     // ... and is cancelled with this error number
  std::int64_t okWaitMs = kOkWaitMs;  // ... after this long without OK
  int reportDue = 0;                  // non-zero: rate changes refused with it until the report
  std::int64_t pressOkAfterMs = 0;    // non-zero: someone presses OK this long after the question
};

enum class Key { kOk, kCancel, kReport };

class FiscalPrinter {
 public:
  explicit FiscalPrinter(Config config = {});

  std::string receive(std::string_view bytes, std::size_t room = SIZE_MAX);
  std::string takeLater();

  std::string pressOk();
  std::string cancel();
  bool makeReport();
  // The key's bytes, as the three calls above (makeReport sends none).
  std::string press(Key key);
  std::string advance(std::int64_t ms);
  std::optional<std::int64_t> msToNextEvent() const;
  const std::string& display() const { return display_; }
  bool asking() const { return asking_; }
  bool reportDue() const { return config_.reportDue != 0; }

  const std::vector<int>& rates() const { return rates_; }
  bool executed() const { return executed_; }
  int errorNumber() const { return errorNumber_; }
  int errorMode() const { return errorMode_; }
  Date date() const { return config_.date; }
  int rateCount() const { return config_.rateCount; }
  std::vector<std::string> received() const { return {received_.begin(), received_.end()}; }
  std::uint64_t receivedCount() const { return receivedCount_; }

  std::string extendedStatusReply() const;
  char statusByte() const;

  Faults& faults() { return config_.faults; }
  void setDate(Date date) { config_.date = date; }

 private:
  void onPacket(std::string_view payload, std::string& out);
  void onStatusQuery(std::string& out);
  void execute(std::string_view body);
  bool parseRates(std::string_view count, std::string_view fields, std::vector<int>& table) const;
  void changeRates(const std::vector<int>& table);
  void ask(std::vector<int> table);
  // Settles the question: the change executed or dropped; answers the held status queries.
  std::string settle(bool confirmed, std::string shown);
  std::string idleDisplay() const;
  std::vector<std::string> replyFields() const;
  std::string faultyExtendedStatusReply() const;
  static std::string buildReply(const std::vector<std::string>& fields, std::size_t padTo);
  void answer(std::string reply, std::string& out);
  void remember(std::string entry);
  void fail(int errorNumber);
  std::uint32_t nextRandom();

  enum class State { Idle, Escape, Packet, PacketEscape };

  Config config_;
  std::vector<int> rates_;
  bool executed_ = true;
  int errorNumber_ = 0;
  int errorMode_ = 0;
  int rateChanges_ = 1;
  State state_ = State::Idle;
  std::string packet_;
  std::string later_;
  std::deque<std::string> received_;
  std::uint64_t receivedCount_ = 0;
  std::size_t room_ = SIZE_MAX;
  std::uint32_t random_;
  bool asking_ = false;
  std::vector<int> pending_;  // the table the question is about
  std::int64_t now_ = 0;      // the printer's time, ms
  std::int64_t askedAt_ = 0;
  int heldQueries_ = 0;  // status queries waiting for the question to be settled
  std::string display_;
};

// "dd.dd" text of a rate in hundredths: 2200 gives "22.00", 700 gives "7.00".
std::string rateText(int hundredths);

}  // namespace emulator
