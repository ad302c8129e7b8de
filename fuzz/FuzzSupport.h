#pragma once

// What every fuzz target shares: the Qt application object some parsers need, made once, with Qt's own log
// output silenced (every refused input would print a warning, which slows the run and buries the fuzzer's
// report), and small readers that carve several values out of one input.

#include "Error.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace orvix::fuzz {

inline void initialiseOnce()
{
    static const bool initialised = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        static int argc = 1;
        static char name[] = "orvix-fuzz";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv); // lives as long as the process
        return true;
    }();
    (void)initialised;
}

// Reads an input front to back: single bytes and numbers first, what is left as text at the end.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : m_bytes(reinterpret_cast<const char*>(data), qsizetype(size)) { }

    bool atEnd() const { return m_position >= m_bytes.size(); }
    quint8 byte() { return atEnd() ? 0 : quint8(m_bytes.at(m_position++)); }
    quint16 word() { return quint16(byte() | (quint16(byte()) << 8)); }
    // The bytes up to the next `separator` (which is consumed), or to the end.
    QByteArray piece(char separator)
    {
        const qsizetype end = m_bytes.indexOf(separator, m_position);
        const qsizetype stop = end < 0 ? m_bytes.size() : end;
        QByteArray piece = m_bytes.mid(m_position, stop - m_position);
        m_position = end < 0 ? m_bytes.size() : end + 1;
        return piece;
    }
    QByteArray rest()
    {
        QByteArray rest = m_bytes.mid(m_position);
        m_position = m_bytes.size();
        return rest;
    }

private:
    QByteArray m_bytes;
    qsizetype m_position = 0;
};

// A temporary folder for the life of the process, for targets that read what they write as files.
inline const QString& processFolder()
{
    static QTemporaryDir* folder = new QTemporaryDir(); // never removed before the process ends
    static const QString path = folder->path();
    return path;
}

// Writes `bytes` as the file `name` of `folder`; a write that fails is the harness's fault, not the input's.
inline void writeFolderFile(const QDir& folder, const QString& name, const QByteArray& bytes)
{
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(bytes);
}

// As writeFolderFile, but empty bytes leave the folder without the file: for a file a checkpoint may lack.
inline void writeOptionalFolderFile(QDir& folder, const QString& name, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        folder.remove(name);
    else
        writeFolderFile(folder, name, bytes);
}

template <class T>
QCoro::Task<bool> finishesWithoutError(QCoro::Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            (void)co_await std::move(task);
        co_return true;
    } catch (const Error&) {
        co_return false;
    } catch (...) {
        std::abort(); // anything but the system's own errors is a fault
    }
}

// Runs a task to its end on a local event loop: true when it finished, false when it failed with the system's
// own error. (QCoro's waitFor never returns from a task that throws, so the task is wrapped in one that cannot.)
template <class T>
bool runToEnd(QCoro::Task<T> task)
{
    return QCoro::waitFor(finishesWithoutError(std::move(task)));
}

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace orvix::fuzz
