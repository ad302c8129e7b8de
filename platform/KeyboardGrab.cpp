/*
 * Ties a grab's life to a view it watches, and gives tests a keyboard with a single holder. The
 * fake grabber owns the shared state while its handles only watch it weakly, so destroying the
 * grabber ends the grab and leaves later calls on a handle harmless.
 */
#include "KeyboardGrab.h"

namespace orvix {

KeyboardGrabber::Grab::~Grab()
{
    // The connected lambda captures this handle, so a view that outlives the handle would
    // otherwise call release() on a destroyed object.
    QObject::disconnect(m_viewDestroyed);
}

void KeyboardGrabber::Grab::releaseWith(QObject* view)
{
    QObject::disconnect(m_viewDestroyed);
    if (view)
        m_viewDestroyed = QObject::connect(view, &QObject::destroyed, [this] { release(); });
}

struct FakeKeyboardGrabber::State {
    quint64 holder = 0;
    quint64 nextGrab = 1;
    std::function<void(const GrabbedKeyEvent&)> onKey;
};

namespace {

class FakeKeyboardGrab final : public KeyboardGrabber::Grab {
public:
    FakeKeyboardGrab(std::weak_ptr<FakeKeyboardGrabber::State> state, quint64 id) : m_state(std::move(state)), m_id(id)
    {
    }
    ~FakeKeyboardGrab() override { release(); }

    void release() override
    {
        // An outdated handle must not end its successor's grab: after grabs 1 and 2 the holder is
        // 2, so releasing handle 1 changes nothing.
        if (const auto state = m_state.lock(); state && state->holder == m_id) {
            state->holder = 0;
            state->onKey = {};
        }
    }
    bool isHeld() const override
    {
        const auto state = m_state.lock();
        return state && state->holder == m_id;
    }

private:
    std::weak_ptr<FakeKeyboardGrabber::State> m_state;
    quint64 m_id;
};

} // namespace

FakeKeyboardGrabber::FakeKeyboardGrabber() : m_state(std::make_shared<State>()) { }

FakeKeyboardGrabber::~FakeKeyboardGrabber() = default;

std::unique_ptr<KeyboardGrabber::Grab> FakeKeyboardGrabber::grabKeyboard(
    std::function<void(const GrabbedKeyEvent&)> onKey)
{
    if (heldElsewhere)
        return nullptr;
    const quint64 id = m_state->nextGrab++;
    m_state->holder = id;
    m_state->onKey = std::move(onKey);
    return std::make_unique<FakeKeyboardGrab>(m_state, id);
}

bool FakeKeyboardGrabber::isGrabbed() const
{
    return m_state->holder != 0;
}

bool FakeKeyboardGrabber::type(const GrabbedKeyEvent& key)
{
    if (!m_state->holder)
        return false;
    // A copy: the holder may end its grab from inside.
    const std::function<void(const GrabbedKeyEvent&)> onKey = m_state->onKey;
    if (onKey)
        onKey(key);
    return true;
}

} // namespace orvix
