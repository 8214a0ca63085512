#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace scrivio
{

enum class RequestKind { InitialContact, PageCount, GetPage };

// One fault switch: what goes wrong, for which requests, how often.
//   TARGET := ic | * | DOC | DOC:pc | DOC:PAGE, optionally followed by @COUNT
//   ic = the initial contact, * = every request, DOC = the page count and every page of DOC,
//   DOC:pc = only the page count of DOC, DOC:PAGE = only that page; @COUNT = only the first COUNT
//   matching requests (afterwards the document is served normally).
// A delay takes MS[:TARGET]; without a target it delays every request.
struct FaultRule {
    enum class Action { ServerError, Special, ErrorText, Empty, Delay, Drop };
    enum class Scope { Any, InitialContact, Document, PageCount, Page };

    Action action = Action::ServerError;
    Scope scope = Scope::Any;
    qint32 docId = 0;
    qint16 page = 0;
    int delayMs = 0;
    int count = -1; // -1: every matching request

    static std::optional<FaultRule> parse(Action action, const QString &argument, QString *error);
    bool matches(RequestKind kind, qint32 docId, qint16 page) const;
};

// The fault switches of one server, consulted for every request (from any thread).
class FaultPlan
{
public:
    explicit FaultPlan(std::vector<FaultRule> rules = {});

    struct Decision {
        int delayMs = 0;
        std::optional<FaultRule::Action> answer; // the fault that replaces the normal answer
    };
    // The first matching delay and the first matching other fault, in switch order. Rules with a
    // count use one of their requests up when they are chosen.
    Decision decide(RequestKind kind, qint32 docId, qint16 page);

    bool empty() const { return mRules.empty(); }

private:
    bool take(size_t index);

    std::vector<FaultRule> mRules;
    std::unique_ptr<std::atomic<int>[]> mRemaining;
};

} // namespace scrivio
