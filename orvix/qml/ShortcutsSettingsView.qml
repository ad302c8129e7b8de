import QtQuick

// The settings screen's Shortcuts section.
NotAvailableView {
    title: "Shortcuts"
}
