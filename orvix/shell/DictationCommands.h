#pragma once

#include "dictation/DictationState.h"
#include "shell/DictationInitiator.h"

#include <QObject>
#include <QString>

namespace orvix {

// What the shell asks of the dictation orchestrator: the tray menu's record toggle and the dictation
// deep links. The orchestrator implements it; until it is installed those entries stay disabled.
class DictationCommands : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual DictationState state() const = 0;
    virtual void startDictation(DictationInitiator initiator) = 0;
    virtual void stopDictation(DictationInitiator initiator) = 0;
    virtual void pauseDictation() = 0;
    virtual void resumeDictation() = 0;
    virtual void cancelDictation(DictationInitiator initiator) = 0;

signals:
    void stateChanged();
};

} // namespace orvix
