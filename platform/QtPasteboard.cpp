#include "Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>

namespace orvix {

namespace {

// Text whose every read by another application is reported; our own reads are left out by the owner.
class FetchNotingMimeData final : public QMimeData {
public:
    explicit FetchNotingMimeData(std::function<void()> onFetch) : m_onFetch(std::move(onFetch)) { }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        m_onFetch();
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::function<void()> m_onFetch;
};

} // namespace

QtPasteboard::QtPasteboard(QObject* parent) : Pasteboard(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            noteChange();
    });
}

void QtPasteboard::noteChange()
{
    ++m_changeCount;
    emit changed();
}

void QtPasteboard::noteFetch()
{
    if (m_ownReads > 0 || m_fetched)
        return;
    m_fetched = true;
    emit lastWriteWasFetched();
}

std::optional<QString> QtPasteboard::plainText() const
{
    ++m_ownReads;
    const auto done = qScopeGuard([this] { --m_ownReads; });
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

QList<Pasteboard::Item> QtPasteboard::items() const
{
    ++m_ownReads;
    const auto done = qScopeGuard([this] { --m_ownReads; });
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || data->formats().isEmpty())
        return {};
    // X11 has a single item per selection, offered in several formats.
    Item item;
    for (const QString& format : data->formats()) {
        const QByteArray bytes = data->data(format);
        if (!bytes.isNull())
            item.representations.append({format, bytes});
    }
    return {item};
}

bool QtPasteboard::writeText(const QString& text)
{
    m_fetched = false;
    const quint64 generation = ++m_writeGeneration;
    auto* data = new FetchNotingMimeData([this, generation] {
        if (generation == m_writeGeneration)
            noteFetch();
    });
    data->setText(text);
    const qint64 before = m_changeCount;
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    if (m_changeCount == before)
        noteChange();
    return ownsContent();
}

bool QtPasteboard::writeItems(const QList<Item>& items)
{
    ++m_writeGeneration;
    const qint64 before = m_changeCount;
    if (items.isEmpty()) {
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    } else {
        auto* data = new QMimeData;
        for (const Item& item : items) {
            for (const Representation& r : item.representations)
                data->setData(r.typeIdentifier, r.data);
        }
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    }
    if (m_changeCount == before)
        noteChange();
    return items.isEmpty() || ownsContent();
}

bool QtPasteboard::ownsContent() const
{
    return QGuiApplication::clipboard()->ownsClipboard();
}

std::optional<QString> QtPasteboard::primarySelection() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return std::nullopt;
    const QMimeData* data = clipboard->mimeData(QClipboard::Selection);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

} // namespace orvix
