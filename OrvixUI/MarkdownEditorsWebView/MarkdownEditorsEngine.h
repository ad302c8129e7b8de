#pragma once

#include "MarkdownEditorsWebView/MarkdownEditorsEngineGlue.h"

namespace orvix {

// Loads the kit's web engine module (../lib/orvix beside the program's folder) and prepares the engine for the
// editor, once per process: the scheme registered, its handler serving the shared assets, the web channel's script.
// Called before the first editor's web view is made; what failed is in `problem` (and logged).
const MarkdownEditorsEnginePreparation& prepareMarkdownEditorsEngine();

} // namespace orvix
