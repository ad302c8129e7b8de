// markitdown_cli --input <file> --output <file.md>
//
// Turns a document into Markdown: HTML and DOCX through pandoc, PDF through pdftotext (its title from
// pdfinfo), PPTX from the text of its slides, one section per slide. When the document names a title, one
// line "ORVIX_MARKITDOWN_TITLE_JSON=" followed by the title as a JSON string goes to standard output.
// The format is told by the input's extension. Exit status 0 means the Markdown was written as UTF-8.

#include <archive.h>
#include <archive_entry.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cstdio>
#include <optional>
#include <stdexcept>

namespace {

// The converter's own failure, printed on standard error.
struct ConversionFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The result of each converter. Without a title, main() prints no title line.
struct Conversion {
    QString markdown;
    std::optional<QString> title;
};

QString findProgram(const QString& name)
{
    // Looked up before starting, so that a missing program gets its own message; an empty path
    // means it was not found.
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        throw ConversionFailure(QStringLiteral("%1 is not installed").arg(name).toStdString());
    return path;
}

// Runs a helper program without a shell and returns its standard output.
QByteArray runProgram(const QString& name, const QStringList& arguments)
{
    QProcess process;
    // Standard output is the converted document, so diagnostics must not be mixed into it; they
    // are used only in the failure message.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A helper that tries to read standard input meets its end at once instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(findProgram(name), arguments);
    if (!process.waitForStarted(-1))
        throw ConversionFailure(QStringLiteral("%1 could not be started").arg(name).toStdString());
    // No time limit is set. QProcess collects both output channels while it waits, so a long
    // document does not block the helper on a full pipe.
    process.waitForFinished(-1);
    // Both are checked because the exit code means nothing after a crash.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QByteArray error = process.readAllStandardError().trimmed();
        throw ConversionFailure(
            QStringLiteral("%1 failed: %2").arg(name, QString::fromUtf8(error.left(2000))).toStdString());
    }
    return process.readAllStandardOutput();
}

std::optional<QString> nonBlank(const QString& text)
{
    // Inner runs of white space, line breaks included, become one space, so "A \n B" gives "A B"
    // and the result fits on one line.
    const QString trimmed = text.simplified();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Through pandoc, whose readers take the title from the document's own metadata (an HTML title element, a
// DOCX's core properties). A second run with a template of the title alone reads it.
Conversion convertWithPandoc(const QString& input, const QString& from)
{
    Conversion conversion;
    // Without wrapping, a paragraph stays on one line. The sandbox keeps pandoc from reading files
    // other than those named on its command line, so a document cannot pull in others.
    conversion.markdown = QString::fromUtf8(runProgram(QStringLiteral("pandoc"),
        {QStringLiteral("--from=") + from, QStringLiteral("--to=gfm"), QStringLiteral("--wrap=none"),
            QStringLiteral("--sandbox"), input}));
    QTemporaryDir folder;
    QFile templateFile(folder.filePath(QStringLiteral("title.plain")));
    // If the template cannot be created, the Markdown is still returned, without a title. A
    // failure of the second pandoc run, however, throws and ends the conversion.
    if (folder.isValid() && templateFile.open(QIODevice::WriteOnly)) {
        templateFile.write("$title$\n");
        // Closing writes out the buffered text, which pandoc would otherwise not find in the file.
        // The folder is removed when this function returns.
        templateFile.close();
        conversion.title = nonBlank(QString::fromUtf8(runProgram(QStringLiteral("pandoc"),
            {QStringLiteral("--from=") + from, QStringLiteral("--to=plain"), QStringLiteral("--wrap=none"),
                QStringLiteral("--sandbox"), QStringLiteral("--template=") + templateFile.fileName(), input})));
    }
    return conversion;
}

Conversion convertPdf(const QString& input)
{
    Conversion conversion;
    // The final "-" sends the text to standard output, where runProgram() picks it up.
    conversion.markdown = QString::fromUtf8(runProgram(QStringLiteral("pdftotext"),
        {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-layout"), input, QStringLiteral("-")}));
    // pdftotext marks the end of a page with a form feed; a blank line takes its place.
    conversion.markdown.replace(QChar(u'\f'), QStringLiteral("\n\n"));
    const QString info = QString::fromUtf8(
        runProgram(QStringLiteral("pdfinfo"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), input}));
    for (const QString& line : info.split(u'\n')) {
        // "Title:" is six characters long; the padding after it goes in nonBlank(), and a blank
        // title counts as none.
        if (line.startsWith(u"Title:"))
            conversion.title = nonBlank(line.mid(6));
    }
    return conversion;
}

// The entries of a ZIP archive whose names match, read whole (a presentation's parts are small).
QMap<QString, QByteArray> readArchiveEntries(const QString& path, const QRegularExpression& names)
{
    QMap<QString, QByteArray> entries;
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    if (archive_read_open_filename(reader, QFile::encodeName(path).constData(), 64 * 1024) != ARCHIVE_OK) {
        // The error text belongs to the reader, so it is copied before the reader is freed.
        const QString error = QString::fromUtf8(archive_error_string(reader));
        archive_read_free(reader);
        throw ConversionFailure(QStringLiteral("the presentation could not be opened: %1").arg(error).toStdString());
    }
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        const QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry));
        // The data of an entry that does not match is not read here; the next header call moves
        // past it.
        if (!names.match(name).hasMatch())
            continue;
        QByteArray bytes;
        char buffer[64 * 1024];
        la_ssize_t read = 0;
        // One call may return less than the entry holds, so reading goes on until 0 (the end) or a
        // negative result.
        while ((read = archive_read_data(reader, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, read);
        entries.insert(name, bytes);
    }
    archive_read_free(reader);
    return entries;
}

// The text runs of one slide, a paragraph per line.
QString slideText(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    QStringList paragraphs;
    QString paragraph;
    bool inText = false;
    // atEnd() also turns true on malformed XML, so the paragraphs completed before the break are
    // kept.
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // Elements are compared with their prefix, so text counts only inside an element
            // written as "a:t".
            inText = reader.qualifiedName() == u"a:t";
            break;
        case QXmlStreamReader::Characters:
            // Pieces are joined without a space because one word can be split over several runs:
            // "Hel" and "lo" give "Hello".
            if (inText)
                paragraph += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            if (reader.qualifiedName() == u"a:t")
                inText = false;
            else if (reader.qualifiedName() == u"a:p") {
                // Paragraphs of white space alone are left out.
                if (const auto text = nonBlank(paragraph))
                    paragraphs.append(*text);
                paragraph.clear();
            }
            break;
        default:
            break;
        }
    }
    return paragraphs.join(u'\n');
}

