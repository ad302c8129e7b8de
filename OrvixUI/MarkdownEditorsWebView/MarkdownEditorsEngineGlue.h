#pragma once

// What the kit and its web engine module say to each other. The module is the one piece of the kit that links Qt
// WebEngine; the kit loads it when the first editor is made, so a start that shows no editor never maps the engine.
// Header only: the module links nothing of the kit, and the kit hands it a function that answers the scheme's
// requests from the assets in memory.

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace orvix {

// One answer of the editor's scheme: the file, or why there is none.
struct MarkdownEditorsSchemeAnswer {
    enum Outcome { served, urlInvalid, urlNotFound };
    Outcome outcome = urlNotFound;
    QByteArray mimeType;
    QByteArray data;
};

using MarkdownEditorsSchemeResponder = MarkdownEditorsSchemeAnswer (*)(const QByteArray& method, const QUrl& url);

// What preparing the engine came to: whether the scheme is registered and served, and the web channel's client
// script, which the page's bridge script carries (the page's policy admits only its own scripts).
struct MarkdownEditorsEnginePreparation {
    bool schemeRegistered = false;
    bool handlerInstalled = false;
    QString webChannelScript;
    QString problem;
};

// Registers the scheme (before any object of the engine exists, as the engine asks) and installs one handler on the
// shared profile, once per process; later calls give the first result. `responder` null: no handler. The result goes
// through a pointer: the function has C linkage, so that the kit finds it by name.
using MarkdownEditorsPrepareEngine
    = void (*)(MarkdownEditorsSchemeResponder responder, MarkdownEditorsEnginePreparation* result);

inline constexpr char markdownEditorsSchemeName[] = "orvix-notes";
inline constexpr char markdownEditorsPrepareEngineSymbol[] = "orvixPrepareMarkdownEditorsEngine";

} // namespace orvix
