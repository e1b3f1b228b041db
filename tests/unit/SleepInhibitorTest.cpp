// Every service asked at once, each on its own, the floor only once all of them refused, and
// the races between the countdown and the services' late answers, with services that answer
// when the test says.
#include "SleepInhibitor.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using platform::InhibitorHold;
using platform::InhibitService;
using platform::InhibitServices;
using platform::SleepInhibitor;

namespace {

// What the fake services did: the inhibitors they hold, by reason.
struct Ledger {
    // One entry for each living hold, so two holds with the same reason appear twice and a hold
    // kept by mistake shows in the size.
    std::vector<QString> held;
};

// Its lifetime is the inhibition: the entry appears when the hold is made and goes when it is
// destroyed. The tests can therefore see in the ledger whether SleepInhibitor kept a hold or
// dropped it.
class FakeHold : public InhibitorHold {
public:
    FakeHold(std::shared_ptr<Ledger> ledger, QString reason)
        : ledger(std::move(ledger)), reason(std::move(reason))
    {
        // The parameters hide the members of the same name and have been moved from by now, so
        // this-> is needed to reach the values.
        this->ledger->held.push_back(this->reason);
    }
    ~FakeHold() override
    {
        // Removes one entry only. With equal reasons it does not matter which, and the constructor
        // has made sure that there is one to find.
        ledger->held.erase(std::find(ledger->held.begin(), ledger->held.end(), reason));
    }

private:
    // Shared, so that a hold can still strike out its entry if the service that granted it has
    // gone first.
    std::shared_ptr<Ledger> ledger;
    QString reason;
};

// Answers nothing by itself: inhibit() parks the question with its callback, and the test later
// picks grant(), refuse() or grantTwice(). This lets an answer arrive after the countdown it was
// meant for has ended.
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
        // The question leaves the list before its callback runs, so the list is already up to date
        // if the callback leads to another inhibit(). The hold is in the ledger before
        // SleepInhibitor sees it; an answer it does not want must destroy the hold to clear the
        // entry.
        Question question = take();
        question.answer(std::make_unique<FakeHold>(ledger, question.reason));
    }
    // A null hold is how a service says no.
    void refuse() { take().answer(nullptr); }
    // A faulty service answering one question twice.
    void grantTwice()
    {
        Question question = take();
        question.answer(std::make_unique<FakeHold>(ledger, question.reason));
        question.answer(std::make_unique<FakeHold>(ledger, question.reason));
    }

    std::shared_ptr<Ledger> ledger = std::make_shared<Ledger>();
    std::vector<Question> questions; // not answered yet

private:
    // Oldest first, so after two countdowns the first call answers the first one's question. There
    // must be an open question: front() on an empty vector is undefined.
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

// The desktop's own services, 0 and 1 by default, and the floor after them (2).
struct Inhibitor {
    explicit Inhibitor(int ownCount = 2, bool withFloor = true)
    {
        InhibitServices owned;
        for (int i = 0; i < ownCount; ++i) {
            auto service = std::make_unique<FakeService>();
            services.push_back(service.get());
            owned.services.push_back(std::move(service));
        }
        if (withFloor) {
            auto floor = std::make_unique<FakeService>();
            services.push_back(floor.get());
            owned.floor = std::move(floor);
        }
        inhibitor = std::make_unique<SleepInhibitor>(std::move(owned));
    }

    FakeService& service(int index) { return *services[index]; }
    FakeService& floor() { return *services.back(); }

    std::vector<FakeService*> services;
    std::unique_ptr<SleepInhibitor> inhibitor;
};

} // namespace

