#pragma once

#include <memory>

class QObject;

namespace pelorin {

// Deletes a piece of the component from the event loop, not at once: the component may be inside
// one of its signals. Its signals are cut first, so that nothing more comes from it.
struct DeferredDelete
{
    void operator()(QObject *object) const;
};

// A piece the component owns and lets go of with DeferredDelete. Pieces are the component's
// children as well, so that none outlives it.
template<class T> using Piece = std::unique_ptr<T, DeferredDelete>;

} // namespace pelorin
