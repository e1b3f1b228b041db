// The choice of service and the races between the countdown and the services' late answers,
// with services that answer when the test says.
#include "SleepInhibitor.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using platform::InhibitorHold;
using platform::InhibitService;
using platform::SleepInhibitor;

namespace {

// What the fake services did: the inhibitors they hold, by reason.
struct Ledger {
    std::vector<QString> held;
};

class FakeHold : public InhibitorHold {
public:
    FakeHold(std::shared_ptr<Ledger> ledger, QString reason)
        : ledger(std::move(ledger)), reason(std::move(reason))
    {
        this->ledger->held.push_back(this->reason);
    }
    ~FakeHold() override { std::erase(ledger->held, reason); }

private:
    std::shared_ptr<Ledger> ledger;
    QString reason;
};

class FakeService : public InhibitService {
public:
    struct Question {
        QString reason;
        Answer answer;
    };

    void inhibit(const QString& reason, Answer answer) override
    {
        questions.push_back({reason, std::move(answer)});
    }

    // Answers the oldest open question.
    void grant()
    {
        Question question = take();
        question.answer(std::make_unique<FakeHold>(ledger, question.reason));
    }
    void refuse() { take().answer(nullptr); }

    std::shared_ptr<Ledger> ledger = std::make_shared<Ledger>();
    std::vector<Question> questions; // not answered yet

private:
    Question take()
    {
        Question oldest = std::move(questions.front());
        questions.erase(questions.begin());
        return oldest;
    }
};

const countdown::ClockTime End{14, 56, 12};
const QString EndReason = QStringLiteral("Steepora: Countdown bis 14:56:12");
const QString LaterReason = QStringLiteral("Steepora: Countdown bis 15:01:00");

struct Inhibitor {
    Inhibitor(int serviceCount = 3)
    {
        std::vector<std::unique_ptr<InhibitService>> owned;
        for (int i = 0; i < serviceCount; ++i) {
            auto service = std::make_unique<FakeService>();
            services.push_back(service.get());
            owned.push_back(std::move(service));
        }
        inhibitor = std::make_unique<SleepInhibitor>(std::move(owned));
    }

    FakeService& service(int index) { return *services[index]; }

    std::vector<FakeService*> services;
    std::unique_ptr<SleepInhibitor> inhibitor;
};

} // namespace

TEST(SleepInhibitor, AsksTheFirstServiceWithTheEndTimeAndHoldsWhatItGrants)
{
    Inhibitor fixture;
    EXPECT_TRUE(fixture.inhibitor->reason().isEmpty());
    fixture.inhibitor->countdownRunning(End);
    EXPECT_EQ(fixture.inhibitor->reason(), EndReason);
    ASSERT_EQ(fixture.service(0).questions.size(), 1u);
    EXPECT_EQ(fixture.service(0).questions[0].reason, EndReason);
    EXPECT_TRUE(fixture.service(1).questions.empty());

    fixture.service(0).grant();
    EXPECT_TRUE(fixture.inhibitor->holding());
    EXPECT_EQ(fixture.service(0).ledger->held, std::vector{EndReason});

    fixture.inhibitor->noCountdown();
    EXPECT_FALSE(fixture.inhibitor->holding());
    EXPECT_TRUE(fixture.service(0).ledger->held.empty());
    EXPECT_TRUE(fixture.inhibitor->reason().isEmpty());
}

TEST(SleepInhibitor, ARefusalHandsOnToTheNextServiceAndAllRefusingLeavesNothing)
{
    Inhibitor fixture;
    fixture.inhibitor->countdownRunning(End);
    fixture.service(0).refuse();
    ASSERT_EQ(fixture.service(1).questions.size(), 1u);
    fixture.service(1).refuse();
    ASSERT_EQ(fixture.service(2).questions.size(), 1u);
    fixture.service(2).refuse();
    EXPECT_FALSE(fixture.inhibitor->holding());
    EXPECT_EQ(fixture.inhibitor->reason(), EndReason); // the countdown runs on regardless

    // The next countdown asks from the first service again.
    fixture.inhibitor->noCountdown();
    fixture.inhibitor->countdownRunning(End);
    EXPECT_EQ(fixture.service(0).questions.size(), 1u);
}

TEST(SleepInhibitor, AnAnswerForACountdownThatHasEndedIsGivenBackAtOnce)
{
    Inhibitor fixture;
    fixture.inhibitor->countdownRunning(End);
    fixture.inhibitor->noCountdown();
    fixture.service(0).grant();
    EXPECT_FALSE(fixture.inhibitor->holding());
    EXPECT_TRUE(fixture.service(0).ledger->held.empty());
}

TEST(SleepInhibitor, ARefusalForACountdownThatHasEndedAsksNoFurther)
{
    Inhibitor fixture;
    fixture.inhibitor->countdownRunning(End);
    fixture.inhibitor->noCountdown();
    fixture.service(0).refuse();
    EXPECT_TRUE(fixture.service(1).questions.empty());
}

TEST(SleepInhibitor, StartStopStartKeepsOnlyTheLastCountdownsInhibitor)
{
    Inhibitor fixture;
    fixture.inhibitor->countdownRunning(End);
    fixture.inhibitor->noCountdown();
    fixture.inhibitor->countdownRunning({15, 1, 0});
    // Answers in either order: the first one's goes back, the last one's stays.
    fixture.service(0).grant();
    EXPECT_TRUE(fixture.service(0).ledger->held.empty());
    fixture.service(0).grant();
    EXPECT_EQ(fixture.service(0).ledger->held, std::vector{LaterReason});

    // The first countdown's refusal, late, does not send the last one's question on.
    Inhibitor refused;
    refused.inhibitor->countdownRunning(End);
    refused.inhibitor->noCountdown();
    refused.inhibitor->countdownRunning({15, 1, 0});
    refused.service(0).grant(); // the first countdown's, given back
    refused.service(0).refuse();
    ASSERT_EQ(refused.service(1).questions.size(), 1u);
    EXPECT_EQ(refused.service(1).questions[0].reason, LaterReason);
}

TEST(SleepInhibitor, TheInhibitorGoesWithTheProgram)
{
    Inhibitor fixture;
    fixture.inhibitor->countdownRunning(End);
    fixture.service(0).grant();
    const std::shared_ptr<Ledger> ledger = fixture.service(0).ledger;
    fixture.inhibitor.reset();
    EXPECT_TRUE(ledger->held.empty());
}

TEST(SleepInhibitor, WithoutAnyServiceNothingHappens)
{
    Inhibitor fixture(0);
    fixture.inhibitor->countdownRunning(End);
    EXPECT_FALSE(fixture.inhibitor->holding());
    fixture.inhibitor->noCountdown();
}
