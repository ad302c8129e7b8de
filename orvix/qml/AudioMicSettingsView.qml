import QtQuick

// The settings screen's Audio & Mic section.
NotAvailableView {
    title: "Audio & Mic"
}
