import QtQuick

// The settings screen's Advanced section.
NotAvailableView {
    title: "Advanced"
}
