// The spoken language a Whisper checkpoint writes a dictation in, over espeak-ng sentences in Spanish, French and
// English (20 each, 130 to 170 words a minute, over the shared fixtures' faint noise), as the application asks
// for it: detection among the user's languages (`--spoken-languages`, comma-separated; "en" as an English
// desktop with nothing set gives), or a fixed language (`--fixed`).
//
//   orvix_whisper_language_benchmark <model folder> [--spoken-languages en] [--fixed] [--incremental]
//                                    [--only es,fr] [--readings] [--views] [--stretches] [--before] [--unworded]
//                                    [--joined <n>] [--threads <n>]
//
// Each recording is recognised whole (or, with --incremental, fed as recorded in 20 ms pieces) and counted by the
// language its text is written in: the one spoken, English where another was spoken, a third language, or none;
// and whether it carries the notice of a text outside the user's languages. Each line gives the first step's
// likeliest languages, the language written, the notice and the text, to be read: the counts take the decoder's
// word for the language, and a text that mixes two is seen only by reading it (the tool marks what the decoder's
// own check of mixed text finds, which is not a judge of itself). With --readings, each recording's window is also
// read greedily under the first step's four likeliest languages and English, with each reading's likelihood; with
// --views, the first step's languages over windows of 30 s and 10 s, over the audio 0.4 s late and 0.5 s early;
// with --stretches, over the sounding part's halves and thirds alone (the frames within 30 dB of the loudest shown).
// --before judges the readings by their likelihood alone, as detection did before it weighed them (to compare);
// --unworded leaves out the readings under the languages the text check knows where the allowed one reads
// unlikely (`wordedOutsideReadings`). Each line gives the milliseconds its recognition took (the readings
// included), and each language's summary their mean. With --readings, the language spoken is read too, and the
// first step's ten likeliest languages and the spoken one's rank are shown.
// --joined n makes each item a dictation of n sentences in turn, 0.7 s apart: fed as recorded past the 20 s commit,
// it shows the language chosen on all of it, with the language of each part before the release settled it.
// No human Spanish or French recording is at hand here: these are synthetic voices, harder to place than people.

#include "SpeechFixtures.h"
#include "WhisperSpeechSamples.h"
#include "local/OnDeviceSample.h"
#include "whisper/WhisperSpeechModels.h"
#include "whisper/WhisperTextLanguage.h"
#include "whisper/WhisperTranscriber.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace orvix;

