#include "WaylandLayerSurfaces.h"

#include "WaylandEvents.h"
#include "XkbKeyTranslator.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSocketNotifier>
#include <QString>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstring>
#include <list>
#include <optional>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "wayland-client.h"
#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-output-unstable-v1-client.h"

namespace orvix {

class WaylandLayerSurface;

// An output of the compositor, for its scale, and for the surfaces to find their screen's output: its name and
// place in the compositor's points, as the screens have them (xdg-output).
struct LayerOutput {
    wl_output* output = nullptr;
    zxdg_output_v1* described = nullptr;
    uint32_t name = 0;
    int scale = 1;
    // The scale told since the last `done`, which makes it current.
    int pendingScale = 1;
    QString outputName;
    QRect geometry;
    QRect pendingGeometry;

    ~LayerOutput()
    {
        if (described)
            zxdg_output_v1_destroy(described);
        if (output)
            wl_output_destroy(output);
    }
};

struct WaylandLayerSurfaces::Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    zwlr_layer_shell_v1* shell = nullptr;
    zxdg_output_manager_v1* outputDescriptions = nullptr;
    uint32_t compositorVersion = 0;
    uint32_t shellVersion = 0;
    std::vector<std::unique_ptr<LayerOutput>> outputs;
    std::unique_ptr<QSocketNotifier> notifier;
    bool failed = false;
    // The live surfaces, for the pointer's events and the loss of the connection.
    QList<WaylandLayerSurface*> surfaces;
    WaylandLayerSurface* pointerFocus = nullptr;
    // The keyboard: the surface it is on, its keymap and state, and the key held for repeating.
    WaylandLayerSurface* keyboardFocus = nullptr;
    XkbKeyTranslator keys;
    int repeatRate = 25;
    int repeatDelay = 600;
    std::optional<uint32_t> repeatingKey;
    std::unique_ptr<QTimer> repeatTimer;
    // The compositor stacks a layer's newest surface under the others (sway); elsewhere a newer one comes on top.
    bool newerSurfacesBelow = false;
    // Counts the surfaces made and raised: the higher a surface's count, the higher it should lie.
    quint64 stackCount = 0;

    bool usable() const
    {
        return display && !failed && compositor && shm && shell && wl_display_get_error(display) == 0;
    }
    void flush()
    {
        if (display && !failed)
            wl_display_flush(display);
    }
    int scaleOf(wl_output* output) const
    {
        for (const auto& known : outputs) {
            if (known->output == output)
                return known->scale;
        }
        return 1;
    }
    int largestScale() const
    {
        int largest = 1;
        for (const auto& known : outputs)
            largest = std::max(largest, known->scale);
        return largest;
    }
    // A step for every surface, each while it still exists.
    void eachSurface(void (*step)(WaylandLayerSurface&));
    // Lays a surface above the others (`made`: it is new, and where newer surfaces come on top it is there already).
    void raise(WaylandLayerSurface& top, bool made);
    // Every surface looks at its scale again.
    void scalesChanged();
    // An output came or went: told to every surface.
    void outputsChanged();
    // Asks for the output's name and place, where the compositor tells them.
    void describe(LayerOutput& output);
    // The output a placement names: by its screen's name, else by that screen's geometry; none (the compositor
    // chooses) when it names none or none matches.
    wl_output* outputFor(const LayerSurfacePlacement& placement) const
    {
        if (!placement.output.isEmpty()) {
            for (const auto& known : outputs) {
                if (known->outputName == placement.output)
                    return known->output;
            }
        }
        if (!placement.outputGeometry.isEmpty()) {
            for (const auto& known : outputs) {
                if (known->geometry == placement.outputGeometry)
                    return known->output;
            }
        }
        return nullptr;
    }
    // The keyboard leaves the surface it was on (told to it), and a held key stops repeating.
    void dropKeyboardFocus();
    void stopRepeating()
    {
        repeatingKey.reset();
        if (repeatTimer)
            repeatTimer->stop();
    }

    ~Connection()
    {
        notifier.reset();
        repeatTimer.reset();
        outputs.clear();
        if (outputDescriptions)
            zxdg_output_manager_v1_destroy(outputDescriptions);
        if (keyboard)
            wl_keyboard_destroy(keyboard);
        if (pointer)
            wl_pointer_destroy(pointer);
        if (seat)
            wl_seat_destroy(seat);
        if (shell)
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(shell));
        if (shm)
            wl_shm_destroy(shm);
        if (compositor)
            wl_compositor_destroy(compositor);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }
};

// One shared-memory buffer of a surface: mapped here, read by the compositor between attach and release.
struct LayerShmBuffer {
    WaylandLayerSurface* owner = nullptr;
    wl_buffer* buffer = nullptr;
    uchar* pixels = nullptr;
    size_t bytes = 0;
    QSize size;
    bool busy = false;

    ~LayerShmBuffer()
    {
        if (buffer)
            wl_buffer_destroy(buffer);
        if (pixels)
            munmap(pixels, bytes);
    }
};

