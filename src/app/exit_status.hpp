#pragma once
// The program's exit statuses.

namespace korvel::app {

// The tray's quit, the last window closed, or a start that handed over to
// the running program.
inline constexpr int kExitOk = 0;
// A failure at start, after its message.
inline constexpr int kStartFailure = 101;

}  // namespace korvel::app