namespace {

const QStringList spanishSentences{
    QStringLiteral("Mañana tenemos una reunión con el equipo de ventas a las diez."),
    QStringLiteral("Por favor, envíame el informe antes del viernes."),
    QStringLiteral("Me gustaría una taza de café con leche."),
    QStringLiteral("El tren de la mañana llegó tarde otra vez."),
    QStringLiteral("¿Puedes llamar a mi hermana esta tarde?"),
    QStringLiteral("Necesito comprar pan, leche y huevos para el desayuno."),
    QStringLiteral("La presentación salió muy bien y el cliente quedó contento."),
    QStringLiteral("No olvides cerrar la puerta cuando salgas de la oficina."),
    QStringLiteral("Hace mucho calor hoy, vamos a la playa."),
    QStringLiteral("El médico dijo que tengo que descansar una semana."),
    QStringLiteral("Quiero reservar una mesa para cuatro personas el sábado."),
    QStringLiteral("Los niños están jugando en el parque con sus amigos."),
    QStringLiteral("Hemos terminado el proyecto dos días antes de lo previsto."),
    QStringLiteral("¿Dónde está la estación de autobuses más cercana?"),
    QStringLiteral("Mi ordenador no funciona desde ayer por la noche."),
    QStringLiteral("Gracias por tu ayuda con la mudanza del fin de semana."),
    QStringLiteral("El vuelo a Madrid sale a las siete y media de la tarde."),
    QStringLiteral("Tenemos que revisar el presupuesto del próximo año."),
    QStringLiteral("Mi abuela cocina la mejor paella del pueblo."),
    QStringLiteral("Voy a llegar un poco tarde porque hay mucho tráfico."),
};

const QStringList frenchSentences{
    QStringLiteral("Demain nous avons une réunion avec l'équipe commerciale à dix heures."),
    QStringLiteral("Merci de m'envoyer le rapport avant vendredi."),
    QStringLiteral("Je voudrais un café au lait, s'il vous plaît."),
    QStringLiteral("Le train du matin est encore arrivé en retard."),
    QStringLiteral("Est-ce que tu peux appeler ma sœur cet après-midi ?"),
    QStringLiteral("Il faut acheter du pain, du lait et des œufs pour le petit déjeuner."),
    QStringLiteral("La présentation s'est très bien passée et le client était content."),
    QStringLiteral("N'oublie pas de fermer la porte en quittant le bureau."),
    QStringLiteral("Il fait très chaud aujourd'hui, allons à la plage."),
    QStringLiteral("Le médecin m'a dit de me reposer pendant une semaine."),
    QStringLiteral("Je voudrais réserver une table pour quatre personnes samedi soir."),
    QStringLiteral("Les enfants jouent dans le parc avec leurs amis."),
    QStringLiteral("Nous avons terminé le projet deux jours plus tôt que prévu."),
    QStringLiteral("Où se trouve la gare routière la plus proche ?"),
    QStringLiteral("Mon ordinateur ne marche plus depuis hier soir."),
    QStringLiteral("Merci pour ton aide avec le déménagement ce week-end."),
    QStringLiteral("Le vol pour Lyon part à sept heures et demie du soir."),
    QStringLiteral("Nous devons revoir le budget de l'année prochaine."),
    QStringLiteral("Ma grand-mère prépare la meilleure tarte aux pommes du village."),
    QStringLiteral("Je vais arriver un peu en retard parce qu'il y a beaucoup de circulation."),
};

const QStringList englishSentences{
    QStringLiteral("Tomorrow we have a meeting with the sales team at ten."),
    QStringLiteral("Please send me the report before Friday."),
    QStringLiteral("I would like a cup of coffee with milk."),
    QStringLiteral("The morning train was late again."),
    QStringLiteral("Can you call my sister this afternoon?"),
    QStringLiteral("I need to buy bread, milk and eggs for breakfast."),
    QStringLiteral("The presentation went very well and the client was happy."),
    QStringLiteral("Don't forget to lock the door when you leave the office."),
    QStringLiteral("It is very hot today, let's go to the beach."),
    QStringLiteral("The doctor said I have to rest for a week."),
    QStringLiteral("I want to book a table for four people on Saturday."),
    QStringLiteral("The children are playing in the park with their friends."),
    QStringLiteral("We finished the project two days ahead of schedule."),
    QStringLiteral("Where is the nearest bus station?"),
    QStringLiteral("My computer has not worked since last night."),
    QStringLiteral("Thanks for your help with the move last weekend."),
    QStringLiteral("The flight to Boston leaves at half past seven in the evening."),
    QStringLiteral("We need to review next year's budget."),
    QStringLiteral("My grandmother makes the best apple pie in town."),
    QStringLiteral("I will be a little late because the traffic is heavy."),
};

struct Counts {
    int right = 0;
    int english = 0;
    int third = 0;
    int none = 0;
    int notices = 0;
    int mixed = 0;
    int readings = 0;
    int severalLanguages = 0; // fed as recorded: parts of the text left in more than one language
    double milliseconds = 0; // recognising the items, in all
};

QString topLanguages(const QList<std::pair<QString, double>>& languages)
{
    QStringList shown;
    for (qsizetype i = 0; i < std::min<qsizetype>(4, languages.size()); ++i)
        shown.append(QStringLiteral("%1 %2").arg(languages[i].first).arg(languages[i].second, 0, 'f', 2));
    return shown.join(QStringLiteral(", "));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr,
            "usage: orvix_whisper_language_benchmark <model folder> [--spoken-languages en] [--fixed] "
            "[--incremental] [--only es,fr] [--readings] [--views] [--stretches] [--before] [--unworded] [--joined "
            "<n>] "
            "[--threads <n>]\n");
        return 2;
    }
    QStringList spokenLanguages{QStringLiteral("en")};
    QStringList only{QStringLiteral("es"), QStringLiteral("fr"), QStringLiteral("en")};
    bool fixed = false;
    bool incremental = false;
    bool readings = false;
    bool views = false;
    bool before = false;
    bool unworded = false;
    int joined = 1;
    bool stretches = false;
    WhisperModel::Options modelOptions;
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        if (arguments[i] == u"--spoken-languages" && i + 1 < arguments.size())
            spokenLanguages = arguments[++i].split(u',', Qt::SkipEmptyParts);
        else if (arguments[i] == u"--only" && i + 1 < arguments.size())
            only = arguments[++i].split(u',', Qt::SkipEmptyParts);
        else if (arguments[i] == u"--joined" && i + 1 < arguments.size())
            joined = std::max(1, arguments[++i].toInt());
        else if (arguments[i] == u"--threads" && i + 1 < arguments.size())
            modelOptions.threads = arguments[++i].toInt();
        else if (arguments[i] == u"--fixed")
            fixed = true;
        else if (arguments[i] == u"--incremental")
            incremental = true;
        else if (arguments[i] == u"--readings")
            readings = true;
        else if (arguments[i] == u"--views")
            views = true;
        else if (arguments[i] == u"--stretches")
            stretches = true;
        else if (arguments[i] == u"--before")
            before = true;
        else if (arguments[i] == u"--unworded")
            unworded = true;
    }
    std::shared_ptr<const WhisperModel> model;
    try {
        model = WhisperModel::load(arguments[1], modelOptions);
    } catch (const WhisperModelError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.errorDescription()));
        return 1;
    }
    WhisperDecodingOptions applicationOptions = whisperApplicationOptions(model->rules());
    if (before) {
        // The detection as it was: three outside candidates, readings judged by their likelihood alone.
        applicationOptions.outsideLanguageCandidates = 3;
        applicationOptions.readingsInTheirOwnWords = false;
    }
    if (unworded)
        applicationOptions.wordedOutsideReadings = false;
    const WhisperSpeechModels speech(model, applicationOptions);
    const WhisperTranscriber transcriber(model);
    QTemporaryDir folder;
    const struct {
        QString language;
        const char* voice;
        const QStringList* sentences;
    } sets[] = {{"es", "es", &spanishSentences}, {"fr", "fr", &frenchSentences}, {"en", "en-us", &englishSentences}};
    for (const auto& set : sets) {
        if (!only.contains(set.language))
            continue;
        Counts counts;
        QList<QList<float>> recordings;
        for (qsizetype i = 0; i < set.sentences->size(); ++i) {
            const QString path = folder.filePath(QStringLiteral("%1-%2.wav").arg(set.language).arg(i));
            const int wordsPerMinute = 130 + int((i * 17) % 41);
            if (!test::writeSpokenRecording(
                    path, set.sentences->at(i), QString::fromLatin1(set.voice), wordsPerMinute)) {
                std::fprintf(stderr, "espeak-ng or sox failed\n");
                return 1;
            }
            recordings.append(readAudioFileAs16kMono(path));
        }
        for (qsizetype i = 0; i < set.sentences->size(); ++i) {
            const int wordsPerMinute = 130 + int((i * 17) % 41);
            QList<float> samples = recordings[i];
            for (int k = 1; k < joined; ++k) {
                // A pause the recognition closes a stretch at, over the recordings' faint noise.
                samples.append(test::whisperTestNoise(0.0005f, 11200, false, quint32(i * 31 + k)));
                samples.append(recordings[(i + k) % recordings.size()]);
            }
            OnDeviceRecognitionOptions request;
            if (fixed)
                request.language = set.language;
            request.detectableLanguages = spokenLanguages;
            const WhisperDecodingOptions options = speech.decodingOptions(request);
            OnDeviceRecognition recognition;
            QString first;
            QElapsedTimer timer;
            timer.start();
            int languageReadings = 0;
            if (incremental) {
                std::unique_ptr<WhisperIncrementalRecognition> recognizer = speech.beginWhisperRecognition(request);
                for (qsizetype at = 0; at < samples.size(); at += 320)
                    recognizer->append(samples.constData() + at, std::min<qsizetype>(320, samples.size() - at));
                recognition = recognizer->finish();
                languageReadings = recognizer->work().finishTimes.languageReadings;
                first = recognizer->work().partLanguages.join(QStringLiteral(", "));
                counts.severalLanguages += recognizer->work().partsInSeveralLanguages ? 1 : 0;
                if (recognizer->work().partsInSeveralLanguages)
                    first += QStringLiteral("; left in several languages");
                if (recognizer->work().languageRereads > 0)
                    first += QStringLiteral("; %1 read again").arg(recognizer->work().languageRereads);
            } else {
                const WhisperTranscript transcript = transcriber.transcribe(samples, options);
                recognition.text = transcript.text;
                setWhisperRecognitionLanguage(recognition, transcript.text.isEmpty() ? QString() : transcript.language,
                    options.language, model->rules().multilingual);
                setWhisperUnsureLanguage(recognition, transcript, options.allowedLanguages);
                first = topLanguages(transcript.languageProbabilities);
                languageReadings = transcript.times.languageReadings;
            }
            const double milliseconds = double(timer.nsecsElapsed()) / 1e6;
            counts.milliseconds += milliseconds;
            const QString written = recognition.text.isEmpty() ? QString() : recognition.language.value_or(QString());
            const bool mixed = !written.isEmpty() && whisperTextMixesLanguages(recognition.text, written);
            if (written.isEmpty())
                ++counts.none;
            else if (written == set.language)
                ++counts.right;
            else if (written == u"en")
                ++counts.english;
            else
                ++counts.third;
            counts.notices += recognition.unsureOutsideLanguage ? 1 : 0;
            counts.mixed += mixed ? 1 : 0;
            counts.readings += languageReadings > 0 ? 1 : 0;
            std::printf("%s %2lld %d wpm %.0f ms [%s] -> %s%s%s%s: %s\n", qPrintable(set.language), qlonglong(i),
                wordsPerMinute, milliseconds, qPrintable(first), written.isEmpty() ? "none" : qPrintable(written),
                recognition.unsureOutsideLanguage ? " (notice)" : "", mixed ? " (mixed)" : "",
                languageReadings > 0 ? qPrintable(QStringLiteral(" (%1 readings)").arg(languageReadings)) : "",
                qPrintable(recognition.text));
            if (views) {
                WhisperDecodingOptions view = options;
                view.language = QStringLiteral("en");
                view.temperatures = {0.0};
                view.maxTokensPerWindow = 1;
                const auto show = [&](const char* name, const QList<float>& heard, double floor) {
                    WhisperDecodingOptions o = view;
                    o.minimumWindowSeconds = floor;
                    const WhisperTranscript t = transcriber.transcribe(heard, o);
                    std::printf("      view %s: %s\n", name, qPrintable(topLanguages(t.languageProbabilities)));
                };
                show("30 s", samples, 30.0);
                show("10 s", samples, 10.0);
                show("late 0.4 s", samples.mid(6400), 15.0);
                QList<float> early(8000, 0.0f);
                early.append(samples);
                show("early 0.5 s", early, 15.0);
            }
            if (stretches) {
                WhisperDecodingOptions view = options;
                view.language = QStringLiteral("en");
                view.temperatures = {0.0};
                view.maxTokensPerWindow = 1;
                QList<double> levels;
                for (qsizetype at = 0; at < samples.size(); at += 160)
                    levels.append(
                        onDeviceLevel(samples.constData(), at, std::min<qsizetype>(samples.size(), at + 160)));
                const double loud = *std::max_element(levels.cbegin(), levels.cend());
                QString shape;
                for (double l : levels)
                    shape += l >= loud * 0.03 ? u'#' : u'.';
                std::printf("      sounding %s\n", qPrintable(shape));
                qsizetype first = 0, last = levels.size();
                while (first < last && levels[first] < loud * 0.03)
                    ++first;
                while (last > first && levels[last - 1] < loud * 0.03)
                    --last;
                const qsizetype n = last - first;
                const auto show = [&](const char* name, qsizetype from, qsizetype to) {
                    const QList<float> part = samples.mid(from * 160, (to - from) * 160);
                    const WhisperTranscript t = transcriber.transcribe(part, view);
                    std::printf("      %s %.2f-%.2f: %s\n", name, from / 100.0, to / 100.0,
                        qPrintable(topLanguages(t.languageProbabilities)));
                };
                show("half1", first, first + n / 2);
                show("half2", first + n / 2, last);
                show("third1", first, first + n / 3);
                show("third2", first + n / 3, first + 2 * n / 3);
                show("third3", first + 2 * n / 3, last);
            }
            if (readings) {
                QStringList languages{QStringLiteral("en"), set.language};
                const WhisperTranscript heard = transcriber.transcribe(samples, options);
                QStringList ranks;
                for (qsizetype k = 0; k < heard.languageProbabilities.size(); ++k) {
                    if (heard.languageProbabilities[k].first == set.language || k < 10)
                        ranks.append(QStringLiteral("%1:%2 %3")
                                         .arg(k + 1)
                                         .arg(heard.languageProbabilities[k].first)
                                         .arg(heard.languageProbabilities[k].second, 0, 'f', 3));
                }
                std::printf("      ranks %s\n", qPrintable(ranks.join(QStringLiteral(", "))));
                for (qsizetype k = 0; k < std::min<qsizetype>(4, heard.languageProbabilities.size()); ++k) {
                    if (!languages.contains(heard.languageProbabilities[k].first))
                        languages.append(heard.languageProbabilities[k].first);
                }
                for (const QString& language : std::as_const(languages)) {
                    WhisperDecodingOptions under = options;
                    under.language = language;
                    under.temperatures = {0.0};
                    const WhisperTranscript reading = transcriber.transcribe(samples, under);
                    std::printf("      under %s %.3f%s: %s\n", qPrintable(language), reading.averageLogProbability,
                        whisperTextMixesLanguages(reading.text, language) ? " (mixed)" : "", qPrintable(reading.text));
                }
            }
            std::fflush(stdout);
        }
        std::printf("%s: %d in the language spoken, %d English, %d another, %d none; %d notices, %d marked mixed, "
                    "%d read under more than one language, %d with parts in several languages; %.0f ms an item\n",
            qPrintable(set.language), counts.right, counts.english, counts.third, counts.none, counts.notices,
            counts.mixed, counts.readings, counts.severalLanguages,
            counts.milliseconds / double(std::max<qsizetype>(1, set.sentences->size())));
        std::fflush(stdout);
    }
    return 0;
}
