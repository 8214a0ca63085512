/*
 * Drives a key map through its text form and its lookup. Writing the built-in bindings and reading
 * them into a second map must give the same text, and lookup must relax the modifiers in steps.
 * Text from the host replaces the whole map instead of adding to it, while refused text changes
 * nothing.
 */
#include "KeyMap.h"

#include <gtest/gtest.h>

namespace scrivio::test
{

namespace
{

    using C = KeyMap::Command;

    TEST(KeyMap, BuiltInBindingsWrittenAsTextReadBackTheSame)
    {
        const KeyMap map;
        EXPECT_EQ(map.toText(), KeyMap::defaultText());
        KeyMap again;
        ASSERT_TRUE(again.fromText(map.toText()));
        EXPECT_EQ(again.toText(), map.toText());
        // The last plus sign here is the key itself, not a separator, and a comma parts two keys
        // of one command.
        EXPECT_TRUE(map.toText().contains(QStringLiteral("ZoomIn=Ctrl++, Ctrl+=")));
    }

    TEST(KeyMap, LookupFallsBackToTheKeyWithoutShiftThenWithoutModifiers)
    {
        // The shift value adds 1 for Shift, 2 for Ctrl and 4 for Alt. Up with 7 is tried as 7,
        // then 6, then 0, which gives ScrollUp; Up with 1 matches at once and gives ScrollTop.
        struct Case {
            qint16 code;
            qint16 shift;
            bool mapped;
            C command;
        };
        // Codes: D 68, G 71, Up 38, PgUp 33, 0 48, "+" 107, Menu 93, F10 121, F5 116.
        const Case cases[] = {
            {68, 1, true, C::DebugMode},
            {68, 7, true, C::DebugMode},
            {68, 0, false, {}},
            {68, 3, false, {}},
            {71, 3, true, C::Grayscale},
            {71, 2, false, {}},
            {38, 1, true, C::ScrollTop},
            {38, 0, true, C::ScrollUp},
            {38, 2, true, C::ScrollUp},
            {38, 7, true, C::ScrollUp},
            {33, 1, true, C::PagePrev},
            {48, 2, true, C::ActualSize},
            {48, 0, false, {}},
            {107, 3, true, C::ZoomIn},
            {93, 0, true, C::ContextMenu},
            {121, 1, true, C::ContextMenu},
            {121, 0, false, {}},
            {116, 0, false, {}},
        };
        const KeyMap map;
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.code << '/' << c.shift);
            C command {};
            ASSERT_EQ(map.lookup({c.code, c.shift}, command), c.mapped);
            // In rows that miss, the command is just a filler, so it is not compared.
            if (c.mapped) {
                EXPECT_EQ(command, c.command);
            }
        }
    }

    TEST(KeyMap, HostTextRebindsAndDropsCommands)
    {
        KeyMap map;
        // Stray spaces, lower case and empty entries are accepted; toText writes the normal
        // spelling back.
        ASSERT_TRUE(map.fromText(QStringLiteral(" fitwidth = F5 ;ZoomOut=ctrl+alt+-;; ")));
        C command {};
        ASSERT_TRUE(map.lookup({116, 0}, command));
        EXPECT_EQ(command, C::FitWidth);
        ASSERT_TRUE(map.lookup({189, 6}, command));
        EXPECT_EQ(command, C::ZoomOut);
        // What the text leaves out has no key any more.
        EXPECT_FALSE(map.lookup({71, 3}, command));
        EXPECT_FALSE(map.lookup({38, 0}, command));
        EXPECT_EQ(map.toText(), QStringLiteral("FitWidth=F5; ZoomOut=Ctrl+Alt+-"));
        EXPECT_TRUE(map.fromText(QString()));
        EXPECT_TRUE(map.bindings().isEmpty());
    }

    TEST(KeyMap, RefusedTextLeavesTheMapAsItWas)
    {
        // Each text breaks a different rule: unknown command, unknown key, no equals sign, unknown
        // modifier, function key out of range.
        for (const char *text : {"Nothing=F5", "ZoomIn=Ctrl+Banana", "ZoomIn", "ZoomIn=Hyper+Z", "ZoomIn=F25"}) {
            SCOPED_TRACE(text);
            KeyMap map;
            EXPECT_FALSE(map.fromText(QString::fromLatin1(text)));
            EXPECT_EQ(map.toText(), KeyMap::defaultText());
        }
    }

} // namespace

} // namespace scrivio::test
