/*
 * Checks that the thumbnail window's place survives saving and loading on a screen wide enough for
 * large twip values, and that an oversized stored size is cut to the screen. One window is moved
 * and unloaded, which writes its place to the settings, and a second one reads it back. The stored
 * text is checked in between, so two errors that cancel out would still be noticed.
 */
#include "AppInfo.h"
#include "Prompter.h"
#include "SettingsStore.h"
#include "TempConfigHome.h"
#include "cErrObject.h"
#include "dlgThumbs.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <memory>

namespace scrivio
{
namespace
{

    const QString kSection = QStringLiteral("dlgThumbs.");

    QString stored(const char *key)
    {
        // The default is a text that no saved number can equal, so a key that was never written
        // shows up in the comparison.
        return SettingsStore().read(AppInfo::title(), kSection, QLatin1String(key), QStringLiteral("<none>"));
    }

    // Runs with the offscreen platform's screen made 3840 × 2160 pixels at 96 dpi by ctest, so a
    // window place is more twips than 16 bits hold (2,184 pixels is 32,760 twips).
    class WideScreenPlaceTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(config.isValid());
            const QScreen *screen = QGuiApplication::primaryScreen();
            ASSERT_NE(screen, nullptr);
            ASSERT_EQ(screen->geometry().size(), QSize(3840, 2160))
                << "run through ctest, which points the offscreen platform at the wide screen";
        }
        void TearDown() override
        {
            EXPECT_EQ(prompter.unexpected(), 0);
            EXPECT_EQ(prompter.unused(), 0);
        }

        std::unique_ptr<dlgThumbs> make()
        {
            auto w = std::make_unique<dlgThumbs>();
            w->setPrompter(&prompter);
            w->setERRR(&errors);
            return w;
        }

        test::TempConfigHome config;
        ScriptedPrompter prompter;
        cErrObject errors;
    };

    TEST_F(WideScreenPlaceTest, APlaceBeyondSixteenBitsIsSavedAndComesBack)
    {
        const QRect place(2400, 100, 1300, 900);
        {
            auto w = make();
            // hWnd() alone is enough to put a window at its stored place; the checks further down
            // call it without show().
            w->hWnd();
            w->show();
            w->setGeometry(place);
            ASSERT_EQ(w->geometry(), place);
            w->unload();
        }
        EXPECT_EQ(errors.Number(), 0);
        // At 96 dpi a pixel is 1440 / 96 = 15 twips, so 2400 pixels are 36,000, above the 32,767
        // that a signed 16-bit number can hold.
        EXPECT_EQ(stored("Form.Left"), QStringLiteral("36000"));
        EXPECT_EQ(stored("Form.Top"), QStringLiteral("1500"));
        EXPECT_EQ(stored("Form.Width"), QStringLiteral("19500"));
        EXPECT_EQ(stored("Form.Height"), QStringLiteral("13500"));

        auto again = make();
        again->hWnd();
        EXPECT_EQ(again->geometry(), place);
    }

    // A stored size larger than the screen gives a window as large as the screen.
    TEST_F(WideScreenPlaceTest, AStoredSizeBeyondTheScreenIsBoundedByIt)
    {
        SettingsStore store;
        store.save(AppInfo::title(), kSection, QStringLiteral("Form.Left"), QStringLiteral("0"));
        store.save(AppInfo::title(), kSection, QStringLiteral("Form.Top"), QStringLiteral("0"));
        // Still within 32 bits, but over 133 million pixels wide. The height of 90,000 twips is
        // 6,000 pixels against a screen of 2,160.
        store.save(AppInfo::title(), kSection, QStringLiteral("Form.Width"), QStringLiteral("2000000000"));
        store.save(AppInfo::title(), kSection, QStringLiteral("Form.Height"), QStringLiteral("90000"));
        auto w = make();
        w->hWnd();
        EXPECT_EQ(w->size(), QSize(3840, 2160));
    }

} // namespace
} // namespace scrivio
