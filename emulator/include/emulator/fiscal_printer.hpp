#pragma once
// A fiscal printer that speaks the wire protocol, as a pure object: bytes in, answer bytes out,
// no I/O, no threads, no clock.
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

#include <cstddef>
#include <cstdint>
#include <deque>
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
};

class FiscalPrinter {
 public:
  explicit FiscalPrinter(Config config = {});

  std::string receive(std::string_view bytes, std::size_t room = SIZE_MAX);
  std::string takeLater();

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
  bool setRates(std::string_view count, std::string_view fields);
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
};

// "dd.dd" text of a rate in hundredths: 2200 gives "22.00", 700 gives "7.00".
std::string rateText(int hundredths);

}  // namespace emulator