TEST(SleepInhibitor, AsksEveryServiceAtOnceWithTheEndTimeAndHoldsWhatEachGrants)
{
    Inhibitor fixture(3, false);
    EXPECT_TRUE(fixture.inhibitor->reason().isEmpty());
    fixture.inhibitor->countdownRunning(End);
    EXPECT_EQ(fixture.inhibitor->reason(), EndReason);
    for (FakeService* service : fixture.services) {
        ASSERT_EQ(service->questions.size(), 1u);
        EXPECT_EQ(service->questions[0].reason, EndReason);
    }

    // The first to answer does not keep the others from holding theirs.
    fixture.service(1).grant();
    fixture.service(0).grant();
    fixture.service(2).grant();
    EXPECT_EQ(fixture.inhibitor->holding(), 3);
    for (FakeService* service : fixture.services)
        EXPECT_EQ(service->ledger->held, std::vector{EndReason});

    fixture.inhibitor->noCountdown();
    EXPECT_EQ(fixture.inhibitor->holding(), 0);
    for (FakeService* service : fixture.services)
        EXPECT_TRUE(service->ledger->held.empty());
    EXPECT_TRUE(fixture.inhibitor->reason().isEmpty());
}

TEST(SleepInhibitor, TheFloorIsAskedOnlyOnceEveryOtherServiceRefused)
{
    Inhibitor fixture;
    fixture.inhibitor->countdownRunning(End);
    EXPECT_TRUE(fixture.floor().questions.empty());
    fixture.service(0).refuse();
    EXPECT_TRUE(fixture.floor().questions.empty()); // service 1 has not answered yet
    fixture.service(1).refuse();
    ASSERT_EQ(fixture.floor().questions.size(), 1u);
    EXPECT_EQ(fixture.floor().questions[0].reason, EndReason);
    fixture.floor().grant();
    EXPECT_EQ(fixture.floor().ledger->held, std::vector{EndReason});

    // Alone, it is asked at once.
    Inhibitor alone(0);
    alone.inhibitor->countdownRunning(End);
    EXPECT_EQ(alone.floor().questions.size(), 1u);
}

// What each service does with its question while the countdown runs, and what each then holds.
struct Answers {
    // Both lists go by service index and need one entry for each of the fixture's three services.
    const char* name;
    std::vector<void (*)(FakeService&)> answer; // by service
    std::vector<std::size_t> holds;             // held by each service while counting
};

void grant(FakeService& service)
{
    service.grant();
}
void refuse(FakeService& service)
{
    service.refuse();
}
void grantTwice(FakeService& service)
{
    service.grantTwice();
}
void neverAnswer(FakeService&) {}
void notAsked(FakeService& service)
{
    EXPECT_TRUE(service.questions.empty()) << "the floor asked";
}

class EachServiceOnItsOwn : public testing::TestWithParam<Answers> {};

TEST_P(EachServiceOnItsOwn, AFaultOfOneChangesNothingForTheOthersAndNothingStaysHeld)
{
    const Answers& answers = GetParam();
    Inhibitor fixture; // the floor last, answering last
    fixture.inhibitor->countdownRunning(End);
    for (std::size_t service = 0; service < answers.answer.size(); ++service)
        answers.answer[service](fixture.service(static_cast<int>(service)));
    int holding = 0;
    for (std::size_t service = 0; service < answers.holds.size(); ++service) {
        EXPECT_EQ(fixture.service(static_cast<int>(service)).ledger->held.size(),
                  answers.holds[service])
            << "service " << service;
        holding += answers.holds[service] != 0;
    }
    EXPECT_EQ(fixture.inhibitor->holding(), holding);
    EXPECT_EQ(fixture.inhibitor->reason(), EndReason); // the countdown runs on regardless

    fixture.inhibitor->noCountdown();
    for (FakeService* service : fixture.services)
        EXPECT_TRUE(service->ledger->held.empty());

    // An answer that was still to come, given late, goes back at once.
    for (FakeService* service : fixture.services)
        while (!service->questions.empty())
            service->grant();
    for (FakeService* service : fixture.services)
        EXPECT_TRUE(service->ledger->held.empty());

    // The next countdown asks every service but the floor again, whatever each did before.
    fixture.inhibitor->countdownRunning(End);
    for (int service = 0; service < 2; ++service)
        EXPECT_EQ(fixture.service(service).questions.size(), 1u);
    EXPECT_TRUE(fixture.floor().questions.empty());
}