namespace {

void layerBufferReleased(void* data, wl_buffer*);
const wl_buffer_listener layerShmBufferListener{&layerBufferReleased};

std::unique_ptr<LayerShmBuffer> makeLayerShmBuffer(wl_shm* shm, QSize size, WaylandLayerSurface* owner)
{
    const int stride = size.width() * 4;
    const size_t bytes = size_t(stride) * size_t(size.height());
    const int file = memfd_create("orvix-panel", MFD_CLOEXEC);
    if (file < 0)
        return nullptr;
    if (ftruncate(file, off_t(bytes)) != 0) {
        close(file);
        return nullptr;
    }
    void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (pixels == MAP_FAILED) {
        close(file);
        return nullptr;
    }
    auto made = std::make_unique<LayerShmBuffer>();
    made->owner = owner;
    made->pixels = static_cast<uchar*>(pixels);
    made->bytes = bytes;
    made->size = size;
    // The compositor keeps its own reference to the memory: the pool and the descriptor can go at once.
    wl_shm_pool* pool = wl_shm_create_pool(shm, file, int(bytes));
    // Premultiplied ARGB in native order is Qt's ARGB32_Premultiplied.
    made->buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), stride, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(file);
    wl_buffer_add_listener(made->buffer, &layerShmBufferListener, made.get());
    return made;
}

} // namespace

class WaylandLayerSurface final : public LayerSurface {
public:
    WaylandLayerSurface(std::shared_ptr<WaylandLayerSurfaces::Connection> connection, QString role)
        : m_connection(std::move(connection))
        , m_role(std::move(role))
    {
        m_connection->surfaces.append(this);
        m_scale = m_connection->largestScale();
    }

    ~WaylandLayerSurface() override
    {
        destroySurface();
        m_connection->surfaces.removeAll(this);
    }

    void present(const QImage& frame, const LayerSurfacePlacement& placement) override
    {
        if (m_lost || frame.isNull())
            return;
        m_pending = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The buffer's pixels per surface point; the placement is in points.
        m_pendingScale = std::max(1, qRound(frame.devicePixelRatio()));
        m_pendingPlacement = placement;
        m_pendingPlacement.size = m_pending.size() / m_pendingScale;
        m_givenOrigin = layerSurfaceOrigin(m_pendingPlacement);
        m_shown = true;
        // A layer surface stays on the output it was made for: on another one it is made anew, the frame waiting
        // for the new surface's first configure. A placement that matches no output (a screen told its new geometry
        // before the compositor's output did, or after) leaves it where it is.
        if (wl_output* wanted = m_connection->outputFor(m_pendingPlacement); m_layer && wanted && wanted != m_output)
            destroySurface();
        if (!m_layer && !m_waitsForOutput)
            makeSurface();
        else
            draw();
        m_connection->flush();
    }

    void hide() override
    {
        m_shown = false;
        m_pending = QImage();
        destroySurface();
        m_connection->flush();
    }

    bool isShown() const override { return m_shown && !m_lost; }

    void setKeyboardInteractivity(LayerSurfaceKeyboard mode) override
    {
        if (mode == m_keyboard)
            return;
        m_keyboard = mode;
        if (!m_layer)
            return;
        applyKeyboardInteractivity();
        // The layer's state goes with a commit; before the first configure the first frame's commit carries it.
        if (m_configured)
            wl_surface_commit(m_surface);
        m_connection->flush();
    }
    LayerSurfaceKeyboard keyboardInteractivity() const override { return m_keyboard; }
    bool hasKeyboard() const override { return m_connection->keyboardFocus == this; }
    // The compositor took the keyboard away (the user clicked another window). An on-demand surface asks for it no
    // more: sway 1.7 gives the keys back to a surface that stays on demand once it commits again (it hands them to
    // the topmost surface that takes keys whenever it lays the layers out), which would take the user's typing, and a
    // dictation's paste, from the window just clicked.
    void keyboardTakenAway()
    {
        if (m_keyboard != LayerSurfaceKeyboard::onDemand || !m_layer)
            return;
        setKeyboardInteractivity(LayerSurfaceKeyboard::none);
        emit keyboardGivenAway();
    }
    void setPassesPointerThrough(bool passes) override { m_passesPointerThrough = passes; }
    // A frame handed over that the compositor does not have yet: it waits for a configure or a free buffer.
    bool waitsToDraw() const { return isShown() && !m_pending.isNull() && !m_waitsForOutput; }
    int bufferScale() const override { return m_scale; }

    // The scale of the outputs the surface is on, else the largest of all; told when it changes.
    void updateScale()
    {
        int scale = 0;
        for (wl_output* output : std::as_const(m_entered))
            scale = std::max(scale, m_connection->scaleOf(output));
        if (scale == 0)
            scale = m_connection->largestScale();
        if (scale == m_scale)
            return;
        m_scale = scale;
        emit bufferScaleChanged();
    }
    void forgetOutput(wl_output* output)
    {
        m_entered.removeAll(output);
        if (m_output == output)
            m_output = nullptr;
    }

