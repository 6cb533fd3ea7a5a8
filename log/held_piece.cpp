#include "log/held_piece.h"

#include <QLatin1StringView>
#include <QStringView>

namespace pelorin {

void HeldPiece::appendTo(QString &out) const
{
    if (m_wide)
        out.append(QStringView(utf16(), m_size));
    else
        out.append(QLatin1StringView(reinterpret_cast<const char *>(latin1()), m_size));
}

} // namespace pelorin
