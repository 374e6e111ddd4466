/*
 * Lets a scan of the audit record pass over finished changes, with a small JSON file that keeps
 * the offsets of the open ones' lines. The order is: construct, take pieces(), scan them, then
 * give the scan and endOf(pieces) to store(), all under the lock the constructor took. A saved
 * offset is used only after the record itself has been read there; at the first mismatch the whole
 * record is read instead.
 */
#include "records/record_index.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#include "records/record_file.hpp"
#include "records/record_io.hpp"

namespace app {

namespace {

using Json = nlohmann::json;

// A read error ends the loop just as the end of the file does. Neither an empty text nor one cut
// short parses as JSON, so pieces() then reads the whole record.
std::string indexText(int fd) {
  std::string text;
  char chunk[4096];
  for (off_t at = 0;;) {
    const long long n = record_io::readAt(fd, chunk, sizeof chunk, at);
    if (n <= 0) return text;
    text.append(chunk, static_cast<std::size_t>(n));
    at += static_cast<off_t>(n);
  }
}

// The index's pieces when it matches the record; none when it does not.
std::optional<std::vector<RecordText>> indexedPieces(const Json& index, int recordFd) {
  const auto record = record_io::factsOf(recordFd);
  if (!index.is_object() || !record) return std::nullopt;
  const auto number = [&index](const char* key) -> std::optional<long long> {
    const auto found = index.find(key);
    if (found == index.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<long long>();
  };
  const auto dev = number("dev");
  const auto ino = number("ino");
  const auto end = number("end");
  const auto open = index.find("open");
  if (!dev || !ino || !end || open == index.end() || !open->is_array()) return std::nullopt;
  // Another device or inode is another file; an `end` past the size means the record has been cut
  // since.
  if (*dev != record->device || *ino != record->file || *end < 0 || *end > record->size)
    return std::nullopt;
  // Where the index stopped is the end of a line.
  char before = '\n';
  if (*end > 0 && (record_io::readAt(recordFd, &before, 1, static_cast<off_t>(*end - 1)) != 1 ||
                   before != '\n'))
    return std::nullopt;
  std::vector<RecordText> pieces;
  for (const Json& change : *open) {
    const auto id = change.find("id");
    const auto lines = change.find("lines");
    if (!change.is_object() || id == change.end() || !id->is_string() || lines == change.end() ||
        !lines->is_array())
      return std::nullopt;
    for (const Json& at : *lines) {
      // An offset at or past `end` would come again with the tail below and be scanned twice: with
      // `end` 300, byte 300 is already the tail's first.
      if (!at.is_number_integer() || at.get<long long>() >= *end) return std::nullopt;
      const auto offset = static_cast<off_t>(at.get<long long>());
      const auto line = lineAt(recordFd, offset);
      if (!line) return std::nullopt;
      const Json there = Json::parse(*line, nullptr, false);
      if (!there.is_object() || there.value("id", Json()) != *id) return std::nullopt;
      // lineAt leaves the newline off; with it back, the piece is the line as it stands in the
      // file.
      pieces.push_back({*line + "\n", offset});
    }
  }
  // Lines of different changes interleave: one with lines at 0 and 240 and one with a line at 120
  // must be scanned as 0, 120, 240.
  std::sort(pieces.begin(), pieces.end(),
            [](const RecordText& a, const RecordText& b) { return a.start < b.start; });
  // The tail goes last even when nothing was added, since endOf looks at the last piece alone.
  pieces.push_back(readRecords(recordFd, static_cast<off_t>(*end)));
  return pieces;
}

}  // namespace

// A tail that starts at 300 with 120 bytes gives 420; an empty one gives 300 again. A torn last
// line is not in the tail's text, so the next read begins at it.
off_t endOf(const std::vector<RecordText>& pieces) {
  if (pieces.empty()) return 0;
  return pieces.back().start + static_cast<off_t>(pieces.back().text.size());
}

RecordIndex::RecordIndex(const std::string& recordPath) {
  std::string ignored;  // no index: the whole record is read instead
  fd_ = openRecordFile(recordPath + ".open", false, ignored);
  if (fd_) locked_ = record_io::lockFile(fd_.get());
}

RecordIndex::~RecordIndex() {
  // This runs before fd_ is destroyed, so the descriptor is still open for the unlock.
  if (locked_) record_io::unlockFile(fd_.get());
}

std::vector<RecordText> RecordIndex::pieces(int recordFd) const {
  if (locked_) {
    const Json index = Json::parse(indexText(fd_.get()), nullptr, false);
    if (auto pieces = indexedPieces(index, recordFd)) return *std::move(pieces);
  }
  return {readRecords(recordFd, 0)};
}

// `scan` must hold the open changes of all devices, not a list narrowed by onDevice: the next read
// skips what lies before `end`, so a change left out here would be forgotten.
void RecordIndex::store(int recordFd, const RecordScan& scan, off_t end) const {
  const auto record = record_io::factsOf(recordFd);
  if (!locked_ || !record) return;
  Json open = Json::array();
  for (const Attempt& change : scan.open)
    open.push_back({{"id", change.id}, {"lines", change.lines}});
  const Json index = {{"dev", record->device},
                      {"ino", record->file},
                      {"end", static_cast<long long>(end)},
                      {"open", open}};
  const std::string text = index.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  // A cache: not synced; an index cut short by a crash does not parse and is made again.
  record_io::replaceAll(fd_.get(), text);
}

}  // namespace app