    wl_surface* surface() const { return m_surface; }
    bool hasLayerSurface() const { return m_layer != nullptr; }

    // A pointer position from the compositor, in the coordinates of the placement last handed over. The compositor
    // tells it from where it lays the surface out, which lags a move until it has taken the move's commit: a drag
    // that moves the panel by the pointer's steps would otherwise count a step twice.
    QPointF fromCompositor(QPointF position) const { return position + QPointF(m_laidOutOrigin - m_givenOrigin); }
    // A commit that moved the surface, until the compositor is known to have taken it.
    struct Move {
        WaylandLayerSurface* owner = nullptr;
        QPoint origin;
        wl_callback* confirmation = nullptr;
    };
    // The compositor has taken the commit that moved the surface there, and those before it.
    void laidOut(Move* move)
    {
        m_laidOutOrigin = move->origin;
        while (!m_moves.empty()) {
            const bool last = &m_moves.front() == move;
            wl_callback_destroy(m_moves.front().confirmation);
            m_moves.pop_front();
            if (last)
                break;
        }
    }
    quint64 stackPlace() const { return m_stackPlace; }
    void setStackPlace(quint64 place) { m_stackPlace = place; }

    void raise() override
    {
        if (m_lost)
            return;
        if (!m_layer) {
            // Not on the output now: it comes above the others when it is made.
            m_stackPlace = ++m_connection->stackCount;
            return;
        }
        m_connection->raise(*this, false);
        m_connection->flush();
    }

    // Takes the surface off its layer's stack and puts it back, where the compositor puts an arrival: through
    // another layer and back, two commits that keep its buffer, its place on the output and its keyboard. Layers
    // can be changed from the shell's version 2.
    void restack()
    {
        if (!m_layer || m_connection->shellVersion < 2)
            return;
        zwlr_layer_surface_v1_set_layer(m_layer, ZWLR_LAYER_SHELL_V1_LAYER_TOP);
        wl_surface_commit(m_surface);
        zwlr_layer_surface_v1_set_layer(m_layer, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY);
        wl_surface_commit(m_surface);
    }

    // The compositor's size for the surface has come: acknowledged, and the waiting frame drawn.
    void configure(uint32_t serial)
    {
        zwlr_layer_surface_v1_ack_configure(m_layer, serial);
        m_configured = true;
        draw();
        m_connection->flush();
    }

    void bufferReleased(LayerShmBuffer* buffer)
    {
        buffer->busy = false;
        draw();
        m_connection->flush();
    }

    // The compositor closed the surface, as it does when the surface's output goes away: it is made anew for the next
    // frame. Closed again with no output come or gone since (a compositor without any output closes each one it is
    // given), it waits for an output to come or go rather than asking again and again.
    void closeByCompositor()
    {
        if (m_lost)
            return;
        destroySurface();
        m_waitsForOutput = m_closedSinceOutputChange;
        m_closedSinceOutputChange = true;
        emit closed();
    }

    // An output came or went: a surface waiting for one is made with the frame it was last given.
    void outputsChanged()
    {
        m_closedSinceOutputChange = false;
        if (!std::exchange(m_waitsForOutput, false))
            return;
        if (isShown() && !m_layer && !m_pending.isNull()) {
            makeSurface();
            m_connection->flush();
        }
    }

    // The surface is gone for good: the compositor refused it or the connection failed.
    void loseSurface()
    {
        if (m_lost)
            return;
        m_lost = true;
        m_shown = false;
        destroySurface();
        emit lost();
    }

private:
    void makeSurface()
    {
        m_surface = wl_compositor_create_surface(m_connection->compositor);
        wl_surface_add_listener(m_surface, &surfaceListener, this);
        const QByteArray role = m_role.toUtf8();
        m_output = m_connection->outputFor(m_pendingPlacement);
        m_layer = zwlr_layer_shell_v1_get_layer_surface(
            m_connection->shell, m_surface, m_output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, role.constData());
        zwlr_layer_surface_v1_add_listener(m_layer, &listener, this);
        applyPlacement(m_pendingPlacement);
        m_laidOutOrigin = layerSurfaceOrigin(m_pendingPlacement);
        // The application being dictated into keeps the keyboard unless the panel asks for it, and the windows
        // keep their room.
        applyKeyboardInteractivity();
        zwlr_layer_surface_v1_set_exclusive_zone(m_layer, 0);
        if (m_passesPointerThrough) {
            // An empty input region: the pointer's presses reach what lies under the surface.
            wl_region* nothing = wl_compositor_create_region(m_connection->compositor);
            wl_surface_set_input_region(m_surface, nothing);
            wl_region_destroy(nothing);
        }
        // The first commit carries no buffer; the compositor answers with the first configure.
        m_configured = false;
        wl_surface_commit(m_surface);
        // The panel shown last lies above the others, as a window shown last does.
        m_connection->raise(*this, true);
    }

