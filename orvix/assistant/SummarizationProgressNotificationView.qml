import QtQuick
import QtQuick.Controls
import OrvixUI

// Where a summarization stands, as a panel notification's content: what is summarized, then its stage.
Column {
    id: progress
    // A SummarizationProgressModel; a panel notification hands it over as its content's `view`.
    property var view: null
    property var model: view

    width: parent ? parent.width : implicitWidth
    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: model ? model.title + ", " + model.stepTitle : ""

    Text {
        width: progress.width
        text: progress.model ? progress.model.title : ""
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.primary
        maximumLineCount: 2
        wrapMode: Text.Wrap
        elide: Text.ElideRight
    }
    Text {
        width: progress.width
        text: progress.model ? progress.model.stepTitle : ""
        font.pixelSize: 12
        color: Theme.secondary
        maximumLineCount: 2
        wrapMode: Text.Wrap
        elide: Text.ElideRight
    }
}
