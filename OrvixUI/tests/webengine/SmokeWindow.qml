import QtQuick
import QtQuick.Window
import QtWebChannel
import QtWebEngine

// A page from the binary's own resources in a web view, with a channel the test registers its object on.
Window {
    width: 480
    height: 320
    visible: true

    WebChannel {
        id: channel
        objectName: "channel"
    }

    WebEngineView {
        anchors.fill: parent
        webChannel: channel
        url: "qrc:/webengine-smoke/index.html"
    }
}
