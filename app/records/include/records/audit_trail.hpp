#pragma once
// Where the audit record goes, and how a record gets there.
//
//   auditPlace(file, off, env)
//       --no-audit (off): no record. `file` (--audit FILE or the configuration's audit):
//       that file; its folder must exist. Otherwise the default, by the XDG base directory
//       rules: $XDG_STATE_HOME/taksor/audit.jsonl when XDG_STATE_HOME is an absolute path,
//       else ~/.local/state/taksor/audit.jsonl ($HOME, or the user's home in the password
//       database when HOME is unset or relative); the missing folders of the default place are
//       made with mode 0700 when the trail is made. No home at all: the trail has that
//       problem. On Windows the default is %LOCALAPPDATA%\taksor\audit.jsonl.
//   AuditTrail(place, version, deviceOf, note, now)
//       settles at once what does not depend on any outcome: this host and user, the local
//       time zone, the record's file opened and checked (records/record_file.hpp); problem()
//       says why the record could not be opened then. `now` tells the lines' time (the
//       system's clock by default).
//   attempt(change)
//       before a rate packet: the change gets a new id and its `attempt` line (the table read
//       before it, the set, the port) is appended and synced. When this fails nothing may be
//       sent.
//   record(change)
//       the outcome line, with the attempt's id.
//   completeUnfinished(source, port, table, printerDate)
//       after the table has been read on that port: for every attempt on its device whose
//       outcome is not known (records/record_scan.hpp) a `found` line with the table, or a
//       `seen` one while the printer may still take the change (kPrinterMayAsk after the
//       program let it go while the printer asked for OK): the change stays open for a later
//       read. Also says where the record holds lines that are not records (once a run for each).
//   Each append first makes sure the open file is still the record at its place (not removed
//   or replaced since), opening the place again with the same checks when it is not, or when
//   it could not be opened before. Each returns nullopt when written (or the record is off),
//   else why not ("PATH: why"). Every line carries the trail's note unless the change has
//   one.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config_file.hpp"
#include "records/audit_record.hpp"
#include "runtime/unique_fd.hpp"

namespace app {

// How long after the program let a change go (Esc, a signal, the line lost while the printer
// asked for OK) the printer may still take it: its own 15 s of asking, and the packet's way there.
inline constexpr std::chrono::seconds kPrinterMayAsk{16};

struct AuditPlace {
  bool enabled = true;
  std::string path;  // "" with enabled: no place could be found (noPlace says why)
  bool makeFolders = false;
  std::string noPlace;
};

AuditPlace auditPlace(const std::optional<std::string>& file, bool off,
                      const EnvironmentLookup& env);
// The default place's path, or noPlace (a file per system: record_place_posix.cpp,
// record_place_windows.cpp).
void defaultRecordPlace(const EnvironmentLookup& env, AuditPlace& place);

// This host's name and this process's user (the name of its real user id, or the number).
Identity identityOfThisProcess(std::string version);

// What a table read did to the record.
struct Completion {
  std::optional<std::string> failure;  // a line could not be written: why
  std::optional<std::string>
      unreadable;  // lines that are not records, passed over: "PATH: at byte N, M"
};

class AuditTrail {
 public:
  using DeviceLookup = std::function<std::string(int)>;
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  AuditTrail(AuditPlace place, std::string version, DeviceLookup deviceOf,
             std::optional<std::string> note = std::nullopt, WallClock now = {});

  bool enabled() const { return place_.enabled; }
  const AuditPlace& place() const { return place_; }
  const std::optional<std::string>& problem() const { return problem_; }

  std::optional<std::string> attempt(RateChange& change);
  std::optional<std::string> record(const RateChange& change);
  Completion completeUnfinished(const std::string& source, int port, const runtime::Value& table,
                                const std::optional<std::string>& printerDate);

 private:
  std::optional<std::string> append(const RateChange& given);
  // The record's file, open and still at its place; nullopt, or why not.
  std::optional<std::string> stillOpen();
  std::chrono::system_clock::time_point now() const;

  AuditPlace place_;
  DeviceLookup deviceOf_;
  std::optional<std::string> note_;
  WallClock now_;
  Identity identity_;
  runtime::UniqueFd fd_;
  std::optional<std::string> problem_;
  std::vector<off_t> toldUnreadable_;
};

}  // namespace app
