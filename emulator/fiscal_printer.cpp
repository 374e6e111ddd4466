/*
 * Emulates a fiscal printer's side of a serial protocol, without doing any input or output itself.
 * receive runs incoming bytes through a state machine; status queries are answered with one byte,
 * and complete packets pass from onPacket to execute, which changes the rates, the error state and
 * the display. With askOk set, a rate command only opens a question, which a key press or advance
 * settles later, and status queries wait until then. Methods return the bytes to send, except late
 * status bytes, which takeLater hands over. The configured faults bend these answers.
 */
#include "emulator/fiscal_printer.hpp"

#include <algorithm>
#include <utility>

#include "wire.hpp"

namespace emulator {

namespace {

// Longer than any command this printer knows; a runaway packet is dropped, not buffered forever.
constexpr std::size_t kMaxPayload = 512;
// Total length of a padded reply, framing included.
constexpr std::size_t kOversizedLength = 300;
constexpr char kFlood[] = "0123456789ABCDEF";

constexpr const char* kReady = "GOTOWA";
constexpr const char* kReportDue = "WYKONAJ RAPORT DOBOWY";
constexpr const char* kReportMade = "RAPORT DOBOWY WYKONANY";
constexpr const char* kSaved = "STAWKI ZAPISANE";
constexpr const char* kCancelled = "ZMIANA STAWEK ANULOWANA";
constexpr const char* kTimedOut = "ZMIANA STAWEK ANULOWANA (BRAK OK)";

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// Does not check for overflow or non-digits: callers pass checked digits, six at most.
int digitsValue(std::string_view text) {
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value;
}

// One rate field: one or two digits, optionally "." and up to two more.
bool parseRate(std::string_view text, int& hundredths) {
  // Works in hundredths to stay with whole numbers: "22" gives 2200, "7.5" gives 750, and "7."
  // gives 700. ".5" is refused because the whole part is empty.
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (whole.empty() || whole.size() > 2 || !std::all_of(whole.begin(), whole.end(), isDigit)) {
    return false;
  }
  if (fraction.size() > 2 || !std::all_of(fraction.begin(), fraction.end(), isDigit)) return false;
  int cents = fraction.empty() ? 0 : digitsValue(fraction);
  // A single decimal stands for tenths: "5" means 50 hundredths.
  if (fraction.size() == 1) cents *= 10;
  hundredths = digitsValue(whole) * 100 + cents;
  return true;
}

// Keeps the last two digits, padded with a zero: 2031 gives "31" and 5 gives "05".
std::string twoDigits(int value) {
  std::string text = std::to_string(value % 100);
  return text.size() < 2 ? "0" + text : text;
}

}  // namespace

// 2200 gives "22.00" and 705 gives "7.05".
std::string rateText(int hundredths) {
  return std::to_string(hundredths / 100) + "." + twoDigits(hundredths % 100);
}

namespace {

// The question on the display: the table as it would be, "--" for a rate not in use.
std::string question(const std::vector<int>& table) {
  // For 2200 followed by an unused rate the text is "ZAPISAC STAWKI? A 22.00 B -- (OK/C)".
  std::string text = "ZAPISAC STAWKI?";
  char letter = 'A';
  for (const int rate : table) {
    text += ' ';
    text += letter++;
    text += ' ';
    text += rate == kRateNotInUse ? "--" : rate == kRateExempt ? "ZW" : rateText(rate);
  }
  return text + " (OK/C)";
}

}  // namespace

// A zero seed is replaced by 1, because the generator in nextRandom would stay at zero for good.
FiscalPrinter::FiscalPrinter(Config config)
    : config_(std::move(config)),
      rates_{2200, 700, 0, 300, kRateNotInUse, kRateNotInUse, kRateExempt},
      random_(config_.faults.seed == 0 ? 1 : config_.faults.seed) {
  // Any count other than 6 becomes 7; with 6 the last starting rate, the exempt one, is dropped
  // below.
  config_.rateCount = config_.rateCount == 6 ? 6 : 7;
  rates_.resize(static_cast<std::size_t>(config_.rateCount));
  display_ = idleDisplay();
}

std::string FiscalPrinter::idleDisplay() const {
  return config_.reportDue != 0 ? kReportDue : kReady;
}

// Returns the bytes to send now, which are the answers to held status queries; the key does
// nothing when no question is open.
std::string FiscalPrinter::pressOk() {
  return asking_ ? settle(true, kSaved) : std::string();
}

std::string FiscalPrinter::cancel() {
  return asking_ ? settle(false, kCancelled) : std::string();
}

bool FiscalPrinter::makeReport() {
  if (asking_) return false;  // the keypad is the question's until it is settled
  config_.reportDue = 0;
  display_ = kReportMade;
  return true;
}

std::string FiscalPrinter::press(Key key) {
  switch (key) {
    case Key::kOk:
      return pressOk();
    case Key::kCancel:
      return cancel();
    case Key::kReport:
      // The report key sends nothing to the host, so the empty string below is the whole answer.
      makeReport();
      break;
  }
  return {};
}

// Moves the emulated clock, which does not run by itself. A configured OK counts only if it falls
// before the window ends, and it is tested first: with OK after 500 ms and a window of 1000, one
// step of 2000 still confirms.
std::string FiscalPrinter::advance(std::int64_t ms) {
  if (ms > 0) now_ += ms;
  if (!asking_) return {};
  const std::int64_t asked = now_ - askedAt_;
  const std::int64_t okAfter = config_.pressOkAfterMs;
  const std::int64_t window = config_.okWaitMs;
  if (okAfter > 0 && okAfter < window && asked >= okAfter) return pressOk();
  if (asked >= window) return settle(false, kTimedOut);
  return {};
}

std::optional<std::int64_t> FiscalPrinter::msToNextEvent() const {
  if (!asking_) return std::nullopt;
  const std::int64_t okAfter = config_.pressOkAfterMs;
  const std::int64_t window = config_.okWaitMs;
  // Must choose the same moment as advance, or a caller sleeping for this long would wake at the
  // wrong time. Asked at 200 with a window of 1000 and no automatic OK, at time 500 this gives
  // 700.
  const std::int64_t due = okAfter > 0 && okAfter < window ? okAfter : window;
  return std::max<std::int64_t>(0, askedAt_ + due - now_);
}

void FiscalPrinter::ask(std::vector<int> table) {
  // A second rate command while one is asked about takes its place and asks anew.
  asking_ = true;
  // The table waits here and rates_ stays as it was until settle confirms. Status queries already
  // held remain held and get the outcome of the newer question.
  pending_ = std::move(table);
  askedAt_ = now_;
  executed_ = false;
  errorNumber_ = 0;
  display_ = question(pending_);
}

// Closes the question. The outcome is recorded before the held queries are answered, so their
// status byte reports it.
std::string FiscalPrinter::settle(bool confirmed, std::string shown) {
  asking_ = false;
  if (confirmed) {
    changeRates(pending_);
    executed_ = true;
    errorNumber_ = 0;
  } else {
    fail(config_.okErrorNumber);
  }
  pending_.clear();
  display_ = std::move(shown);
  std::string out;
  // One status byte for each query held while the question was open.
  for (; heldQueries_ > 0; --heldQueries_) answer(std::string(1, statusByte()), out);
  return out;
}

// The state and the partial packet persist between calls, so a packet may arrive in pieces of any
// size. room bounds the flood filler that answer may add.
std::string FiscalPrinter::receive(std::string_view bytes, std::size_t room) {
  room_ = room;
  std::string out;
  for (const char c : bytes) {
    switch (state_) {
      case State::Idle:
        if (c == kEsc) state_ = State::Escape;
        if (c == kEnq) onStatusQuery(out);
        break;
      case State::Escape:
        if (c == kHead) {
          packet_.clear();
          state_ = State::Packet;
        } else if (c != kEsc) {
          state_ = State::Idle;
          if (c == kEnq) onStatusQuery(out);
        }
        break;
      case State::Packet:
        if (c == kEsc) {
          state_ = State::PacketEscape;
        } else {
          packet_ += c;
        }
        break;
      case State::PacketEscape:
        if (c == kTail) {
          // Back to idle first, so the next byte starts afresh whatever the packet leads to.
          state_ = State::Idle;
          onPacket(packet_, out);
        } else if (c == kHead) {
          // A new head: the unfinished packet before it is lost, as on a line that dropped bytes.
          packet_.clear();
          state_ = State::Packet;
        } else {
          // The escape was data after all. After two in a row, one is stored and the other stays
          // open, as it may still begin the tail.
          packet_ += kEsc;
          if (c != kEsc) {
            packet_ += c;
            state_ = State::Packet;
          }
        }
        break;
    }
    if (packet_.size() > kMaxPayload) {
      // The rest of the dropped packet is then read as idle input, until a new head arrives.
      packet_.clear();
      state_ = State::Idle;
      fail(kErrorBadField);
    }
  }
  return out;
}

// Hands the late bytes over once and leaves the store empty.
std::string FiscalPrinter::takeLater() {
  return std::exchange(later_, {});
}

// 0x44 means executed, 0x48 failed, and plain 0x40 neither, as while a question is open.
char FiscalPrinter::statusByte() const {
  int status = 0x40;
  if (executed_) status |= 0x04;
  if (errorNumber_ != 0) status |= 0x08;
  return static_cast<char>(status);
}

void FiscalPrinter::onStatusQuery(std::string& out) {
  // Recorded before the faults are looked at, so the history also shows queries that get no
  // answer.
  remember(std::string(1, kEnq));
  const Faults& f = config_.faults;
  if (f.silent || f.noStatusByte) return;
  if (asking_) {
    ++heldQueries_;
    return;
  }
  if (f.lateStatusByte) {
    later_ += statusByte();
    return;
  }
  answer(std::string(1, statusByte()), out);
}

void FiscalPrinter::onPacket(std::string_view payload, std::string& out) {
  // The framing is put back so that the history holds the packet as it came over the line.
  std::string whole{kEsc, kHead};
  whole += payload;
  whole += kEsc;
  whole += kTail;
  remember(std::move(whole));

  const SplitPayload split = splitChecksum(payload);
  if (split.hasChecksum && !split.checksumValid) {
    fail(kErrorChecksum);
    return;
  }
  std::size_t code = 0;
  while (code < split.body.size() && isDigit(split.body[code])) ++code;
  // Answered without touching executed_ or errorNumber_, so asking for the status does not wipe
  // the error being asked about. An open question does not delay it either.
  if (split.body.substr(code) == "#u") {
    answer(faultyExtendedStatusReply(), out);
    return;
  }
  // A checksum is optional for other commands, but a rate command without one is refused.
  if (split.body.substr(code, 2) == "$p" && !split.hasChecksum) {
    fail(kErrorChecksum);
    return;
  }
  execute(split.body);
}

void FiscalPrinter::execute(std::string_view body) {
  // Splits the body into count, command and fields: "2$p22/7/" gives "2", "$p" and "22/7/".
  std::size_t code = 0;
  while (code < body.size() && isDigit(body[code])) ++code;
  const std::string_view count = body.substr(0, code);
  const std::string_view command = body.substr(code, 2);
  const std::string_view fields = body.size() > code + 2 ? body.substr(code + 2) : "";
  if (command == "#e") {
    if (!allDigits(count) || !fields.empty()) return fail(kErrorBadField);
    // Six digits at most are used, which keeps the value within an int.
    errorMode_ = digitsValue(count.substr(0, 6));
  } else if (command == "$p") {
    // The refusals come before the fields are parsed, so a malformed command also gets the
    // refusal's number while one applies.
    if (config_.faults.refuseRates != 0) return fail(config_.faults.refuseRates);
    if (config_.reportDue != 0) {
      display_ = kReportDue;
      // reportDue is both the flag and the error number to report.
      return fail(config_.reportDue);
    }
    std::vector<int> table;
    if (!parseRates(count, fields, table)) return fail(kErrorBadField);
    // Leaves before the success lines at the end: executed_ stays false until the question is
    // settled.
    if (config_.askOk) return ask(std::move(table));
    changeRates(table);
    display_ = kSaved;
    if (config_.faults.unconfirmed) {
      // Stored, yet the status byte says neither executed nor failed.
      executed_ = false;
      errorNumber_ = 0;
      return;
    }
  } else {
    return fail(kErrorUnknownCommand);
  }
  executed_ = true;
  errorNumber_ = 0;
}

void FiscalPrinter::changeRates(const std::vector<int>& table) {
  // With the keep-rates fault the command was checked like any other, then forgotten: the
  // status byte lies.
  if (config_.faults.keepRates) return;
  rates_ = table;
  // Counts commands carried out, even when the new table equals the old one.
  ++rateChanges_;
}

bool FiscalPrinter::parseRates(std::string_view count, std::string_view fields,
                               std::vector<int>& table) const {
  // The count is a single digit, from 1 to 7.
  if (!allDigits(count) || count.size() > 1) return false;
  const int n = digitsValue(count);
  if (n < 1 || n > 7) return false;
  std::vector<int> parsed;
  while (!fields.empty()) {
    const std::size_t slash = fields.find('/');
    if (slash == std::string_view::npos) return false;  // every field is closed by "/"
    int value = 0;
    if (!parseRate(fields.substr(0, slash), value)) return false;
    parsed.push_back(value);
    fields.remove_prefix(slash + 1);
  }
  // The count must match the fields: "2" with "22/7.5/" gives 2200 and 750. The caller's table is
  // written only after this last check.
  if (parsed.size() != static_cast<std::size_t>(n)) return false;
  // A table longer than this printer's is taken as far as it has rates; a shorter one leaves
  // the rest not in use.
  table.assign(rates_.size(), kRateNotInUse);
  for (std::size_t i = 0; i < table.size() && i < parsed.size(); ++i) table[i] = parsed[i];
  return true;
}

void FiscalPrinter::fail(int errorNumber) {
  executed_ = false;
  errorNumber_ = errorNumber;
}

// The order is the reply's layout, and the fewFields fault cuts from its end. There are 26 fields
// with seven rates and 25 with six, as the totals stay at seven.
std::vector<std::string> FiscalPrinter::replyFields() const {
  const Faults& f = config_.faults;
  std::vector<std::string> fields;
  fields.push_back(std::to_string(errorNumber_));
  fields.push_back(std::to_string(errorMode_));
  fields.push_back("0");                                                       // no receipt open
  fields.push_back(f.refuseRates != 0 || config_.reportDue != 0 ? "1" : "0");  // report due
  fields.push_back("0");  // paper and cover fine
  fields.push_back(std::to_string(rateChanges_));
  fields.push_back(twoDigits(config_.date.year));
  fields.push_back(twoDigits(config_.date.month));
  fields.push_back(twoDigits(config_.date.day));
  for (const int rate : rates_) fields.push_back(rateText(rate));
  fields.push_back("142");  // receipts since the last daily report
  static constexpr const char* kTotals[] = {"1520.40", "310.75", "0.00", "48.20",
                                            "0.00",    "0.00",   "12.00"};
  for (const char* total : kTotals) fields.push_back(total);
  fields.push_back("350.00");  // cash in the drawer
  fields.push_back(config_.serialNumber);
  return fields;
}

// The reply as it would be without faults; asking for it here leaves no trace in the history.
std::string FiscalPrinter::extendedStatusReply() const {
  return buildReply(replyFields(), 0);
}

std::string FiscalPrinter::buildReply(const std::vector<std::string>& fields, std::size_t padTo) {
  std::string reply{kEsc, kHead};
  reply += "1#u";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) reply += ';';
    reply += fields[i];
  }
  // The 2 leaves room for the closing pair: 180 bytes so far and padTo 300 add 118 fillers, making
  // 300 in all. With padTo 0 nothing is added.
  if (reply.size() + 2 < padTo) reply.append(padTo - 2 - reply.size(), 'X');
  reply += kEsc;
  reply += kTail;
  return reply;
}

