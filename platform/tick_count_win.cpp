#include <windows.h>

#include "platform/tick_count.h"

namespace snipwell {

// GetTickCount64 never wraps; the low 32 bits are the classic tick count.
std::uint32_t TickCount() { return static_cast<std::uint32_t>(::GetTickCount64()); }

}  // namespace snipwell
