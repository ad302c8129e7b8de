#pragma once

#include <QString>
#include <QStringList>

namespace orvix {

// The folders whose contents a deletion driven by stored records, or a file
// named by a server, may touch: a path counts only when, after resolving "..",
// symbolic links and the like, it lies strictly inside one of them.
class StorageContainment {
public:
    explicit StorageContainment(QStringList roots) : m_roots(std::move(roots)) { }
    bool contains(const QString& path) const;
    const QStringList& roots() const { return m_roots; }

private:
    QStringList m_roots;
};

} // namespace orvix
