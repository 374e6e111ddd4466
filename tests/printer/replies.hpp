#pragma once
// Extended-status replies as a printer writes them, for the tests.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace printer::test {

inline const std::string kErrorModePacket = "\x1B\x50\x31\x23\x65\x38\x38\x1B\x5C";
inline const std::string kExtendedRequest = "\x1B\x50\x23\x75\x1B\x5C";
inline const std::string kStatusQuery = "\x05";

// A printer's answers: the status query gets `status`, the extended-status request `reply`,
// anything else nothing.
inline std::function<std::string(const std::string&)> printerAnswers(std::string status,
                                                                     std::string reply) {
  return [status = std::move(status), reply = std::move(reply)](const std::string& request) {
    if (request == kStatusQuery) return status;
    if (request == kExtendedRequest) return reply;
    return std::string();
  };
}

// Requests as they follow each other on the line.
inline std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

// ESC "P", a digit, "#u", the fields joined by ";", ESC and the backslash.
inline std::string replyOf(const std::vector<std::string>& fields) {
  std::string reply = "\x1BP1#u";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) reply += ';';
    reply += fields[i];
  }
  return reply + "\x1B\\";
}

// The fields of a reply: error number, four unstored fields, field 6, the date (yy, mm, dd),
// the rates, the field after them, seven counters, one more number and the last text.
struct ReplyFields {
  std::string error = "0";
  std::string field6 = "6";
  std::string year = "26", month = "12", day = "20";
  std::vector<std::string> rates = {"23.00", "8.00", "0.00", "5.00", "99.99", "99.99", "98.99"};
  std::string afterRates = "17";
  std::vector<std::string> counters = {"1", "2", "3", "4", "5", "6", "7"};
  std::string beforeLast = "25";
  std::string last = "ABC123";

  std::vector<std::string> list() const {
    std::vector<std::string> f = {error, "2", "3", "4", "5", field6, year, month, day};
    f.insert(f.end(), rates.begin(), rates.end());
    f.push_back(afterRates);
    f.insert(f.end(), counters.begin(), counters.end());
    f.push_back(beforeLast);
    f.push_back(last);
    return f;
  }
  std::string reply() const { return replyOf(list()); }
};

}  // namespace printer::test