    void applyKeyboardInteractivity()
    {
        uint32_t mode = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
        if (m_keyboard == LayerSurfaceKeyboard::exclusive)
            mode = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE;
        // On demand came with the shell's version 4. A panel asks for it once the user has clicked it: before that
        // version it holds the keys as the user asked, until it gives them back itself.
        else if (m_keyboard == LayerSurfaceKeyboard::onDemand)
            mode = m_connection->shellVersion >= 4 ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND
                                                   : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE;
        zwlr_layer_surface_v1_set_keyboard_interactivity(m_layer, mode);
    }

    // Whether the compositor is given another placement.
    bool applyPlacement(const LayerSurfacePlacement& placement)
    {
        if (m_applied && *m_applied == placement)
            return false;
        const QSize size = placement.size.expandedTo(QSize(1, 1));
        zwlr_layer_surface_v1_set_size(m_layer, uint32_t(size.width()), uint32_t(size.height()));
        zwlr_layer_surface_v1_set_anchor(m_layer, uint32_t(placement.anchors));
        const QMargins& margins = placement.margins;
        zwlr_layer_surface_v1_set_margin(m_layer, margins.top(), margins.right(), margins.bottom(), margins.left());
        m_applied = placement;
        return true;
    }

    void draw()
    {
        if (!m_layer || !m_configured || m_pending.isNull())
            return;
        auto free = std::find_if(m_buffers.begin(), m_buffers.end(), [](const auto& b) { return !b || !b->busy; });
        // Both are with the compositor: the newest frame waits for the first release.
        if (free == m_buffers.end())
            return;
        if (!*free || (*free)->size != m_pending.size()) {
            free->reset();
            *free = makeLayerShmBuffer(m_connection->shm, m_pending.size(), this);
            if (!*free)
                return;
        }
        LayerShmBuffer& buffer = **free;
        const int rowBytes = m_pending.width() * 4;
        for (int row = 0; row < m_pending.height(); ++row)
            std::memcpy(buffer.pixels + size_t(row) * size_t(rowBytes), m_pending.constScanLine(row), rowBytes);
        const bool placed = applyPlacement(m_pendingPlacement);
        // Before the compositor's version 3 every buffer is at scale 1.
        if (m_connection->compositorVersion >= 3 && m_appliedScale != m_pendingScale) {
            wl_surface_set_buffer_scale(m_surface, m_pendingScale);
            m_appliedScale = m_pendingScale;
        }
        wl_surface_attach(m_surface, buffer.buffer, 0, 0);
        wl_surface_damage(m_surface, 0, 0, m_pending.width(), m_pending.height());
        wl_surface_commit(m_surface);
        buffer.busy = true;
        // The compositor handles requests in order: the answer to a sync sent after the commit says it has the move.
        if (placed) {
            Move& move = m_moves.emplace_back();
            move.owner = this;
            move.origin = layerSurfaceOrigin(m_pendingPlacement);
            move.confirmation = wl_display_sync(m_connection->display);
            wl_callback_add_listener(move.confirmation, &moveListener, &move);
        }
        m_pending = QImage();
    }

    void destroySurface()
    {
        if (m_connection->pointerFocus == this) {
            m_connection->pointerFocus = nullptr;
            emit pointerLeft();
        }
        // The compositor sends no leave for a surface that is gone.
        if (m_connection->keyboardFocus == this)
            m_connection->dropKeyboardFocus();
        if (m_layer)
            zwlr_layer_surface_v1_destroy(m_layer);
        if (m_surface)
            wl_surface_destroy(m_surface);
        m_layer = nullptr;
        m_surface = nullptr;
        m_output = nullptr;
        for (Move& move : m_moves)
            wl_callback_destroy(move.confirmation);
        m_moves.clear();
        m_configured = false;
        m_applied.reset();
        m_appliedScale = 1;
        m_entered.clear();
        // A buffer the compositor still held is released with the surface; new ones are made for the next.
        for (auto& buffer : m_buffers)
            buffer.reset();
    }

    static void configured(void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t, uint32_t)
    {
        static_cast<WaylandLayerSurface*>(data)->configure(serial);
    }
    static void closedByCompositor(void* data, zwlr_layer_surface_v1*)
    {
        static_cast<WaylandLayerSurface*>(data)->closeByCompositor();
    }
    static constexpr zwlr_layer_surface_v1_listener listener{&configured, &closedByCompositor};
    static void entered(void* data, wl_surface*, wl_output* output)
    {
        auto* surface = static_cast<WaylandLayerSurface*>(data);
        if (!surface->m_entered.contains(output))
            surface->m_entered.append(output);
        surface->updateScale();
    }
    static void left(void* data, wl_surface*, wl_output* output)
    {
        auto* surface = static_cast<WaylandLayerSurface*>(data);
        surface->m_entered.removeAll(output);
        surface->updateScale();
    }
    static constexpr wl_surface_listener surfaceListener{&entered, &left};
    static void moved(void* data, wl_callback*, uint32_t)
    {
        auto* move = static_cast<Move*>(data);
        move->owner->laidOut(move);
    }
    static constexpr wl_callback_listener moveListener{&moved};