std::optional<QString> coreTitle(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        // The first title element decides, even a blank one, which gives no title. Child elements
        // are allowed, as the default would treat them as an error.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.qualifiedName() == u"dc:title")
            return nonBlank(reader.readElementText(QXmlStreamReader::IncludeChildElements));
    }
    return std::nullopt;
}

Conversion convertPresentation(const QString& input)
{
    static const QRegularExpression slideName(QStringLiteral("^ppt/slides/slide(\\d+)\\.xml$"));
    // Anchored at both ends, so neighbours such as the slides' relationship files are not read.
    const QMap<QString, QByteArray> entries = readArchiveEntries(
        input, QRegularExpression(QStringLiteral("^(ppt/slides/slide\\d+\\.xml|docProps/core\\.xml)$")));
    // Keyed by number, because as text "slide10.xml" sorts before "slide2.xml"; here the order is
    // 1, 2, 10.
    QMap<int, QString> slides;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QRegularExpressionMatch match = slideName.match(it.key());
        if (match.hasMatch())
            slides.insert(match.captured(1).toInt(), slideText(it.value()));
    }
    if (slides.isEmpty())
        throw ConversionFailure("the presentation holds no slides");
    Conversion conversion;
    QStringList sections;
    // The text is filled in last, so a "%1" within a slide is not taken for a placeholder. A slide
    // without text is trimmed to its heading alone. The number comes from the entry's name, so a
    // gap stays a gap.
    for (auto it = slides.cbegin(); it != slides.cend(); ++it)
        sections.append(QStringLiteral("## Slide %1\n\n%2").arg(it.key()).arg(it.value()).trimmed());
    conversion.markdown = sections.join(QStringLiteral("\n\n")) + u'\n';
    // The properties part is optional; without it the presentation just has no title.
    if (entries.contains(QStringLiteral("docProps/core.xml")))
        conversion.title = coreTitle(entries.value(QStringLiteral("docProps/core.xml")));
    return conversion;
}

Conversion convert(const QString& input)
{
    // Only the part after the last dot counts, in any case: "report.v2.PDF" is a PDF. A name
    // without a dot gives an empty extension and ends in the error below.
    const QString extension = QFileInfo(input).suffix().toLower();
    if (extension == u"html" || extension == u"htm")
        return convertWithPandoc(input, QStringLiteral("html"));
    if (extension == u"docx")
        return convertWithPandoc(input, QStringLiteral("docx"));
    if (extension == u"pdf")
        return convertPdf(input);
    if (extension == u"pptx")
        return convertPresentation(input);
    throw ConversionFailure(QStringLiteral("unsupported format \"%1\"").arg(extension).toStdString());
}

// Returns the exit status so that callers can print and leave in one statement.
int fail(const QString& message)
{
    std::fprintf(stderr, "markitdown_cli: %s\n", message.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    QString input;
    QString output;
    // Reads option and value in pairs; when an option is repeated, the last value wins.
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == u"--input")
            input = arguments[i + 1];
        else if (arguments[i] == u"--output")
            output = arguments[i + 1];
        else
            return fail(QStringLiteral("unknown argument %1").arg(arguments[i]));
    }
    // The program's name plus whole pairs is an odd count. With "--input a --output" there are
    // four arguments: the loop reads one pair, and the even count reveals the missing value.
    if (input.isEmpty() || output.isEmpty() || arguments.size() % 2 == 0)
        return fail(QStringLiteral("usage: markitdown_cli --input <file> --output <file.md>"));

    try {
        // Runs before the output is opened, so a failed conversion leaves an existing output file
        // as it was.
        const Conversion conversion = convert(input);
        QFile file(output);
        // Flushing brings a late write error, such as a full disk, to light here, while it can
        // still change the exit status.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(conversion.markdown.toUtf8()) < 0
            || !file.flush())
            return fail(QStringLiteral("the output could not be written: %1").arg(file.errorString()));
        if (conversion.title) {
            // The array is there because a JSON document needs an array or object at its top. The
            // title A "B" is written as ["A \"B\""] and printed as "A \"B\"".
            const QByteArray array = QJsonDocument(QJsonArray{*conversion.title}).toJson(QJsonDocument::Compact);
            // A one-element array's text without its brackets is the JSON string itself.
            std::printf("ORVIX_MARKITDOWN_TITLE_JSON=%s\n", array.mid(1, array.size() - 2).constData());
        }
        return 0;
    } catch (const ConversionFailure& failure) {
        // The messages were stored as UTF-8 by toStdString(), so they are read back as such.
        return fail(QString::fromUtf8(failure.what()));
    }
}
