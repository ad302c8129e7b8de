/*
 * Pairs each window of the shell with a fixed text identifier, which description() hands out
 * unchanged.
 */
#pragma once

#include "RawEnum.h"

namespace orvix {

// The identifiers under which the shell declares and opens its windows.
class OrvixWindow {
public:
    enum Value {
        main,
        promptEditor,
        settingsWindow,
        promptResults,
        promptEditorWindow,
        login,
        miniRecorder,
        dictationPreview,
        dictationPreviewCompact,
        onboarding,
        confetti,
    };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    // One row for each enumerator, in the order of the enumeration; a new window needs both an
    // enumerator and a row. The views point at string literals, so they stay valid for the whole
    // run.
    static constexpr Row table[] = {
        {main, u"main"},
        {promptEditor, u"promptEditor"},
        {settingsWindow, u"settingsWindow"},
        {promptResults, u"promptResults"},
        {promptEditorWindow, u"promptEditorWindow"},
        {login, u"login"},
        {miniRecorder, u"miniRecorder"},
        {dictationPreview, u"dictationPreview"},
        {dictationPreviewCompact, u"dictationPreviewCompact"},
        {onboarding, u"onboarding"},
        {confetti, u"confetti"},
    };
    ORVIX_RAW_ENUM(OrvixWindow)

    QString description() const { return rawValue(); }
};

} // namespace orvix
