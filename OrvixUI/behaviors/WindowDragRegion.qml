import QtQuick

// A transparent area that moves its window while the user drags it, from the first press, also in a window
// that is not active. It draws nothing; content placed above it keeps its own clicks.
MouseArea {
    acceptedButtons: Qt.LeftButton
    onPressed: function (mouse) {
        // The window manager moves the window from here on (and takes the release).
        if (Window.window)
            Window.window.startSystemMove()
    }
}
