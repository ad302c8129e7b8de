/*
 * Runs the language model offer against a real model manager that downloads from a hub on
 * loopback, so installs finish asynchronously and the tests wait for a phase. Whether the offer is
 * made depends on the manager, the models already installed and the memory figures, which the
 * tests supply through callbacks. From there the phase goes from offered to downloading and on to
 * ready or failed, or to declined. Total memory decides which model is offered, while free memory
 * decides whether one is offered at all.
 */
#include "onboarding/OnboardingLanguageModelOffer.h"

#include "AwaitWithin.h"
#include "onboarding/DefaultLanguageModelHub.h"

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::LoopbackWhisperHub;

namespace {

// The offer over a language model manager of the default model's hub; its announcements noted, the free memory
// set by the test.
struct LanguageModelOfferFixture : test::DefaultLanguageModelHub {
    // A computer with the memory for the default.
    qint64 totalMemory = test::computerWithTheDefaultsMemory();
    // The callback reads totalMemory when it is called, so a test can change the figure after the
    // fixture is built. The field is declared earlier so that it has its value before the manager
    // is constructed.
    LocalLanguageModelManager models{settings, modelsFolderPath(), source(), [this] { return totalMemory; }};
    // A negative figure means that the free memory is unknown, which does not hold the offer back.
    qint64 freeMemory = -1;
    QStringList announcements;
    std::unique_ptr<OnboardingLanguageModelOffer> offer;

    // Replaces the previous offer, so a reference returned earlier is no longer valid. The manager
    // and the noted announcements carry over, as for a later launch.
    OnboardingLanguageModelOffer& make(LocalLanguageModelManager* manager)
    {
        offer = std::make_unique<OnboardingLanguageModelOffer>(OnboardingLanguageModelOffer::Dependencies{
            .models = manager, .announce = notingIn(announcements), .availableMemory = [this] { return freeMemory; }});
        return *offer;
    }
    OnboardingLanguageModelOffer& make() { return make(&models); }
    bool waitForPhase(const QString& phase)
    {
        return test::waitUntil([&] { return offer->phase() == phase; });
    }
};

} // namespace

