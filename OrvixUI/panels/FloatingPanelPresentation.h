#pragma once

#include "panels/FloatingPanelConfiguration.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlParserStatus>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace orvix {

class FloatingPanel;

// A floating panel's configuration as QML writes it. Callbacks are functions: `onKeyDown(key, text,
// modifiers)` returns true when it handled the key, `shouldIgnoreClickOutside(point)` true to keep the
// panel open.
class FloatingPanelSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool alwaysOnTop MEMBER alwaysOnTop NOTIFY changed)
    Q_PROPERTY(bool isNonActivating MEMBER isNonActivating NOTIFY changed)
    Q_PROPERTY(bool followsMouse MEMBER followsMouse NOTIFY changed)
    Q_PROPERTY(Mode positioningMode MEMBER positioningMode NOTIFY changed)
    Q_PROPERTY(double positioningMargin MEMBER positioningMargin NOTIFY changed)
    Q_PROPERTY(QPointF customPosition MEMBER customPosition NOTIFY changed)
    Q_PROPERTY(bool isMovable MEMBER isMovable NOTIFY changed)
    Q_PROPERTY(bool ignoresMouseEvents MEMBER ignoresMouseEvents NOTIFY changed)
    Q_PROPERTY(bool hasShadow MEMBER hasShadow NOTIFY changed)
    Q_PROPERTY(int windowLevel MEMBER windowLevel NOTIFY changed)
    Q_PROPERTY(bool showsWindowControls MEMBER showsWindowControls NOTIFY changed)
    Q_PROPERTY(bool isResizable MEMBER isResizable NOTIFY changed)
    Q_PROPERTY(bool hasTitleBar MEMBER hasTitleBar NOTIFY changed)
    Q_PROPERTY(bool canBecomeKeyWindow MEMBER canBecomeKeyWindow NOTIFY changed)
    Q_PROPERTY(bool staysVisibleOnDeactivate MEMBER staysVisibleOnDeactivate NOTIFY changed)
    Q_PROPERTY(bool closeOnResignMain MEMBER closeOnResignMain NOTIFY changed)
    Q_PROPERTY(QSizeF minimumSize MEMBER minimumSize NOTIFY changed)
    Q_PROPERTY(QJSValue onEscapeKey READ getOnEscapeKey WRITE setOnEscapeKey NOTIFY changed)
    Q_PROPERTY(QJSValue onKeyDown READ getOnKeyDown WRITE setOnKeyDown NOTIFY changed)
    Q_PROPERTY(bool monitorsClicksOutside MEMBER monitorsClicksOutside NOTIFY changed)
    Q_PROPERTY(QJSValue shouldIgnoreClickOutside READ getShouldIgnoreClickOutside WRITE setShouldIgnoreClickOutside
            NOTIFY changed)
    Q_PROPERTY(bool hugContentSize MEMBER hugContentSize NOTIFY changed)
    Q_PROPERTY(bool positionChangeAnimation MEMBER positionChangeAnimation NOTIFY changed)
    Q_PROPERTY(QString layerSurfaceRole MEMBER layerSurfaceRole NOTIFY changed)
public:
    enum Mode { BottomCenter, TopCenter, Custom, Center, FollowMouse };
    Q_ENUM(Mode)

    using QObject::QObject;

    QJSValue getOnEscapeKey() const { return onEscapeKey; }
    void setOnEscapeKey(const QJSValue& value)
    {
        onEscapeKey = value;
        emit changed();
    }
    QJSValue getOnKeyDown() const { return onKeyDown; }
    void setOnKeyDown(const QJSValue& value)
    {
        onKeyDown = value;
        emit changed();
    }
    QJSValue getShouldIgnoreClickOutside() const { return shouldIgnoreClickOutside; }
    void setShouldIgnoreClickOutside(const QJSValue& value)
    {
        shouldIgnoreClickOutside = value;
        emit changed();
    }

    // The configuration a panel made now gets.
    FloatingPanelConfiguration configuration() const;

    bool alwaysOnTop = false;
    bool isNonActivating = true;
    bool followsMouse = false;
    Mode positioningMode = Center;
    double positioningMargin = 0;
    QPointF customPosition;
    bool isMovable = true;
    bool ignoresMouseEvents = false;
    bool hasShadow = false;
    int windowLevel = 3;
    bool showsWindowControls = false;
    bool isResizable = false;
    bool hasTitleBar = false;
    bool canBecomeKeyWindow = false;
    bool staysVisibleOnDeactivate = false;
    bool closeOnResignMain = true;
    QSizeF minimumSize;
    QJSValue onEscapeKey;
    QJSValue onKeyDown;
    bool monitorsClicksOutside = false;
    QJSValue shouldIgnoreClickOutside;
    bool hugContentSize = false;
    bool positionChangeAnimation = false;
    QString layerSurfaceRole;

signals:
    void changed();
};

// Shows a component in a floating panel while `isPresented` is true. The panel's own closing (a press
// outside, losing activation) sets `isPresented` false; a panel is never reused. `contentRect` and the
// panel's frame follow each other: an owner's change of more than a point moves the panel, and with a
// movable, resizable or pointer-following panel its frame comes back into `contentRect`.
class FloatingPanelPresentation : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool isPresented READ isPresented WRITE setIsPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(QRectF contentRect READ contentRect WRITE setContentRect NOTIFY contentRectChanged)
    Q_PROPERTY(orvix::FloatingPanelSettings* configuration READ configuration WRITE setConfiguration NOTIFY
            configurationChanged)
    Q_PROPERTY(QQmlComponent* content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(orvix::FloatingPanel* panel READ panel NOTIFY panelChanged)
public:
    explicit FloatingPanelPresentation(QObject* parent = nullptr);
    ~FloatingPanelPresentation() override;

    bool isPresented() const { return isPresented_; }
    void setIsPresented(bool presented);
    QRectF contentRect() const { return contentRect_; }
    void setContentRect(const QRectF& rect);
    FloatingPanelSettings* configuration() const { return settings_; }
    void setConfiguration(FloatingPanelSettings* settings);
    QQmlComponent* content() const { return content_; }
    void setContent(QQmlComponent* content);
    FloatingPanel* panel() const { return panel_; }

    // For C++ owners and tests: a configuration that wins over `configuration`.
    void setPanelConfiguration(std::optional<FloatingPanelConfiguration> configuration);

    void classBegin() override { }
    void componentComplete() override;

signals:
    void isPresentedChanged();
    void contentRectChanged();
    void configurationChanged();
    void contentChanged();
    void panelChanged();
    // The panel closed itself (a press outside, losing activation) and set `isPresented` false.
    void closedByPanel();

private:
    void update();
    void createAndPresentPanel();
    void presentPanel();
    void dismissPanel();
    FloatingPanelConfiguration currentConfiguration() const;

    bool complete_ = false;
    bool isPresented_ = false;
    QRectF contentRect_;
    QPointer<FloatingPanelSettings> settings_;
    QPointer<QQmlComponent> content_;
    QPointer<FloatingPanel> panel_;
    std::optional<FloatingPanelConfiguration> panelConfiguration_;
};

} // namespace orvix
