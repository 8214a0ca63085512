/*
 * Turns the text of fault switches into rules and decides, request by request, which delay and
 * which replacement answer apply. FaultRule::parse() reads one switch and hands its target part to
 * parseTarget(); the FaultPlan constructor then gives each rule its own counter. decide() walks
 * the rules in order, asks matches() and draws on the counter through take(). After construction
 * only the counters change, and they are atomic, so several threads can decide at once without a
 * lock.
 */
#include "FaultPlan.h"

#include <QStringList>

namespace scrivio
{
namespace
{

    // Strictly a decimal number in [min, max]: digits only, no sign, blank or other character.
    std::optional<qint64> strictNumber(const QString &text, qint64 min, qint64 max)
    {
        // Ten digits are at most 9999999999, far below the limit of qint64, so the loop cannot
        // overflow before the range is checked.
        if (text.isEmpty() || text.size() > 10)
            return std::nullopt;
        qint64 n = 0;
        for (QChar c : text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            n = n * 10 + (c.unicode() - u'0');
        }
        if (n < min || n > max)
            return std::nullopt;
        return n;
    }

    bool parseTarget(const QString &argument, FaultRule &rule, QString *error)
    {
        QString target = argument;
        const qsizetype at = target.indexOf(QLatin1Char('@'));
        if (at >= 0) {
            // Everything after the first @ must be the count, so a second @ is refused. 4714:pc@2
            // gives the count 2 and leaves 4714:pc to be read as the target.
            const auto count = strictNumber(target.mid(at + 1), 1, 1000000000);
            if (!count) {
                *error = QStringLiteral("the count after @ must be a positive number");
                return false;
            }
            rule.count = int(*count);
            target.truncate(at);
        }
        if (target == QLatin1String("*")) {
            rule.scope = FaultRule::Scope::Any;
            return true;
        }
        if (target.compare(QLatin1String("ic"), Qt::CaseInsensitive) == 0) {
            rule.scope = FaultRule::Scope::InitialContact;
            return true;
        }
        const QStringList parts = target.split(QLatin1Char(':'));
        const auto doc = strictNumber(parts.value(0), 1, 0x7FFFFFFF);
        if (!doc || parts.size() > 2) {
            *error = QStringLiteral("expected ic, *, DOC, DOC:pc or DOC:PAGE, not '%1'").arg(argument);
            return false;
        }
        rule.docId = qint32(*doc);
        rule.scope = FaultRule::Scope::Document;
        if (parts.size() == 2) {
            if (parts[1].compare(QLatin1String("pc"), Qt::CaseInsensitive) == 0) {
                rule.scope = FaultRule::Scope::PageCount;
            } else {
                const auto page = strictNumber(parts[1], 1, 0x7FFF);
                if (!page) {
                    *error = QStringLiteral("the page in '%1' must be a number from 1 to 32767").arg(argument);
                    return false;
                }
                rule.scope = FaultRule::Scope::Page;
                rule.page = qint16(*page);
            }
        }
        return true;
    }

} // namespace

std::optional<FaultRule> FaultRule::parse(Action action, const QString &argument, QString *error)
{
    FaultRule rule;
    rule.action = action;
    QString target = argument;
    if (action == Action::Delay) {
        const qsizetype colon = argument.indexOf(QLatin1Char(':'));
        const QString ms = colon < 0 ? argument : argument.left(colon);
        const auto delay = strictNumber(ms, 0, 24 * 3600 * 1000);
        if (!delay) {
            *error = QStringLiteral("the delay must be a number of milliseconds, not '%1'").arg(ms);
            return std::nullopt;
        }
        rule.delayMs = int(*delay);
        // Only the first colon ends the delay: 500:12:3 is 500 ms for the target 12:3. Without a
        // colon the whole argument has to be the number, so a counted delay for every request is
        // written 500:*@2, not 500@2.
        target = colon < 0 ? QStringLiteral("*") : argument.mid(colon + 1);
    }
    if (!parseTarget(target, rule, error))
        return std::nullopt;
    return rule;
}

bool FaultRule::matches(RequestKind kind, qint32 doc, qint16 pageNumber) const
{
    switch (scope) {
    case Scope::Any:
        return true;
    case Scope::InitialContact:
        return kind == RequestKind::InitialContact;
    case Scope::Document:
        return kind != RequestKind::InitialContact && doc == docId;
    case Scope::PageCount:
        return kind == RequestKind::PageCount && doc == docId;
    case Scope::Page:
        return kind == RequestKind::GetPage && doc == docId && pageNumber == page;
    }
    return false;
}

FaultPlan::FaultPlan(std::vector<FaultRule> rules)
    : mRules(std::move(rules))
    , mRemaining(std::make_unique<std::atomic<int>[]>(mRules.size()))
{
    for (size_t i = 0; i < mRules.size(); ++i)
        mRemaining[i].store(mRules[i].count);
}

// Uses up one request of the rule, or returns false when none is left; -1 is never counted down. A
// failed exchange reloads left, so the loop checks again: if two threads both read 1, one stores 0
// and the other then sees 0 and gets nothing.
bool FaultPlan::take(size_t index)
{
    int left = mRemaining[index].load();
    while (true) {
        if (left == -1)
            return true;
        if (left == 0)
            return false;
        if (mRemaining[index].compare_exchange_weak(left, left - 1))
            return true;
    }
}

FaultPlan::Decision FaultPlan::decide(RequestKind kind, qint32 docId, qint16 page)
{
    Decision decision;
    bool delayChosen = false;
    for (size_t i = 0; i < mRules.size(); ++i) {
        const FaultRule &rule = mRules[i];
        const bool isDelay = rule.action == FaultRule::Action::Delay;
        // This test comes before take(), so a rule that does not match, or whose slot is already
        // filled, keeps its count.
        if ((isDelay && delayChosen) || (!isDelay && decision.answer) || !rule.matches(kind, docId, page))
            continue;
        // A used-up rule lets later ones have their turn: with the target 7@1 before *, document 7
        // gets the first fault once and the second from then on.
        if (!take(i))
            continue;
        if (isDelay) {
            decision.delayMs = rule.delayMs;
            delayChosen = true;
        } else {
            decision.answer = rule.action;
        }
    }
    return decision;
}

} // namespace scrivio