TEST(OnboardingLanguageModelOfferTest, TheDefaultModelIsOfferedWithItsSizeAndMemoryAndItsArrivalIsToldOnce)
{
    LanguageModelOfferFixture f;
    OnboardingLanguageModelOffer& offer = f.make();
    EXPECT_EQ(offer.phase(), "offered");
    EXPECT_TRUE(offer.isShown());
    EXPECT_EQ(offer.model(), LocalLanguageModelId(LocalLanguageModelId::defaultModel));
    EXPECT_EQ(offer.modelName(), f.model.displayName());
    // The catalogue's figures, whichever model is the default: its download rounded up to a megabyte, and the
    // memory it takes once loaded to a tenth of a gigabyte.
    EXPECT_EQ(offer.sizeText(),
        QStringLiteral("%1 MB, takes %2 GB of memory")
            .arg(QLocale().toString((f.model.downloadSizeBytes() + 999'999) / 1'000'000))
            .arg(QLocale().toString(double(f.model.shape().memoryBytes()) / 1e9, 'f', 1)));
    // A fixed figure for one known model, so that the check above does not rest solely on
    // repeating the calculation.
    if (f.model == LocalLanguageModelId::smolLM3_3B)
        EXPECT_TRUE(offer.sizeText().endsWith(" MB, takes 3.7 GB of memory")) << offer.sizeText().toStdString();
    EXPECT_TRUE(offer.statusText().isEmpty());

    offer.download();
    // The phase changes within the call to download(), before the hub's answer has been handled.
    EXPECT_EQ(offer.phase(), "downloading");
    ASSERT_TRUE(f.waitForPhase("ready")) << offer.failureMessage().toStdString();
    EXPECT_TRUE(f.models.isInstalled(f.model));
    EXPECT_EQ(offer.statusText(), f.model.displayName() + " is ready on this computer.");
    ASSERT_EQ(f.announcements.size(), 1);
    EXPECT_TRUE(f.announcements.first().startsWith(f.model.displayName() + " is ready: "));
    emit f.models.changed();
    EXPECT_EQ(f.announcements.size(), 1) << "told once";

    // A later first run, with the model in place, offers nothing.
    EXPECT_EQ(f.make().phase(), "hidden");
    EXPECT_FALSE(f.offer->isShown());
}

TEST(OnboardingLanguageModelOfferTest, AComputerWithLessMemoryIsOfferedTheSmallerModelThatFitsIt)
{
    LanguageModelOfferFixture f;
    // Set before make(), so the offer chooses its model by this figure. The cast comes before the
    // shift because 8 << 30 does not fit in a 32-bit int.
    f.totalMemory = qint64(8) << 30;
    OnboardingLanguageModelOffer& offer = f.make();
    EXPECT_EQ(offer.model(), LocalLanguageModelId::smolLM2_360M);
    EXPECT_EQ(offer.sizeText(), "726 MB, takes 0.6 GB of memory");
}

TEST(OnboardingLanguageModelOfferTest, NothingIsOfferedWithoutAManagerWithAModelInstalledOrWithoutTheMemory)
{
    // The exact requirement gives both sides of the limit: one byte less hides the offer, and the
    // figure itself still allows it.
    const qint64 needed = LocalLanguageModelId(LocalLanguageModelId::defaultModel).shape().memoryBytes();
    const struct {
        const char* name;
        bool manager;
        bool anotherInstalled;
        qint64 freeMemory;
        const char* phase;
    } cases[] = {
        {"no manager", false, false, -1, "hidden"},
        {"another model installed", true, true, -1, "hidden"},
        {"too little memory", true, false, needed - 1, "hidden"},
        {"just the memory it takes", true, false, needed, "offered"},
        {"memory unknown", true, false, -1, "offered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LanguageModelOfferFixture f;
        f.freeMemory = c.freeMemory;
        // Writing the files straight into the model's folder makes it count as installed without a
        // download. It is not the model that would be offered: another installed model is enough
        // to hide the offer.
        if (c.anotherInstalled)
            test::TinyLlamaCheckpoint().write(f.models.modelFilesDirectory(LocalLanguageModelId::smolLM2_135M));
        OnboardingLanguageModelOffer& offer = f.make(c.manager ? &f.models : nullptr);
        EXPECT_EQ(offer.phase(), c.phase);
        // Nothing hidden starts a download.
        offer.download();
        // The offered rows may really start downloading here, so their phase is not checked again.
        // The QString on the left makes this compare text; two plain char pointers would compare
        // addresses.
        if (QStringLiteral("hidden") == c.phase)
            EXPECT_EQ(offer.phase(), "hidden");
    }
}

TEST(OnboardingLanguageModelOfferTest, AFailedDownloadSaysWhyAndTryingAgainInstalls)
{
    LanguageModelOfferFixture f;
    f.hub.override
        = [](const LoopbackWhisperHub::Request&, const QString& path) -> std::optional<LoopbackWhisperHub::Response> {
        // The refusal covers paths under /api/; for others the override gives no response of its
        // own.
        if (!path.startsWith("/api/"))
            return std::nullopt;
        return LoopbackWhisperHub::Response{403, "Forbidden"};
    };
    OnboardingLanguageModelOffer& offer = f.make();
    offer.download();
    ASSERT_TRUE(f.waitForPhase("failed"));
    EXPECT_TRUE(offer.failureMessage().contains("status 403")) << offer.failureMessage().toStdString();
    EXPECT_EQ(offer.statusText(), f.model.displayName() + " could not be downloaded: " + offer.failureMessage());
    EXPECT_TRUE(offer.isShown());
    EXPECT_TRUE(f.announcements.isEmpty());

    // With the override emptied the hub serves the model again, so the same offer can go from
    // failed to ready.
    f.hub.override = {};
    offer.download();
    ASSERT_TRUE(f.waitForPhase("ready")) << offer.failureMessage().toStdString();
    // One announcement after two attempts: the failed one showed its reason in the offer and
    // announced nothing.
    EXPECT_EQ(f.announcements.size(), 1);

    // Declined, the card goes; the choice stays the user's in Settings.
    LanguageModelOfferFixture declined;
    declined.make().notNow();
    EXPECT_EQ(declined.offer->phase(), "declined");
    EXPECT_FALSE(declined.offer->isShown());
}
