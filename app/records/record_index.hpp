#pragma once
// The changes still open in the record, remembered next to it (the record's path with ".open"),
// so that a read finds a device's unfinished changes however much was written after them:
// only the lines of those changes and what was added since the last read are read again.
// The index is a cache: when it is missing, cannot be opened, or does not match the record
// (another file, shorter than it says, a line that is not where it says), the whole record is
// read and the index made again.
//
//   RecordIndex(recordPath)
//       opens (or makes) the index with the record's own checks (records/record_file.hpp) and
//       holds its lock, so that reads take turns, until the object goes.
//   pieces(recordFd)
//       what is to be scanned, in file order: the lines of the changes the index holds open,
//       then the record from where the index stopped; or the whole record.
//   store(recordFd, scan, end)
//       remembers `scan`'s open changes and that the record was read up to `end`.

#include <sys/types.h>

#include <string>
#include <vector>

#include "records/record_lines.hpp"
#include "records/record_scan.hpp"
#include "runtime/unique_fd.hpp"

namespace app {

class RecordIndex {
 public:
  explicit RecordIndex(const std::string& recordPath);
  ~RecordIndex();
  RecordIndex(const RecordIndex&) = delete;
  RecordIndex& operator=(const RecordIndex&) = delete;

  std::vector<RecordText> pieces(int recordFd) const;
  void store(int recordFd, const RecordScan& scan, off_t end) const;

 private:
  runtime::UniqueFd fd_;
  bool locked_ = false;
};

// The end of what `pieces` holds: where the next read of the record begins.
off_t endOf(const std::vector<RecordText>& pieces);

}  // namespace app