    std::shared_ptr<WaylandLayerSurfaces::Connection> m_connection;
    QString m_role;
    // The placement that goes with the waiting frame, and the one the compositor has.
    LayerSurfacePlacement m_pendingPlacement;
    std::optional<LayerSurfacePlacement> m_applied;
    wl_surface* m_surface = nullptr;
    zwlr_layer_surface_v1* m_layer = nullptr;
    // The output the surface was made for; none: the compositor chose.
    wl_output* m_output = nullptr;
    bool m_configured = false;
    bool m_shown = false;
    bool m_lost = false;
    // Closed by the compositor since an output last came or went; closed twice so, it waits for one.
    bool m_closedSinceOutputChange = false;
    bool m_waitsForOutput = false;
    LayerSurfaceKeyboard m_keyboard = LayerSurfaceKeyboard::none;
    bool m_passesPointerThrough = false;
    QImage m_pending;
    int m_pendingScale = 1;
    // The buffer scale the compositor has, the scale frames should have, and the outputs the surface is on.
    int m_appliedScale = 1;
    int m_scale = 1;
    QList<wl_output*> m_entered;
    std::array<std::unique_ptr<LayerShmBuffer>, 2> m_buffers;
    // Where the surface should lie among the host's others: the higher, the nearer the top.
    quint64 m_stackPlace = 0;
    // Where the last placement handed over lays the surface, where the compositor lays it out, and the moves
    // between them (the oldest first).
    QPoint m_givenOrigin;
    QPoint m_laidOutOrigin;
    std::list<Move> m_moves;
};

namespace {

void layerBufferReleased(void* data, wl_buffer*)
{
    auto* buffer = static_cast<LayerShmBuffer*>(data);
    buffer->owner->bufferReleased(buffer);
}

using LayerConnection = WaylandLayerSurfaces::Connection;

WaylandLayerSurface* layerSurfaceOf(LayerConnection& connection, wl_surface* surface)
{
    for (WaylandLayerSurface* candidate : std::as_const(connection.surfaces)) {
        if (surface && candidate->surface() == surface)
            return candidate;
    }
    return nullptr;
}

QPointF layerPointerPosition(wl_fixed_t x, wl_fixed_t y)
{
    return {wl_fixed_to_double(x), wl_fixed_to_double(y)};
}

struct LayerPointerListener {
    static LayerConnection& connection(void* data) { return *static_cast<LayerConnection*>(data); }
    static void enter(void* data, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y)
    {
        LayerConnection& c = connection(data);
        c.pointerFocus = layerSurfaceOf(c, surface);
        if (c.pointerFocus)
            emit c.pointerFocus->pointerEntered(c.pointerFocus->fromCompositor(layerPointerPosition(x, y)));
    }
    static void leave(void* data, wl_pointer*, uint32_t, wl_surface*)
    {
        LayerConnection& c = connection(data);
        if (WaylandLayerSurface* focus = std::exchange(c.pointerFocus, nullptr))
            emit focus->pointerLeft();
    }
    static void motion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y)
    {
        if (WaylandLayerSurface* focus = connection(data).pointerFocus)
            emit focus->pointerMoved(focus->fromCompositor(layerPointerPosition(x, y)));
    }
    static void button(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t code, uint32_t state)
    {
        WaylandLayerSurface* focus = connection(data).pointerFocus;
        // The kernel's codes of the three buttons (BTN_LEFT, BTN_RIGHT, BTN_MIDDLE).
        const Qt::MouseButton button = code == 0x110 ? Qt::LeftButton
            : code == 0x111                          ? Qt::RightButton
            : code == 0x112                          ? Qt::MiddleButton
                                                     : Qt::NoButton;
        if (focus && button != Qt::NoButton)
            emit focus->pointerButton(button, state == WL_POINTER_BUTTON_STATE_PRESSED);
    }
    static void axis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) { }
    static void frame(void*, wl_pointer*) { }
    static void axisSource(void*, wl_pointer*, uint32_t) { }
    static void axisStop(void*, wl_pointer*, uint32_t, uint32_t) { }
    static void axisDiscrete(void*, wl_pointer*, uint32_t, int32_t) { }
};

const wl_pointer_listener layerPointerListener{&LayerPointerListener::enter, &LayerPointerListener::leave,
    &LayerPointerListener::motion, &LayerPointerListener::button, &LayerPointerListener::axis,
    &LayerPointerListener::frame, &LayerPointerListener::axisSource, &LayerPointerListener::axisStop,
    &LayerPointerListener::axisDiscrete, nullptr};

