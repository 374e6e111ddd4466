#pragma once

// The words of --help that name this system's places: the default devices, the configuration
// files and the record's default place. One file per system gives them.
namespace app::help {

extern const char* const kComOption;
extern const char* const kConfigOption;
extern const char* const kAuditOption;

}  // namespace app::help
