// The Markdown editor page. The host sets window.__orvixPendingConfig before this script runs and calls
// window.__orvixUpdateContent(config) after each load and configuration change; every edit goes to
// window.webkit.messageHandlers.markdownUpdate with a revision above every one before it. The page builds everything
// from DOM nodes and textContent, never from HTML text: whatever the notes hold shows as text.
(function () {
    "use strict";

    // The longest notes the host is sent, in UTF-8 bytes.
    var LIMIT = 1024 * 1024;
    var LINK_SCHEMES = ["http:", "https:", "mailto:"];
    var encoder = new TextEncoder();

    var state = {
        text: "",
        lines: [""],
        kinds: ["text"],
        // The revision of the text shown: the host's, or the last one posted. Null before the first configuration.
        revision: null,
        // The last revision this page sent, if the shown revision is its own.
        posted: null,
        sessionId: null,
        kind: null,
        readOnly: false,
        showTabs: false,
        tab: "edit",
        undo: [],
        redo: [],
        lastEdit: null
    };

    function element(tag, className, text) {
        var node = document.createElement(tag);
        if (className) node.className = className;
        if (text !== undefined) node.textContent = text;
        return node;
    }

    function allowedLink(target) {
        try {
            var url = new URL(target);
            return LINK_SCHEMES.indexOf(url.protocol) >= 0 ? url.href : null;
        } catch (e) {
            return null;
        }
    }

    // ---- The page's parts.
    var app = document.getElementById("app");
    var tabs = element("div", "tabs");
    tabs.setAttribute("role", "tablist");
    var editTab = element("button", null, "Edit");
    var previewTab = element("button", null, "Preview");
    [editTab, previewTab].forEach(function (button) {
        button.type = "button";
        button.setAttribute("role", "tab");
        tabs.appendChild(button);
    });
    var toolbar = element("div", "toolbar");
    toolbar.setAttribute("role", "toolbar");
    var source = element("div", "source");
    source.contentEditable = "true";
    source.spellcheck = true;
    source.setAttribute("role", "textbox");
    source.setAttribute("aria-multiline", "true");
    source.setAttribute("aria-label", "Notes editor");
    var rendered = element("div", "rendered");
    rendered.setAttribute("aria-label", "Notes");
    rendered.hidden = true;
    var notice = element("div", "notice", "Notes are too long to save");
    notice.setAttribute("role", "alert");
    notice.hidden = true;
    app.appendChild(tabs);
    app.appendChild(toolbar);
    app.appendChild(source);
    app.appendChild(rendered);
    app.appendChild(notice);

    // ---- Styling of the source, line by line.
    var INLINE = /(`+)([^`]+?)\1|\*\*([^*]+)\*\*|__([^_]+)__|\*([^*\s](?:[^*]*[^*\s])?)\*|_([^_\s](?:[^_]*[^_\s])?)_|\[([^\]]+)\]\(([^)\s]+)\)/g;

    // Pieces of inline text: [className, text, link].
    function inlinePieces(text) {
        var pieces = [];
        var at = 0;
        var match;
        INLINE.lastIndex = 0;
        while ((match = INLINE.exec(text)) !== null) {
            if (match.index > at) pieces.push([null, text.slice(at, match.index)]);
            var whole = match[0];
            if (match[1]) {
                pieces.push(["marker", match[1]], ["code", match[2]], ["marker", match[1]]);
            } else if (match[3] !== undefined || match[4] !== undefined) {
                var mark = whole.slice(0, 2);
                pieces.push(["marker", mark], ["strong", match[3] !== undefined ? match[3] : match[4]], ["marker", mark]);
            } else if (match[5] !== undefined || match[6] !== undefined) {
                var single = whole.charAt(0);
                pieces.push(["marker", single], ["em", match[5] !== undefined ? match[5] : match[6]],
                    ["marker", single]);
            } else {
                pieces.push(["marker", "["], ["link", match[7], allowedLink(match[8])], ["marker", "](" + match[8] + ")"]);
            }
            at = match.index + whole.length;
        }
        if (at < text.length) pieces.push([null, text.slice(at)]);
        return pieces;
    }

    function appendPieces(parent, pieces, extraClass) {
        pieces.forEach(function (piece) {
            if (!piece[0] && !extraClass) {
                parent.appendChild(document.createTextNode(piece[1]));
                return;
            }
            var span = element("span", [piece[0], extraClass].filter(Boolean).join(" "), piece[1]);
            if (piece[2]) span.dataset.href = piece[2];
            parent.appendChild(span);
        });
    }

    // Each line's block: inside a fenced code block or not, heading, quote, list, fence, text.
    function lineKinds(lines) {
        var kinds = new Array(lines.length);
        var fenced = false;
        for (var i = 0; i < lines.length; ++i) {
            var line = lines[i];
            if (/^\s*```/.test(line)) {
                kinds[i] = "fence";
                fenced = !fenced;
            } else if (fenced) {
                kinds[i] = "codeblock";
            } else {
                var heading = /^(#{1,6})\s/.exec(line);
                kinds[i] = heading ? "h" + heading[1].length : /^\s*>/.test(line) ? "quote"
                    : /^\s*([-*+]|\d+[.)])\s/.test(line) ? "list" : "text";
            }
        }
        return kinds;
    }

    function renderLine(line, kind) {
        var div = element("div", "line");
        if (line.length === 0) {
            div.appendChild(document.createElement("br"));
            return div;
        }
        var match;
        if (kind === "fence" || kind === "codeblock") {
            div.appendChild(element("span", kind === "fence" ? "marker codeblock" : "codeblock", line));
        } else if (kind.charAt(0) === "h") {
            match = /^(#{1,6}\s+)(.*)$/.exec(line);
            div.classList.add(kind);
            div.appendChild(element("span", "marker", match[1]));
            appendPieces(div, inlinePieces(match[2]));
        } else if (kind === "quote") {
            match = /^(\s*>\s?)(.*)$/.exec(line);
            div.classList.add("quote");
            div.appendChild(element("span", "marker", match[1]));
            appendPieces(div, inlinePieces(match[2]));
        } else if (kind === "list") {
            match = /^(\s*(?:[-*+]|\d+[.)])\s+)(.*)$/.exec(line);
            div.appendChild(element("span", "marker", match[1]));
            appendPieces(div, inlinePieces(match[2]));
        } else {
            appendPieces(div, inlinePieces(line));
        }
        return div;
    }

    // Redraws the lines that changed (or whose block changed) between the shown text and `text`.
    function showText(text) {
        var lines = text.split("\n");
        var kinds = lineKinds(lines);
        var old = state.lines;
        var oldKinds = state.kinds;
        var first = 0;
        while (first < lines.length && first < old.length && lines[first] === old[first] && kinds[first] === oldKinds[first])
            ++first;
        var endNew = lines.length;
        var endOld = old.length;
        while (endNew > first && endOld > first && lines[endNew - 1] === old[endOld - 1]
            && kinds[endNew - 1] === oldKinds[endOld - 1]) {
            --endNew;
            --endOld;
        }
        if (source.childNodes.length !== old.length) {
            // Not the lines drawn last (an edit the page did not see): all of it again.
            while (source.firstChild) source.removeChild(source.firstChild);
            first = 0;
            endOld = 0;
            endNew = lines.length;
        }
        var after = source.childNodes[endOld] || null;
        for (var r = endOld - 1; r >= first; --r) source.removeChild(source.childNodes[r]);
        var fragment = document.createDocumentFragment();
        for (var n = first; n < endNew; ++n) fragment.appendChild(renderLine(lines[n], kinds[n]));
        source.insertBefore(fragment, after);
        state.text = text;
        state.lines = lines;
        state.kinds = kinds;
        if (!rendered.hidden) renderView();
    }

    // ---- Selection as offsets into the text.
    function lineStart(index) {
        var offset = 0;
        for (var i = 0; i < index; ++i) offset += state.lines[i].length + 1;
        return offset;
    }

    function pointOffset(node, offset) {
        if (node === source) return offset >= state.lines.length ? state.text.length : lineStart(offset);
        var line = node;
        while (line && line.parentNode !== source) line = line.parentNode;
        if (!line) return 0;
        var index = Array.prototype.indexOf.call(source.childNodes, line);
        var range = document.createRange();
        range.setStart(line, 0);
        range.setEnd(node, offset);
        return lineStart(index) + Math.min(range.toString().length, state.lines[index].length);
    }

    function selectionOffsets() {
        var selection = window.getSelection();
        if (!selection.rangeCount || !source.contains(selection.anchorNode)) return [state.text.length, state.text.length];
        var range = selection.getRangeAt(0);
        var start = pointOffset(range.startContainer, range.startOffset);
        var end = pointOffset(range.endContainer, range.endOffset);
        return start <= end ? [start, end] : [end, start];
    }

    function placeCaret(offset) {
        var index = 0;
        while (index < state.lines.length - 1 && offset > state.lines[index].length) {
            offset -= state.lines[index].length + 1;
            ++index;
        }
        var line = source.childNodes[index];
        if (!line) return;
        var walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
        var node;
        var target = line;
        var at = 0;
        while ((node = walker.nextNode())) {
            if (offset <= node.length) {
                target = node;
                at = offset;
                break;
            }
            offset -= node.length;
        }
        var range = document.createRange();
        range.setStart(target, at);
        range.collapse(true);
        var selection = window.getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
    }

    function graphemeBoundary(offset, forward) {
        var segmenter = new Intl.Segmenter(undefined, { granularity: "grapheme" });
        var from = Math.max(0, offset - 16);
        var text = state.text.slice(from, offset + 16);
        var boundaries = [];
        for (var segment of segmenter.segment(text)) boundaries.push(from + segment.index);
        boundaries.push(from + text.length);
        if (forward) {
            for (var i = 0; i < boundaries.length; ++i) if (boundaries[i] > offset) return boundaries[i];
            return state.text.length;
        }
        for (var j = boundaries.length - 1; j >= 0; --j) if (boundaries[j] < offset) return boundaries[j];
        return 0;
    }

    function wordBoundary(offset, forward) {
        var text = state.text;
        var at = offset;
        if (forward) {
            while (at < text.length && /\s/.test(text.charAt(at))) ++at;
            while (at < text.length && !/\s/.test(text.charAt(at))) ++at;
        } else {
            while (at > 0 && /\s/.test(text.charAt(at - 1))) --at;
            while (at > 0 && !/\s/.test(text.charAt(at - 1))) --at;
        }
        return at;
    }

    // ---- Edits.
    function replaceRange(from, to, insert, kind) {
        var caret = from + insert.length;
        var typing = kind === "typing" && state.lastEdit === "typing";
        if (!typing) {
            state.undo.push({ text: state.text, caret: from });
            if (state.undo.length > 200) state.undo.shift();
        }
        state.redo = [];
        state.lastEdit = kind;
        showText(state.text.slice(0, from) + insert + state.text.slice(to));
        placeCaret(caret);
        edited();
    }

    function restore(from, to) {
        var step = from.pop();
        if (!step) return;
        to.push({ text: state.text, caret: selectionOffsets()[0] });
        state.lastEdit = null;
        showText(step.text);
        placeCaret(Math.min(step.caret, step.text.length));
        edited();
    }

    function wrapSelection(mark) {
        var range = selectionOffsets();
        var inner = state.text.slice(range[0], range[1]);
        replaceRange(range[0], range[1], mark + inner + mark, "format");
    }

    function prefixLines(prefix) {
        var range = selectionOffsets();
        var start = state.text.lastIndexOf("\n", range[0] - 1) + 1;
        var block = state.text.slice(start, range[1]);
        replaceRange(start, range[1], block.split("\n").map(function (line) { return prefix + line; }).join("\n"), "format");
    }

    function edited() {
        var tooLong = encoder.encode(state.text).length > LIMIT;
        notice.hidden = !tooLong;
        // Too long: kept here, and nothing is sent until it is shortened.
        if (tooLong) return;
        state.revision = (state.revision || 0) + 1;
        state.posted = state.revision;
        var message = { markdown: state.text, revision: state.revision };
        if (state.kind) message.kind = state.kind;
        if (state.sessionId) message.sessionId = state.sessionId;
        try {
            window.webkit.messageHandlers.markdownUpdate.postMessage(message);
        } catch (e) {}
    }

    source.addEventListener("beforeinput", function (event) {
        var type = event.inputType;
        // An input method's text is composed by the browser and read back when it is done.
        if (type === "insertCompositionText") return;
        event.preventDefault();
        if (state.readOnly) return;
        var range = selectionOffsets();
        var from = range[0];
        var to = range[1];
        var collapsed = from === to;
        switch (type) {
        case "insertText":
        case "insertReplacementText":
            var data = event.data !== null ? event.data
                : event.dataTransfer ? event.dataTransfer.getData("text/plain") : "";
            replaceRange(from, to, data, "typing");
            return;
        case "insertLineBreak":
        case "insertParagraph":
            replaceRange(from, to, "\n", "break");
            return;
        case "deleteContentBackward":
            replaceRange(collapsed ? graphemeBoundary(from, false) : from, to, "", "delete");
            return;
        case "deleteContentForward":
            replaceRange(from, collapsed ? graphemeBoundary(to, true) : to, "", "delete");
            return;
        case "deleteWordBackward":
            replaceRange(collapsed ? wordBoundary(from, false) : from, to, "", "delete");
            return;
        case "deleteWordForward":
            replaceRange(from, collapsed ? wordBoundary(to, true) : to, "", "delete");
            return;
        case "deleteSoftLineBackward":
        case "deleteHardLineBackward":
            replaceRange(collapsed ? state.text.lastIndexOf("\n", from - 1) + 1 : from, to, "", "delete");
            return;
        case "deleteContent":
        case "deleteByCut":
        case "deleteByDrag":
            replaceRange(from, to, "", "delete");
            return;
        case "historyUndo":
            restore(state.undo, state.redo);
            return;
        case "historyRedo":
            restore(state.redo, state.undo);
            return;
        case "formatBold":
            wrapSelection("**");
            return;
        case "formatItalic":
            wrapSelection("*");
            return;
        default:
            return;
        }
    });

    // A finished composition: the browser changed the line itself; the text is read back from the lines.
    source.addEventListener("compositionend", function () {
        var caret = selectionOffsets()[0];
        var lines = Array.prototype.map.call(source.childNodes, function (line) { return line.textContent; });
        state.lines = [];
        showText(lines.join("\n"));
        placeCaret(caret);
        edited();
    });

    source.addEventListener("paste", function (event) {
        event.preventDefault();
        if (state.readOnly) return;
        var range = selectionOffsets();
        replaceRange(range[0], range[1], event.clipboardData ? event.clipboardData.getData("text/plain") : "", "paste");
    });
    source.addEventListener("drop", function (event) {
        event.preventDefault();
    });
    function copySelection(event, cut) {
        var range = selectionOffsets();
        event.preventDefault();
        if (event.clipboardData) event.clipboardData.setData("text/plain", state.text.slice(range[0], range[1]));
        if (cut && !state.readOnly && range[0] !== range[1]) replaceRange(range[0], range[1], "", "delete");
    }
    source.addEventListener("copy", function (event) { copySelection(event, false); });
    source.addEventListener("cut", function (event) { copySelection(event, true); });

    function followLink(target) {
        // The host refuses every navigation; a window asked for by the user's click it hands to the desktop.
        var allowed = allowedLink(target);
        if (allowed) window.open(allowed, "_blank", "noopener,noreferrer");
    }
    source.addEventListener("click", function (event) {
        var link = event.target.closest ? event.target.closest("[data-href]") : null;
        if (link && (event.ctrlKey || event.metaKey || state.readOnly)) {
            event.preventDefault();
            followLink(link.dataset.href);
        }
    });

    // ---- The rendered view.
    function appendInline(parent, text) {
        inlinePieces(text).forEach(function (piece) {
            var kind = piece[0];
            if (kind === "marker") return;
            var node;
            if (kind === "strong") node = element("strong", null, piece[1]);
            else if (kind === "em") node = element("em", null, piece[1]);
            else if (kind === "code") node = element("code", "code", piece[1]);
            else if (kind === "link" && piece[2]) {
                node = element("a", null, piece[1]);
                node.href = piece[2];
                node.rel = "noopener noreferrer";
                node.addEventListener("click", openRenderedLink);
            } else node = document.createTextNode(piece[1]);
            parent.appendChild(node);
        });
    }

    function openRenderedLink(event) {
        event.preventDefault();
        followLink(event.currentTarget.href);
    }

    function renderView() {
        while (rendered.firstChild) rendered.removeChild(rendered.firstChild);
        var lines = state.lines;
        var kinds = state.kinds;
        var i = 0;
        while (i < lines.length) {
            var kind = kinds[i];
            var line = lines[i];
            if (kind === "fence") {
                var code = [];
                ++i;
                while (i < lines.length && kinds[i] === "codeblock") code.push(lines[i++]);
                ++i;
                var pre = element("pre");
                pre.appendChild(element("code", null, code.join("\n")));
                rendered.appendChild(pre);
            } else if (kind.charAt(0) === "h") {
                var heading = element(kind);
                appendInline(heading, line.replace(/^#{1,6}\s+/, ""));
                rendered.appendChild(heading);
                ++i;
            } else if (kind === "quote") {
                var quote = element("blockquote");
                while (i < lines.length && kinds[i] === "quote") {
                    var p = element("p");
                    appendInline(p, lines[i++].replace(/^\s*>\s?/, ""));
                    quote.appendChild(p);
                }
                rendered.appendChild(quote);
            } else if (kind === "list") {
                var ordered = /^\s*\d/.test(line);
                var list = element(ordered ? "ol" : "ul");
                while (i < lines.length && kinds[i] === "list") {
                    var item = element("li");
                    appendInline(item, lines[i++].replace(/^\s*(?:[-*+]|\d+[.)])\s+/, ""));
                    list.appendChild(item);
                }
                rendered.appendChild(list);
            } else if (line.trim() === "") {
                ++i;
            } else {
                var paragraph = element("p");
                var parts = [];
                while (i < lines.length && kinds[i] === "text" && lines[i].trim() !== "") parts.push(lines[i++]);
                appendInline(paragraph, parts.join(" "));
                rendered.appendChild(paragraph);
            }
        }
    }

    // ---- Tabs and toolbar.
    function showTab(tab) {
        state.tab = tab;
        var preview = state.readOnly || tab === "preview";
        source.hidden = preview;
        rendered.hidden = !preview;
        editTab.setAttribute("aria-selected", String(!preview));
        previewTab.setAttribute("aria-selected", String(preview));
        if (preview) renderView();
    }
    editTab.addEventListener("click", function () { showTab("edit"); });
    previewTab.addEventListener("click", function () { showTab("preview"); });

    var TOOLS = [
        ["Bold", function () { wrapSelection("**"); }, true],
        ["Italic", function () { wrapSelection("*"); }, true],
        ["Heading", function () { prefixLines("## "); }, true],
        ["List", function () { prefixLines("- "); }, true],
        ["Quote", function () { prefixLines("> "); }, false],
        ["Code", function () { wrapSelection("`"); }, false],
        ["Link", function () { wrapSelection("["); }, false]
    ];
    function showToolbar(mode) {
        while (toolbar.firstChild) toolbar.removeChild(toolbar.firstChild);
        toolbar.hidden = mode === "hidden" || state.readOnly;
        if (toolbar.hidden) return;
        TOOLS.forEach(function (tool) {
            if (mode === "compact" && !tool[2]) return;
            var button = element("button", null, tool[0]);
            button.type = "button";
            button.addEventListener("mousedown", function (event) { event.preventDefault(); });
            button.addEventListener("click", function () {
                if (!state.readOnly) tool[1]();
            });
            toolbar.appendChild(button);
        });
    }

    function applyTypography(headings) {
        var root = document.documentElement.style;
        for (var level = 1; level <= 6; ++level) {
            var style = headings && headings["h" + level];
            ["fontSize", "lineHeight", "fontWeight", "topMargin"].forEach(function (key) {
                var name = "--h" + level + "-" + { fontSize: "size", lineHeight: "line", fontWeight: "weight",
                    topMargin: "margin" }[key];
                var value = style && typeof style[key] === "number" ? style[key] : null;
                if (value === null) root.removeProperty(name);
                else root.setProperty(name, key === "fontWeight" ? String(value) : value + "px");
            });
        }
    }

    // ---- The host's configuration.
    function applyConfiguration(config) {
        if (!config || typeof config !== "object") return;
        document.documentElement.classList.toggle("dark", config.colorScheme === "dark");
        document.body.classList.toggle("compact", config.contentPadding === "compact");
        document.documentElement.style.setProperty("--padding-top",
            Math.max((Number(config.topContentInset) || 0) + 8, 20) + "px");
        document.body.dataset.mode = config.mode === "debug" ? "debug" : "transcript";
        document.body.dataset.editor = config.editor === "toastui" ? "toastui" : "milkdown";
        document.body.dataset.platform = String(config.platform || "");
        applyTypography(config.headingTypography);
        state.readOnly = config.readOnly === true;
        source.contentEditable = state.readOnly ? "false" : "true";
        source.setAttribute("aria-readonly", String(state.readOnly));
        state.showTabs = config.showTabs === true;
        tabs.hidden = !state.showTabs || state.readOnly;
        showToolbar(typeof config.macOSToolbarMode === "string" ? config.macOSToolbarMode : "full");

        var incomingSession = typeof config.sessionId === "string" ? config.sessionId : null;
        var incomingRevision = typeof config.revision === "number" ? config.revision : 0;
        var markdown = typeof config.markdown === "string" ? config.markdown : "";
        var sessionChanged = state.revision === null || incomingSession !== state.sessionId;
        state.kind = typeof config.transcriptKind === "string" ? config.transcriptKind : null;
        state.sessionId = incomingSession;
        // The host's text replaces the page's unless the page is ahead: the host may send the page's own text back,
        // an older one while the user types on, or its old text with the revision of the page's last edit.
        var pageAhead = incomingRevision < state.revision
            || (incomingRevision === state.revision && state.posted === state.revision);
        if (sessionChanged || !pageAhead) {
            var caret = selectionOffsets()[0];
            // A caret in the old text stays where it was (or at the new end), focused or not: the old lines go.
            var selection = window.getSelection();
            var hadCaret = selection.rangeCount > 0 && source.contains(selection.anchorNode);
            state.revision = incomingRevision;
            state.posted = null;
            if (markdown !== state.text || sessionChanged) {
                state.undo = [];
                state.redo = [];
                state.lastEdit = null;
                showText(markdown);
                if (hadCaret) placeCaret(Math.min(caret, markdown.length));
            }
            notice.hidden = encoder.encode(markdown).length <= LIMIT;
        }
        showTab(state.tab);
    }

    window.__orvixUpdateContent = applyConfiguration;
    source.dataset.placeholder = "";
    state.lines = [];
    state.kinds = [];
    showText("");
    applyConfiguration(window.__orvixPendingConfig);
})();
