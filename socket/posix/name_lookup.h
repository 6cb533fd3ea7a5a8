#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>

// The system's resolver. It blocks: call it from a worker thread only.
namespace pelorin::NameLookup {

// Every address `name` (in its ASCII form) resolves to, each once, in the resolver's order;
// empty when it is not found.
QList<QHostAddress> addressesOf(const QByteArray &name);

} // namespace pelorin::NameLookup