// The seat's keyboard, read only while one of our surfaces has it: its keymap and modifiers turn each key into
// Qt's, and a held key repeats at the rate the compositor gives.
struct LayerKeyboardListener {
    static LayerConnection& connection(void* data) { return *static_cast<LayerConnection*>(data); }
    static void keymap(void* data, wl_keyboard*, uint32_t format, int32_t file, uint32_t size)
    {
        LayerConnection& c = connection(data);
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
            close(file);
            c.keys.setKeymap({});
            return;
        }
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
        close(file);
        if (text == MAP_FAILED) {
            c.keys.setKeymap({});
            return;
        }
        c.keys.setKeymap(QByteArray(static_cast<const char*>(text), qsizetype(size)));
        munmap(text, size);
    }
    static void enter(void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*)
    {
        LayerConnection& c = connection(data);
        c.dropKeyboardFocus();
        c.keyboardFocus = layerSurfaceOf(c, surface);
        if (c.keyboardFocus)
            emit c.keyboardFocus->keyboardEntered();
    }
    static void leave(void* data, wl_keyboard*, uint32_t, wl_surface*)
    {
        LayerConnection& c = connection(data);
        // A slot of the leave may end the surface.
        const QPointer<WaylandLayerSurface> left = c.keyboardFocus;
        c.dropKeyboardFocus();
        if (left)
            left->keyboardTakenAway();
    }
    static void key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t code, uint32_t state)
    {
        LayerConnection& c = connection(data);
        const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
        if (pressed && c.keys.repeats(code) && c.repeatRate > 0) {
            c.repeatingKey = code;
            c.repeatTimer->start(std::max(1, c.repeatDelay));
        } else if (!pressed && c.repeatingKey == code) {
            c.stopRepeating();
        }
        const std::optional<LayerSurfaceKey> translated = c.keys.translate(code, pressed);
        if (c.keyboardFocus && translated)
            emit c.keyboardFocus->keyEvent(*translated);
    }
    static void modifiers(
        void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group)
    {
        connection(data).keys.setModifiers(depressed, latched, locked, group);
    }
    static void repeatInfo(void* data, wl_keyboard*, int32_t rate, int32_t delay)
    {
        LayerConnection& c = connection(data);
        c.repeatRate = std::max(0, rate);
        c.repeatDelay = std::max(0, delay);
        if (c.repeatRate == 0)
            c.stopRepeating();
    }
    // The held key once more, as Qt tells a repeat: released and pressed again, both marked as repeated.
    static void repeat(LayerConnection& c)
    {
        if (!c.repeatingKey || !c.keyboardFocus || c.repeatRate <= 0) {
            c.stopRepeating();
            return;
        }
        c.repeatTimer->start(std::max(1, 1000 / c.repeatRate));
        std::optional<LayerSurfaceKey> released = c.keys.translate(*c.repeatingKey, false);
        std::optional<LayerSurfaceKey> pressed = c.keys.translate(*c.repeatingKey, true);
        if (!released || !pressed)
            return;
        released->autoRepeat = true;
        pressed->autoRepeat = true;
        // A slot may end the surface: the press goes only to a surface that still has the keyboard.
        QPointer<WaylandLayerSurface> focus = c.keyboardFocus;
        emit focus->keyEvent(*released);
        if (focus && c.keyboardFocus == focus && c.repeatingKey)
            emit focus->keyEvent(*pressed);
    }
};

const wl_keyboard_listener layerKeyboardListener{&LayerKeyboardListener::keymap, &LayerKeyboardListener::enter,
    &LayerKeyboardListener::leave, &LayerKeyboardListener::key, &LayerKeyboardListener::modifiers,
    &LayerKeyboardListener::repeatInfo};

struct LayerSeatListener {
    static void capabilities(void* data, wl_seat* seat, uint32_t capabilities)
    {
        auto& c = *static_cast<LayerConnection*>(data);
        const bool hasKeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
        if (hasKeyboard && !c.keyboard) {
            c.keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(c.keyboard, &layerKeyboardListener, &c);
        } else if (!hasKeyboard && c.keyboard) {
            wl_keyboard_destroy(c.keyboard);
            c.keyboard = nullptr;
            c.dropKeyboardFocus();
        }
        const bool hasPointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
        if (hasPointer && !c.pointer) {
            c.pointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(c.pointer, &layerPointerListener, &c);
        } else if (!hasPointer && c.pointer) {
            wl_pointer_destroy(c.pointer);
            c.pointer = nullptr;
            if (WaylandLayerSurface* focus = std::exchange(c.pointerFocus, nullptr))
                emit focus->pointerLeft();
        }
    }
    static void name(void*, wl_seat*, const char*) { }
};

const wl_seat_listener layerSeatListener{&LayerSeatListener::capabilities, &LayerSeatListener::name};

struct LayerOutputListener {
    static void geometry(
        void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t)
    {
    }
    static void mode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) { }
    static void done(void* data, wl_output* output)
    {
        auto& c = *static_cast<LayerConnection*>(data);
        for (const auto& known : c.outputs) {
            if (known->output == output)
                known->scale = known->pendingScale;
        }
        c.scalesChanged();
    }
    static void scale(void* data, wl_output* output, int32_t factor)
    {
        auto& c = *static_cast<LayerConnection*>(data);
        for (const auto& known : c.outputs) {
            if (known->output == output)
                known->pendingScale = std::max(1, factor);
        }
    }
};

