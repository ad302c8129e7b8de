#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvix"));
    QCoreApplication::setOrganizationName(QStringLiteral("Orvix"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVIX_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Orvix turns speech into text and text into finished writing."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    // The desktop shell is not built yet: say so instead of pretending to run.
    QTextStream(stderr) << "Orvix " << QCoreApplication::applicationVersion()
                        << ": the desktop application is not available yet; see README.md.\n";
    return 0;
}
