// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/quantity_text.h"

namespace tamberly {

std::string durationText(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    // Any duration that is not whole seconds stays in ms: 1500 gives "1500 ms" and 2000 gives "2
    // seconds". Only exactly 1000 takes the singular.
    if (ms % 1000 != 0)
        return std::to_string(ms) + " ms";
    return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

std::string sizeText(std::int64_t bytes) {
    constexpr std::int64_t kib = 1024;
    // bytes > 0 sends zero and negatives to "bytes". MiB is tried first, so 2097152 gives "2 MiB"
    // rather than "2048 KiB".
    if (bytes > 0 && bytes % (kib * kib) == 0)
        return std::to_string(bytes / (kib * kib)) + " MiB";
    if (bytes > 0 && bytes % kib == 0)
        return std::to_string(bytes / kib) + " KiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace tamberly