INSTANTIATE_TEST_SUITE_P(
    SleepInhibitor, EachServiceOnItsOwn,
    testing::Values(
        Answers{"AllRefuse", {refuse, refuse, refuse}, {0, 0, 0}},
        Answers{"OneRefuses", {refuse, grant, notAsked}, {0, 1, 0}},
        Answers{"OnlyTheFloorGrants", {refuse, refuse, grant}, {0, 0, 1}},
        Answers{"OneNeverAnswers", {neverAnswer, grant, notAsked}, {0, 1, 0}},
        Answers{"OneNeverAnswersTheOtherRefuses", {neverAnswer, refuse, notAsked}, {0, 0, 0}},
        Answers{"BothGrant", {grant, grant, notAsked}, {1, 1, 0}},
        Answers{"OneAnswersTwice", {grant, grantTwice, notAsked}, {1, 1, 0}},
        Answers{"TheFloorAnswersTwice", {refuse, refuse, grantTwice}, {0, 0, 1}}),
    [](const testing::TestParamInfo<Answers>& info) { return std::string(info.param.name); });

TEST(SleepInhibitor, AnAnswerForACountdownThatHasEndedIsGivenBackAtOnce)
{
    Inhibitor fixture(3, false);
    fixture.inhibitor->countdownRunning(End);
    fixture.inhibitor->noCountdown();
    fixture.service(0).grant();
    fixture.service(1).grantTwice();
    fixture.service(2).refuse();
    EXPECT_EQ(fixture.inhibitor->holding(), 0);
    for (FakeService* service : fixture.services)
        EXPECT_TRUE(service->ledger->held.empty());

    // Refusals that come after the end ask no floor either.
    Inhibitor floored;
    floored.inhibitor->countdownRunning(End);
    floored.inhibitor->noCountdown();
    floored.service(0).refuse();
    floored.service(1).refuse();
    EXPECT_TRUE(floored.floor().questions.empty());
}

TEST(SleepInhibitor, StartStopStartKeepsOnlyTheLastCountdownsInhibitors)
{
    Inhibitor fixture(3, false);
    fixture.inhibitor->countdownRunning(End);
    fixture.inhibitor->noCountdown();
    fixture.inhibitor->countdownRunning({15, 1, 0});
    for (FakeService* service : fixture.services)
        ASSERT_EQ(service->questions.size(), 2u);
    // Answers in either order: the first countdown's go back, the last one's stay.
    fixture.service(0).grant();
    fixture.service(0).grant();
    EXPECT_EQ(fixture.service(0).ledger->held, std::vector{LaterReason});
    fixture.service(1).refuse(); // the first countdown's refusal changes nothing
    fixture.service(1).grant();
    EXPECT_EQ(fixture.service(1).ledger->held, std::vector{LaterReason});
    fixture.service(2).grant();
    fixture.service(2).refuse(); // the last countdown's refusal: this one holds nothing
    EXPECT_TRUE(fixture.service(2).ledger->held.empty());
    EXPECT_EQ(fixture.inhibitor->holding(), 2);
}

TEST(SleepInhibitor, TheInhibitorsGoWithTheProgram)
{
    Inhibitor fixture(3, false);
    fixture.inhibitor->countdownRunning(End);
    std::vector<std::shared_ptr<Ledger>> ledgers;
    for (FakeService* service : fixture.services) {
        service->grant();
        ledgers.push_back(service->ledger);
    }
    fixture.inhibitor.reset();
    for (const auto& ledger : ledgers)
        EXPECT_TRUE(ledger->held.empty());
}

TEST(SleepInhibitor, WithoutAnyServiceNothingHappens)
{
    Inhibitor fixture(0, false);
    fixture.inhibitor->countdownRunning(End);
    EXPECT_EQ(fixture.inhibitor->holding(), 0);
    fixture.inhibitor->noCountdown();
}
