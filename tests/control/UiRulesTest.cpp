/*
 * Checks which toolbar keys are enabled, and what the page text says, for a table of viewer
 * states. Each row gives one state and its full list of enabled keys, and the test asks about
 * every key the rules know, so a key that is wrongly enabled fails as well as one that is missing.
 */
#include "UiRules.h"

#include <gtest/gtest.h>

using scrivio::UiRules;

namespace
{

struct EnablingCase {
    const char *name;
    // In order: document number, page, page count, whether initial contact was made, and downloads
    // running.
    UiRules::State state;
    // Keys enabled, the rest disabled.
    QStringList enabled;
    const char *pageText;
};

// Enabled as soon as there is a document, a page and contact, even while the page count is still
// 0. PAGENEXT, PAGEPREV and CANCEL have further conditions, so rows add them.
const QStringList kReadyKeys = {QStringLiteral("THUMBS"),
    QStringLiteral("PRINT"),
    QStringLiteral("QUICKPRINT"),
    QStringLiteral("PAGEGOTO"),
    QStringLiteral("ROTR"),
    QStringLiteral("ROTL"),
    QStringLiteral("FITHEIGHT"),
    QStringLiteral("FITWIDTH"),
    QStringLiteral("PAN"),
    QStringLiteral("SELECTION"),
    QStringLiteral("STAR")};

// Takes the list by value, so the shared base list stays unchanged from row to row.
QStringList plus(QStringList keys, const QStringList &more)
{
    keys.append(more);
    return keys;
}

class EnablingTable : public ::testing::TestWithParam<EnablingCase>
{
};

TEST_P(EnablingTable, EnablesExactlyTheListedKeys)
{
    const EnablingCase &c = GetParam();
    for (const QString &key : UiRules::keys()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(UiRules::enabled(key, c.state), c.enabled.contains(key));
    }
    // The text does not depend on the enabling: a negative document number disables every key but
    // still reads "Page 2 of 5".
    EXPECT_EQ(UiRules::pageText(c.state), QString::fromLatin1(c.pageText));
}

// In MiddleOfFive, page 3 is below 5 and above 1, so both page keys are on, and one download turns
// on CANCEL. The closing lambda makes the row names part of the test names, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(States,
    EnablingTable,
    ::testing::Values(EnablingCase {"NothingLoaded", {0, 0, 0, false, 0}, {}, "Page 0 of 0"},
        // Document and page set, but no initial contact yet: only CANCEL may follow the downloads.
        EnablingCase {"NoContactYet", {4711, 1, 5, false, 0}, {}, "Page 1 of 5"},
        EnablingCase {"NoContactDownloading", {4711, 1, 5, false, 2}, {QStringLiteral("CANCEL")}, "Page 1 of 5"},
        EnablingCase {"OnePageDocument", {4711, 1, 1, true, 0}, kReadyKeys, "Page 1 of 1"},
        EnablingCase {
            "FirstOfFive", {4711, 1, 5, true, 0}, plus(kReadyKeys, {QStringLiteral("PAGENEXT")}), "Page 1 of 5"},
        EnablingCase {"MiddleOfFive",
            {4711, 3, 5, true, 1},
            plus(kReadyKeys, {QStringLiteral("PAGENEXT"), QStringLiteral("PAGEPREV"), QStringLiteral("CANCEL")}),
            "Page 3 of 5"},
        EnablingCase {
            "LastOfFive", {4711, 5, 5, true, 0}, plus(kReadyKeys, {QStringLiteral("PAGEPREV")}), "Page 5 of 5"},
        // The count has not arrived: no next page yet.
        EnablingCase {
            "CountNotReceived", {4711, 1, 0, true, 1}, plus(kReadyKeys, {QStringLiteral("CANCEL")}), "Page 1 of 0"},
        // Signed comparisons: a negative document number is no document.
        EnablingCase {"NegativeDocument", {-5, 2, 5, true, 0}, {}, "Page 2 of 5"}),
    [](const ::testing::TestParamInfo<EnablingCase> &row) { return std::string(row.param.name); });

} // namespace