struct LayerOutputDescriptionListener {
    static void position(void* data, zxdg_output_v1*, int32_t x, int32_t y)
    {
        static_cast<LayerOutput*>(data)->pendingGeometry.moveTopLeft(QPoint(x, y));
    }
    static void size(void* data, zxdg_output_v1*, int32_t width, int32_t height)
    {
        static_cast<LayerOutput*>(data)->pendingGeometry.setSize(QSize(width, height));
    }
    static void done(void* data, zxdg_output_v1*)
    {
        auto* output = static_cast<LayerOutput*>(data);
        output->geometry = output->pendingGeometry;
    }
    static void name(void* data, zxdg_output_v1*, const char* name)
    {
        static_cast<LayerOutput*>(data)->outputName = QString::fromUtf8(name);
    }
    static void description(void*, zxdg_output_v1*, const char*) { }
};

const zxdg_output_v1_listener layerOutputDescriptionListener{&LayerOutputDescriptionListener::position,
    &LayerOutputDescriptionListener::size, &LayerOutputDescriptionListener::done, &LayerOutputDescriptionListener::name,
    &LayerOutputDescriptionListener::description};

const wl_output_listener layerOutputListener{&LayerOutputListener::geometry, &LayerOutputListener::mode,
    &LayerOutputListener::done, &LayerOutputListener::scale, nullptr, nullptr};

struct LayerRegistryBinder {
    static void added(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
    {
        auto& c = *static_cast<LayerConnection*>(data);
        if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !c.compositor) {
            c.compositorVersion = std::min<uint32_t>(version, 4);
            c.compositor = static_cast<wl_compositor*>(
                wl_registry_bind(registry, name, &wl_compositor_interface, c.compositorVersion));
        } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
            // Version 2 brings the scale and the end of each change (done); nothing later is read.
            auto output = std::make_unique<LayerOutput>();
            output->name = name;
            output->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
            wl_output_add_listener(output->output, &layerOutputListener, &c);
            c.describe(*output);
            c.outputs.push_back(std::move(output));
            c.outputsChanged();
        } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !c.shm) {
            c.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !c.seat) {
            // Version 5 at most: the pointer's listener above has no more events than that.
            c.seat = static_cast<wl_seat*>(
                wl_registry_bind(registry, name, &wl_seat_interface, std::min<uint32_t>(version, 5)));
            wl_seat_add_listener(c.seat, &layerSeatListener, &c);
        } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && version >= 2
            && !c.outputDescriptions) {
            // Version 2 names the outputs; its own `done` ends each change, which is all that is read.
            c.outputDescriptions = static_cast<zxdg_output_manager_v1*>(
                wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, 2));
            for (const auto& output : c.outputs)
                c.describe(*output);
        } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && !c.shell) {
            c.shellVersion = std::min<uint32_t>(version, 4);
            c.shell = static_cast<zwlr_layer_shell_v1*>(
                wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, c.shellVersion));
        }
    }
    static void removed(void* data, wl_registry*, uint32_t name)
    {
        auto& c = *static_cast<LayerConnection*>(data);
        const auto gone = std::find_if(
            c.outputs.begin(), c.outputs.end(), [name](const auto& output) { return output->name == name; });
        if (gone == c.outputs.end())
            return;
        for (WaylandLayerSurface* surface : std::as_const(c.surfaces))
            surface->forgetOutput((*gone)->output);
        c.outputs.erase(gone);
        c.scalesChanged();
        c.outputsChanged();
    }
};

const wl_registry_listener layerRegistryListener{&LayerRegistryBinder::added, &LayerRegistryBinder::removed};

} // namespace

void WaylandLayerSurfaces::Connection::describe(LayerOutput& output)
{
    if (!outputDescriptions || output.described)
        return;
    output.described = zxdg_output_manager_v1_get_xdg_output(outputDescriptions, output.output);
    zxdg_output_v1_add_listener(output.described, &layerOutputDescriptionListener, &output);
}

void WaylandLayerSurfaces::Connection::dropKeyboardFocus()
{
    stopRepeating();
    if (WaylandLayerSurface* focus = std::exchange(keyboardFocus, nullptr))
        emit focus->keyboardLeft();
}

void WaylandLayerSurfaces::Connection::eachSurface(void (*step)(WaylandLayerSurface&))
{
    // A slot may delete other surfaces: each is looked at only while it still exists.
    QList<QPointer<WaylandLayerSurface>> live;
    for (WaylandLayerSurface* surface : std::as_const(surfaces))
        live.append(surface);
    for (const QPointer<WaylandLayerSurface>& surface : live) {
        if (surface)
            step(*surface);
    }
}

