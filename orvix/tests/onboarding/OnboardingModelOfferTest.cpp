/*
 * Steps the speech model offer through its phases by setting install states by hand, so nothing is
 * downloaded and no waiting is needed. download() leaves a request in the manager's list, set()
 * plays the manager's report, and the offer turns that state into its phase, texts and
 * announcement. An arrival is announced when this offer asked for the download, not when the model
 * was installed before it or from elsewhere.
 */
#include "onboarding/OnboardingModelOffer.h"

#include "local/LocalModelDownloads.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// The offer over a model manager set by hand, its announcements noted.
struct ModelOfferFixture {
    // Declared before the offer, which is handed this manager, so the offer is destroyed first.
    StaticOnDeviceSpeechModelManager models;
    QStringList announcements;
    const LocalTranscriptionModelId whisper = LocalTranscriptionModelId::englishDefault;
    std::unique_ptr<OnboardingModelOffer> offer;

    // Making a new offer over the same manager and list plays the next launch: install states,
    // requests and announcements stay, while what the old offer remembered is gone.
    void make()
    {
        offer = std::make_unique<OnboardingModelOffer>(OnboardingModelOffer::Dependencies{
            .models = models, .announce = [this](const QString& title, const QString& message) {
                announcements << title + QStringLiteral(": ") + message;
            }});
    }
    void set(const LocalModelInstallState& state) { models.setState(whisper, state); }
};

} // namespace

TEST(OnboardingModelOfferTest, ADownloadRunsOnWithItsProgressAndItsArrivalIsToldOnce)
{
    ModelOfferFixture f;
    f.make();
    OnboardingModelOffer& offer = *f.offer;
    EXPECT_EQ(offer.phase(), "offered");
    EXPECT_TRUE(offer.isShown());
    EXPECT_EQ(offer.modelName(), "Whisper Base (English)");
    EXPECT_EQ(offer.sizeText(), "293 MB") << "the catalogue's 292,845,639 bytes, rounded up";
    EXPECT_TRUE(offer.engineNote().contains("built-in engine")) << offer.engineNote().toStdString();
    EXPECT_TRUE(offer.statusText().isEmpty());

    QSignalSpy changes(&offer, &OnboardingModelOffer::changed);
    offer.download();
    EXPECT_EQ(f.models.downloadRequests, QList<LocalTranscriptionModelId>{f.whisper});
    // The phase is already downloading although the test has set no state yet.
    EXPECT_EQ(offer.phase(), "downloading");
    offer.download();
    EXPECT_EQ(f.models.downloadRequests.size(), 1) << "a running download is left to run";

    f.set(LocalModelInstallState::downloading(0.427));
    // A lower bound: the start and the progress must both be signalled, and further signals do no
    // harm.
    EXPECT_GE(changes.count(), 2);
    EXPECT_DOUBLE_EQ(offer.progress(), 0.427);
    // The percentage is cut, not rounded: 0.427 is 42.7 percent and shows as 42, where rounding
    // would give 43.
    EXPECT_EQ(offer.statusText(), "Downloading Whisper Base (English)… 42%");
    EXPECT_TRUE(f.announcements.isEmpty());

    f.set(LocalModelInstallState::installed());
    EXPECT_EQ(offer.phase(), "ready");
    EXPECT_TRUE(offer.isShown());
    EXPECT_EQ(offer.statusText(), "Whisper Base (English) is ready on this computer.");
    EXPECT_EQ(offer.engineNote(), "This dictation runs on Whisper Base (English), on this computer.");
    ASSERT_EQ(f.announcements.size(), 1);
    EXPECT_TRUE(f.announcements.first().startsWith("Whisper Base (English) is ready: "));
    // Any later change (another model's row, a removal and a new download) tells nothing more.
    f.models.setState(LocalTranscriptionModelId::whisperTiny, LocalModelInstallState::downloading(0.5));
    // Removing and reinstalling repeats the change to installed that caused the announcement, so
    // the offer has to remember that it has already told it.
    f.set(LocalModelInstallState::notInstalled());
    f.set(LocalModelInstallState::installed());
    EXPECT_EQ(f.announcements.size(), 1);

    // The next launch finds it installed: no offer, no announcement.
    f.make();
    // The checks go through f.offer from here, because the reference taken at the start belonged
    // to the offer that make() has just replaced.
    EXPECT_EQ(f.offer->phase(), "hidden");
    EXPECT_FALSE(f.offer->isShown());
    // On a hidden offer download() does nothing, so the request count below stays at the one made
    // before the relaunch.
    f.offer->download();
    f.set(LocalModelInstallState::installed());
    EXPECT_EQ(f.models.downloadRequests.size(), 1) << "only the first run's download";
    EXPECT_EQ(f.announcements.size(), 1);
}

TEST(OnboardingModelOfferTest, AFailureSaysWhatHappenedAndIsTriedAgain)
{
    ModelOfferFixture f;
    f.make();
    f.offer->download();
    // The reason is passed through word for word: it is the whole failure message and also the end
    // of the status line.
    f.set(LocalModelInstallState::failed(QStringLiteral("The hub answered 403 (not served here).")));
    EXPECT_EQ(f.offer->phase(), "failed");
    EXPECT_TRUE(f.offer->isShown()) << "never silent";
    EXPECT_EQ(f.offer->failureMessage(), "The hub answered 403 (not served here).");
    EXPECT_EQ(f.offer->statusText(),
        "Whisper Base (English) could not be downloaded: The hub answered 403 (not served here).");
    EXPECT_TRUE(f.offer->engineNote().startsWith("Until Whisper Base (English) is ready")) << "it may still come";

    f.offer->download();
    // Unlike a call during a running download, one after a failure asks the manager again, hence a
    // second request.
    EXPECT_EQ(f.models.downloadRequests.size(), 2);
    EXPECT_EQ(f.offer->phase(), "downloading");
    f.set(LocalModelInstallState::installed());
    // The failure announced nothing, so this single entry comes from the arrival.
    EXPECT_EQ(f.announcements.size(), 1);
}

TEST(OnboardingModelOfferTest, NotNowHidesTheOfferAndAModelThatCannotRunIsNeverOffered)
{
    ModelOfferFixture f;
    f.make();
    f.offer->notNow();
    EXPECT_EQ(f.offer->phase(), "declined");
    EXPECT_FALSE(f.offer->isShown());
    // Declining empties the status line but not the engine note, which still has to say where the
    // model can be found.
    EXPECT_TRUE(f.offer->statusText().isEmpty()) << "no line on the later steps";
    EXPECT_TRUE(f.models.downloadRequests.isEmpty());
    EXPECT_TRUE(f.offer->engineNote().endsWith("can be downloaded in Settings, Advanced, On-Device Models."))
        << "nothing is coming: the note says where the model is";
    // Installed meanwhile from the settings, without the offer: nothing to announce.
    f.set(LocalModelInstallState::installed());
    EXPECT_TRUE(f.announcements.isEmpty());

    ModelOfferFixture unrunnable;
    // Marked before make(), so the offer finds the model unable to run when it is created and
    // starts out hidden.
    unrunnable.models.unrunnable = {unrunnable.whisper};
    unrunnable.make();
    EXPECT_EQ(unrunnable.offer->phase(), "hidden");
    unrunnable.offer->download();
    EXPECT_TRUE(unrunnable.models.downloadRequests.isEmpty());
    // The note names the built-in engine alone and does not point to a download, since this model
    // could not run here anyway.
    EXPECT_EQ(unrunnable.offer->engineNote(), "This dictation runs on the built-in engine, on this computer.");
}
