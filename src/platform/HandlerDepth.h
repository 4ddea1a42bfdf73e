#pragma once
// Handlers run inside other handlers: in a wait's event loop, under a box, in
// a pass over the pending events, or handed a received row. What belongs to
// one handler (the outcomes of its own statements) tells its own code from
// the handlers that run nested in it by the depth they run at.
namespace hv {

// The depth of the code that runs now: the event loops this thread runs, and
// the nested passes and hand-overs marked with OtherHandlers.
int HandlerDepth();

// While one lives, the code that runs is another handler's: a pass over the
// pending events, or a handler called directly with what it handles.
class OtherHandlers {
public:
    OtherHandlers();
    ~OtherHandlers();
    OtherHandlers(const OtherHandlers&) = delete;
    OtherHandlers& operator=(const OtherHandlers&) = delete;
};

} // namespace hv
