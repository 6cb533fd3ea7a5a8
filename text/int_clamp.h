#pragma once

#include <QtGlobal>

#include <algorithm>
#include <limits>

namespace pelorin {

// A count or an offset of the log (qsizetype) where Qt takes an int (accessibility, scroll bars),
// clamped into 0 ... INT_MAX.
inline int toInt(qsizetype n)
{
    return int(std::clamp<qsizetype>(n, 0, std::numeric_limits<int>::max()));
}

} // namespace pelorin
