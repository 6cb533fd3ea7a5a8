/*
 * Queues events to the context's event loop, stamping each with the generation current when it was
 * posted. Arrivals use the same path, but one posted call may deliver several.
 */
#include "socket/event_queue.h"

#include "socket/receive_buffer.h"

#include <limits>

namespace pelorin {

EventQueue::EventQueue(QObject *context,
                       ReceiveBuffer &buffer,
                       std::function<void(int bytes)> arrive)
    : m_context(context)
    , m_buffer(buffer)
    , m_arrive(std::move(arrive))
{}

void EventQueue::renew()
{
    // Calls already queued now carry an older number and do nothing when they run. A dropped
    // arrival cannot clear its flag, so that is done here.
    ++m_generation;
    m_arrivalPosted = false;
}

void EventQueue::post(std::function<void()> event)
{
    QMetaObject::invokeMethod(
        m_context,
        [this, posted = m_generation, event = std::move(event)] {
            if (posted == m_generation)
                event();
        },
        Qt::QueuedConnection);
}

void EventQueue::scheduleArrival()
{
    // During a delivery the loop in deliverArrivals() asks the buffer itself, so a handler that
    // gets here must not post a second one.
    if (m_delivering || !m_buffer.announce())
        return;
    postArrivals();
}

void EventQueue::postArrivals()
{
    m_arrivalPosted = true;
    post([this] { deliverArrivals(); });
}

void EventQueue::deliverArrivals()
{
    m_arrivalPosted = false;
    m_delivering = true;
    int count = 0;
    qint64 delivered = 0;
    do {
        const qint64 bytes = m_buffer.nextBytes();
        delivered += bytes;
        m_arrive(int(qMin<qint64>(bytes, std::numeric_limits<int>::max())));
    } while (++count < MaxArrivalsPerTurn && delivered < MaxBytesPerTurn && m_buffer.announce());
    m_delivering = false;
    if ((count == MaxArrivalsPerTurn || delivered >= MaxBytesPerTurn) && m_buffer.announce())
        postArrivals();
}

} // namespace pelorin