void WaylandLayerSurfaces::Connection::raise(WaylandLayerSurface& top, bool made)
{
    top.setStackPlace(++stackCount);
    if (!newerSurfacesBelow) {
        if (!made)
            top.restack();
        return;
    }
    // Each surface put back goes under all the others: the others, from the highest down, each go to the bottom,
    // which leaves them in their order under the one raised.
    QList<WaylandLayerSurface*> others;
    for (WaylandLayerSurface* surface : std::as_const(surfaces)) {
        if (surface != &top && surface->hasLayerSurface())
            others.append(surface);
    }
    std::sort(others.begin(), others.end(),
        [](const WaylandLayerSurface* a, const WaylandLayerSurface* b) { return a->stackPlace() > b->stackPlace(); });
    for (WaylandLayerSurface* surface : std::as_const(others))
        surface->restack();
}

void WaylandLayerSurfaces::Connection::scalesChanged()
{
    eachSurface([](WaylandLayerSurface& surface) { surface.updateScale(); });
}

void WaylandLayerSurfaces::Connection::outputsChanged()
{
    eachSurface([](WaylandLayerSurface& surface) { surface.outputsChanged(); });
}

namespace {

// sway lays a layer's newest surface under the ones already there, and hands the pointer to the older first; the
// protocol leaves the order within a layer to the compositor. Its own socket's variable, which it sets for what it
// starts, or the desktop's name tells it.
bool compositorStacksNewerSurfacesBelow()
{
    return !qEnvironmentVariableIsEmpty("SWAYSOCK")
        || qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("sway"), Qt::CaseInsensitive);
}

} // namespace

WaylandLayerSurfaces::WaylandLayerSurfaces(const QString& displayName, QObject* parent)
    : QObject(parent)
    , m_connection(std::make_shared<Connection>())
{
    if (displayName.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    const QByteArray name = displayName.toLocal8Bit();
    m_connection->display = wl_display_connect(displayName.isEmpty() ? nullptr : name.constData());
    if (!m_connection->display)
        return;
    m_connection->newerSurfacesBelow = compositorStacksNewerSurfacesBelow();
    m_connection->repeatTimer = std::make_unique<QTimer>();
    m_connection->repeatTimer->setSingleShot(true);
    QObject::connect(m_connection->repeatTimer.get(), &QTimer::timeout, this,
        [connection = m_connection.get()] { LayerKeyboardListener::repeat(*connection); });
    m_connection->registry = wl_display_get_registry(m_connection->display);
    wl_registry_add_listener(m_connection->registry, &layerRegistryListener, m_connection.get());
    // The second round trip brings the seat's capabilities and the outputs' scales, announced once they are bound.
    if (wl_display_roundtrip(m_connection->display) < 0 || wl_display_roundtrip(m_connection->display) < 0) {
        m_connection->failed = true;
        return;
    }
    m_connection->notifier
        = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_connection->display), QSocketNotifier::Read);
    connect(m_connection->notifier.get(), &QSocketNotifier::activated, this, &WaylandLayerSurfaces::readEvents);
}

WaylandLayerSurfaces::~WaylandLayerSurfaces() = default;

bool WaylandLayerSurfaces::isAvailable() const
{
    return m_connection->usable();
}

std::unique_ptr<LayerSurface> WaylandLayerSurfaces::makeSurface(const QString& role)
{
    if (!isAvailable())
        return nullptr;
    return std::make_unique<WaylandLayerSurface>(m_connection, role);
}

bool WaylandLayerSurfaces::roundTrip()
{
    if (!isAvailable())
        return false;
    // A buffer released during a trip sends the frame that waited for it, which the next trip sees handled. The
    // compositor releases a buffer only once it has drawn a newer one, which on a busy machine can take longer than
    // two trips: it goes on until no frame waits, the hang guard aside.
    const QDeadlineTimer guard(10000);
    for (int trip = 0;; ++trip) {
        if (wl_display_roundtrip(m_connection->display) < 0) {
            fail();
            return false;
        }
        const bool waiting = std::any_of(m_connection->surfaces.cbegin(), m_connection->surfaces.cend(),
            [](const WaylandLayerSurface* surface) { return surface->waitsToDraw(); });
        if (trip >= 1 && !waiting)
            return true;
        if (guard.hasExpired())
            return false;
        if (waiting)
            QThread::msleep(2);
    }
}

void WaylandLayerSurfaces::readEvents()
{
    if (!m_connection->display || m_connection->failed)
        return;
    if (!dispatchWaylandEventsNow(m_connection->display))
        fail();
}

void WaylandLayerSurfaces::fail()
{
    if (m_connection->failed)
        return;
    m_connection->failed = true;
    if (m_connection->notifier)
        m_connection->notifier->setEnabled(false);
    // A slot may delete other surfaces: each is looked at only while it still exists.
    QList<QPointer<WaylandLayerSurface>> surfaces;
    for (WaylandLayerSurface* surface : std::as_const(m_connection->surfaces))
        surfaces.append(surface);
    for (const QPointer<WaylandLayerSurface>& surface : surfaces) {
        if (surface)
            surface->loseSurface();
    }
}

} // namespace orvix
