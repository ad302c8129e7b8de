import QtQuick

// The settings screen's General section.
NotAvailableView {
    title: "General"
}
