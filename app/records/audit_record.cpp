#include "records/audit_record.hpp"

#include <sys/random.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

#include "output/json_values.hpp"

namespace app {

RateWrite rateWrite(const printer::PrinterApi& printer, const ExchangeFacts& facts) {
  RateWrite write;
  write.outcome = classify(facts);
  write.code = shownCode(write.outcome, facts);
  write.printerError = printerErrorOf(facts);
  // Result 0 on a command not confirmed: the extended status was read, with the table in it.
  if (!facts.succeeded && facts.code == printer::kResultOk) {
    const runtime::Value table = printer.GETPROPERT(printer::property::kRates);
    if (table.isArray() && !table.array()->empty())
      write.table = table.arrayCopy();  // refilled at the next read
  }
  return write;
}

const char* writeResult(const RateWrite& write) {
  return rowOf(write.outcome).recordResult;
}

RateChange withOutcome(RateChange change, const RateWrite& write) {
  change.after = write.table;
  change.changed = write.outcome == Outcome::kDone;
  change.result = writeResult(write);
  change.code = write.code;
  change.printerError = write.printerError;
  return change;
}

std::string newChangeId() {
  unsigned char bytes[16] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) break;  // EINTR aside, getrandom does not fail on Linux
    got += static_cast<std::size_t>(n);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the variant
  std::string id;
  char hex[3];
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    id += hex;
  }
  return id;
}

std::vector<Attempt> unfinishedAttempts(std::string_view records, const std::string& device,
                                        int port) {
  std::vector<Attempt> open;
  while (!records.empty()) {
    const std::size_t end = records.find('\n');
    const std::string_view line = records.substr(0, end);
    records = end == std::string_view::npos ? std::string_view() : records.substr(end + 1);
    const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (!record.is_object() || !record.contains("id") || !record["id"].is_string()) continue;
    const nlohmann::json& named = record.value("device", nlohmann::json());
    const bool here = device.empty() ? named.is_null() && record.value("port", 0) == port
                                     : named.is_string() && named.get<std::string>() == device;
    if (!here) continue;
    const std::string id = record["id"];
    const std::string result = record.value("result", "");
    const auto known = std::find_if(open.begin(), open.end(),
                                    [&id](const Attempt& attempt) { return attempt.id == id; });
    if (result == "attempt") {
      if (known == open.end())
        open.push_back({id, record.value("set", "") == "old" ? RateSet::kOld : RateSet::kNew});
    } else if (result != "failed" && known != open.end()) {
      open.erase(known);
    }
  }
  return open;
}

}  // namespace app
