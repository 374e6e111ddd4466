#pragma once
// The module's port as the program sees it: none, open and well, or open with its line lost
// (reads and writes fail at once until it is closed).

namespace serial {

enum class PortState { kClosed, kOpen, kLost };

}  // namespace serial