std::string FiscalPrinter::faultyExtendedStatusReply() const {
  const Faults& f = config_.faults;
  std::vector<std::string> fields = replyFields();
  if (f.fewFields > 0 && static_cast<std::size_t>(f.fewFields) < fields.size()) {
    fields.resize(static_cast<std::size_t>(f.fewFields));
  }
  std::string reply = buildReply(fields, f.oversizedReply ? kOversizedLength : 0);
  // Half a reply has lost its closing pair, so a reader finds no end to it.
  if (f.truncateReplies) reply.resize(reply.size() / 2);
  return reply;
}

void FiscalPrinter::answer(std::string reply, std::string& out) {
  const Faults& f = config_.faults;
  if (f.silent) return;
  if (f.garbage) {
    // Only the contents change; a garbled reply keeps its length.
    for (char& c : reply) c = static_cast<char>(nextRandom() & 0xFF);
  }
  out += reply;
  // The filler takes what room is left after the reply: with room for 100 and 40 used, a flood of
  // 1000 is cut to 60. It is added after the garbling, so it stays readable.
  const std::size_t filler = std::min(f.floodBytes, room_ > out.size() ? room_ - out.size() : 0);
  for (std::size_t i = 0; i < filler; ++i) out += kFlood[i % (sizeof kFlood - 1)];
}

void FiscalPrinter::remember(std::string entry) {
  // The oldest entry makes way for the new one, while receivedCount_ goes on counting those
  // dropped.
  if (received_.size() == kHistory) received_.pop_front();
  received_.push_back(std::move(entry));
  ++receivedCount_;
}

// A xorshift generator: the same seed gives the same garbage, so a run can be repeated.
std::uint32_t FiscalPrinter::nextRandom() {
  random_ ^= random_ << 13;
  random_ ^= random_ >> 17;
  random_ ^= random_ << 5;
  return random_;
}

}  // namespace emulator
