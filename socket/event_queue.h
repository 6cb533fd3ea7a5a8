#pragma once

#include <QObject>

#include <functional>

namespace pelorin {

class ReceiveBuffer;

// The component's events on their way to the logic: each is delivered from the event loop, never
// from inside a call, and dropped if the endpoint it belongs to was closed or opened anew since.
// Arrivals that are ready one after the other (datagrams, or a stream the logic keeps taking) go
// out in one turn of the loop, each after the handler of the one before has returned, up to a
// bound that keeps the loop responsive.
class EventQueue
{
public:
    static constexpr int MaxArrivalsPerTurn = 256;
    static constexpr qint64 MaxBytesPerTurn = 1 << 20;

    // Events are delivered on `context`'s thread, and go with it; `arrive` raises one
    // DataArrival with the byte count the next GetData takes.
    EventQueue(QObject *context, ReceiveBuffer &buffer, std::function<void(int bytes)> arrive);

    // The endpoint closed or opened anew: what was posted for it is dropped.
    void renew();
    void post(std::function<void()> event);
    // Posts a DataArrival if the buffer has one to announce and none is on its way.
    void scheduleArrival();
    // A DataArrival is on its way.
    bool arrivalPosted() const { return m_arrivalPosted; }

private:
    void postArrivals();
    void deliverArrivals();

    QObject *m_context;
    ReceiveBuffer &m_buffer;
    std::function<void(int)> m_arrive;
    quint64 m_generation = 0;
    bool m_delivering = false;    // inside deliverArrivals()
    bool m_arrivalPosted = false; // a deliverArrivals() is on its way
};

} // namespace pelorin
