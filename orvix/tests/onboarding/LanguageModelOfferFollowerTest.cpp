#include "onboarding/LanguageModelOfferFollower.h"

#include "AwaitWithin.h"
#include "onboarding/DefaultLanguageModelHub.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// The follower over a language model manager of the default model's hub; the panels it takes back and what it
// announces noted.
struct OfferFollowerFixture : test::DefaultLanguageModelHub {
    LocalLanguageModelManager models{settings, modelsFolderPath(), source(), test::computerWithTheDefaultsMemory};
    QStringList announcements;
    QList<QUuid> dismissed;
    LanguageModelOfferFollower follower{{.models = &models,
        .announce = notingIn(announcements),
        .dismiss = [this](const QUuid& id) { dismissed << id; }}};

    bool download()
    {
        QCoro::Task<LocalModelInstallState> downloading = models.download(model);
        Q_UNUSED(downloading);
        return test::waitUntil([&] { return models.isInstalled(model); });
    }
};

} // namespace

TEST(LanguageModelOfferFollowerTest, ADownloadFromTheNoticeTakesTheOfferBackAndIsToldReadyOnce)
{
    OfferFollowerFixture f;
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
    f.follower.offerShown(first);
    f.follower.offerShown(second); // a second dictation's notice while the first is still up
    EXPECT_TRUE(f.dismissed.isEmpty()) << "nothing is there yet: the offers stand";

    f.follower.downloadStarted(f.model);
    ASSERT_TRUE(f.download());
    // The manager tells its change once its worker's report reaches the main thread.
    EXPECT_TRUE(test::waitUntil([&] { return !f.dismissed.isEmpty(); })) << "an offer of what is installed stays up";
    EXPECT_EQ(f.dismissed, (QList<QUuid>{first, second}));
    const QString ready = f.model.displayName()
        + " is ready: Modes, titles and notes can now be written on this computer, with no key.";
    EXPECT_EQ(f.announcements, QStringList{ready});

    // Later changes (the choice, another model's state) neither tell it again nor take back anything new.
    emit f.models.changed();
    EXPECT_EQ(f.announcements.size(), 1);
    EXPECT_EQ(f.dismissed.size(), 2);
    // An offer shown once a model is there goes at once.
    const QUuid late = QUuid::createUuid();
    f.follower.offerShown(late);
    EXPECT_EQ(f.dismissed.last(), late);
}

TEST(LanguageModelOfferFollowerTest, AModelFromElsewhereTakesTheOfferBackWithoutAnArrivalOfItsOwn)
{
    OfferFollowerFixture f;
    const QUuid offer = QUuid::createUuid();
    f.follower.offerShown(offer);
    // Downloaded in Settings, which shows the row's own state: the notice's offer goes, nothing is announced.
    ASSERT_TRUE(f.download());
    EXPECT_TRUE(test::waitUntil([&] { return !f.dismissed.isEmpty(); })) << "the offer stays up";
    EXPECT_EQ(f.dismissed, QList<QUuid>{offer});
    EXPECT_TRUE(f.announcements.isEmpty()) << f.announcements.join('\n').toStdString();
}
