#pragma once

#include <QQuickItem>
#include <QString>

namespace orvix::test {

// The first visible item of that object name under `root`, depth first. A web view's own items are not entered:
// Qt WebEngine's come from a library built without type information, which the sanitizers' checks of member
// calls cannot see, and nothing of the application's is inside one.
inline QQuickItem* visibleQuickItemNamed(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name && root->isVisible())
        return root;
    if (root->inherits("QQuickWebEngineView"))
        return nullptr;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = visibleQuickItemNamed(child, name))
            return found;
    }
    return nullptr;
}

} // namespace orvix::test
