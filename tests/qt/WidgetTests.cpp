// The window's real Qt widgets pressed and typed into: the keyboard's focus round, the entries'
// selection, Enter and Space, mouse clicks, and the scroll bars of a window made small.
#include "tests/WindowTestSupport.h"
#include "platform/qt/QtNative.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <map>

namespace {

// The error box's message as it is drawn, for an entry that the period's command rejects.
QImage DrawnErrorMessage(TForm1& form, const std::string& entry) {
    form.Edit1->SetText(entry);
    QImage drawn;
    QTimer poll;
    poll.setInterval(5);
    // The click below returns only when the box has closed, so the box is read from this timer,
    // which the box's own loop runs. The captures by reference hold because the timer dies with
    // this function.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        poll.stop();
        // Only the label is drawn, so the title and the button play no part in the comparison. It
        // has to be grabbed before the box is accepted.
        drawn = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->grab().toImage();
        box->accept();
    });
    poll.start();
    form.Button1->Click();
    // Without this check two boxes that never opened would give two null images, which compare
    // equal.
    EXPECT_FALSE(drawn.isNull()) << "no error box for " << entry;
    return drawn;
}

// Each comparison opens two boxes, one after the other. U+200F is an invisible right-to-left mark:
// were it to act outside the quotes, it could turn the whole sentence round. In the last pair,
// "&lt;1" read as markup would be drawn as "<1" and the two images would match.
TEST_F(WindowTest, ErrorBoxLaysItsSentenceOutLeftToRightAndShowsTheEntryAsTyped) {
    // Compared pixel for pixel in the tests' own fonts (tests/fonts/fonts.conf, DejaVu alone): a
    // machine's fallback face for the invisible marks would bring a line height of its own.
    // The entry's own marks act between the quotes only.
    EXPECT_EQ(DrawnErrorMessage(*form, "\u200Fq15"), DrawnErrorMessage(*form, "q15"));
    // U+202E makes what follows it run from right to left, so q15 is drawn as 51q.
    EXPECT_EQ(DrawnErrorMessage(*form, "\u202Eq15"), DrawnErrorMessage(*form, "51q"));
    // What looks like markup is not read as markup.
    EXPECT_NE(DrawnErrorMessage(*form, "&lt;1"), DrawnErrorMessage(*form, "<1"));
}

// A pasted page of text in an entry: the box that rejects it keeps to the screen, OK within reach.
TEST_F(WindowTest, ErrorBoxForAVeryLongEntryFitsOnTheScreen) {
    // One unbroken word, with no space to wrap at.
    form->Edit1->SetText(std::string(32768, 'q'));
    QRect box, ok, screen;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box may be the active modal widget before it is on the screen, and its frame and place
        // are settled only once it is shown.
        if (!shown || !shown->isVisible()) return;
        poll.stop();
        // Taken with the frame, so the title bar must fit on the screen as well.
        box = shown->frameGeometry();
        QAbstractButton* button = shown->button(QMessageBox::Ok);
        // The button's position is relative to its parent, so it is mapped to the screen's
        // coordinates before it is compared with the screen's.
        ok = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
        screen = shown->screen()->availableGeometry();
        shown->accept();
    });
    poll.start();
    form->Button1->Click();
    // Still null if the timer never saw a box, and then the checks below would mean nothing.
    ASSERT_FALSE(box.isNull());
    EXPECT_TRUE(screen.contains(box)) << box.width() << "x" << box.height() << " at " << box.x() << "," << box.y();
    EXPECT_TRUE(screen.contains(ok));
}

// In a box this is the background, as letters and edges cover fewer pixels. The image must have at
// least one pixel, since the largest entry of an empty map cannot be read. On a tie the smaller
// colour value wins, being first in the map.
QRgb CommonestColour(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
}

// The boxes take the application's palette, and a change of it while one is open.
TEST_F(WindowTest, AnOpenErrorBoxFollowsAChangeOfScheme) {
    form->Edit1->SetText("q");
    QRgb light = 0, dark = 0;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        poll.stop();
        light = CommonestColour(box->grab().toImage());
        {
            // The inner scope puts the light palette back before the box closes, so the dark one
            // never outlives this reading.
            ScopedDarkScheme scheme;
            // Lets events queued by the palette change reach the box before it is drawn again.
            QCoreApplication::processEvents();
            dark = CommonestColour(box->grab().toImage());
        }
        box->accept();
    });
    poll.start();
    form->Button1->Click();
    // Had no box opened, dark would still be 0, which is black, and this would fail.
    EXPECT_EQ(QColor(dark), QColor(49, 54, 59)) << "the dark scheme's window colour";
    // The scheme has ended by now, so the application's palette is the light one again, the one
    // the first reading was made under.
    EXPECT_EQ(QColor(light), QApplication::palette().color(QPalette::Window));
}

TEST_F(WindowTest, KeyboardFocusStartsOnExitAndTabGoesRoundTheButtonsAndEntries) {
    form->Show();
    // A widget has the keyboard focus only in the active window, so the test waits for activation
    // before it asks for focus.
    QApplication::setActiveWindow(WindowOf(*form));
    ASSERT_TRUE(QTest::qWaitForWindowActive(WindowOf(*form)));
    EXPECT_TRUE(form->Button6->Focused());

    // Each Tab goes to whichever widget has the focus at that moment, as a keyboard's would.
    const auto focusRound = [&] {
        return FocusRound(*form, [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); });
    };
    // The start stands at both ends of the round. Button5 is missing because Button4 holds their
    // common place while the sound is off.
    EXPECT_EQ(focusRound(), (std::vector<TControl*>{form->Button6, form->Button1, form->Edit1, form->Edit2,
                                                    form->Button2, form->Button3, form->Button4, form->Button6}));
    // The switch now shows Button5. The focus is set back to Button6 so that the second round
    // starts where the first did, and index 6, which was Button4's, must now hold Button5.
    form->Button4->Click();
    WidgetOf(*form->Button6)->setFocus(Qt::TabFocusReason);
    const auto round = focusRound();
    EXPECT_EQ(round[6], form->Button5);
    EXPECT_EQ(round[7], form->Button6);
}

TEST_F(WindowTest, ShiftTabGoesRoundBackwardsAndSelectsAllOfAnEntry) {
    form->Show();
    QApplication::setActiveWindow(WindowOf(*form));
    ASSERT_TRUE(QTest::qWaitForWindowActive(WindowOf(*form)));
    EXPECT_TRUE(form->Button6->Focused());
    const auto round =
        FocusRound(*form, [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier); });
    // The forward round read from its end, with Button6 again at both ends.
    EXPECT_EQ(round, (std::vector<TControl*>{form->Button6, form->Button4, form->Button3, form->Button2, form->Edit2,
                                             form->Edit1, form->Button1, form->Button6}));
    auto* edit2 = static_cast<QLineEdit*>(WidgetOf(*form->Edit2));
    // Button2 follows Edit2 in the round, so one step back from it enters the entry.
    WidgetOf(*form->Button2)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(WidgetOf(*form->Button2), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(edit2->hasFocus());
    // Two empty strings would satisfy the next check without anything being selected.
    EXPECT_FALSE(edit2->text().isEmpty());
    EXPECT_EQ(edit2->selectedText(), edit2->text());
}

TEST_F(WindowTest, EntriesSelectAllWhenTabbedIntoButNotWhenClicked) {
    form->Show();
    QApplication::setActiveWindow(WindowOf(*form));
    ASSERT_TRUE(QTest::qWaitForWindowActive(WindowOf(*form)));
    auto* edit1 = static_cast<QLineEdit*>(WidgetOf(*form->Edit1));
    auto* edit2 = static_cast<QLineEdit*>(WidgetOf(*form->Edit2));
    // Near the left edge and at half the height, so the click falls inside the entry.
    QTest::mouseClick(edit2, Qt::LeftButton, {}, QPoint(5, edit2->height() / 2));
    EXPECT_TRUE(edit2->hasFocus());
    EXPECT_FALSE(edit2->hasSelectedText());
    // Button1 comes just before Edit1 in the round, so a single Tab enters the entry, whose text
    // at the start is "7".
    WidgetOf(*form->Button1)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(WidgetOf(*form->Button1), Qt::Key_Tab);
    EXPECT_TRUE(edit1->hasFocus());
    EXPECT_EQ(edit1->selectedText(), "7");
}

TEST_F(WindowTest, EnterAndSpacePressTheFocusedButton) {
    form->Show();
    QApplication::setActiveWindow(WindowOf(*form));
    ASSERT_TRUE(QTest::qWaitForWindowActive(WindowOf(*form)));
    WidgetOf(*form->Button4)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(WidgetOf(*form->Button4), Qt::Key_Space);
    EXPECT_EQ(state->SoundOn(), 1);
    // The first press swapped Button4 for Button5, so this key goes to whatever has the focus now
    // and not to Button4 by name.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(state->SoundOn(), 0);
}

// The switch's two buttons share one place: the focus stays there, so Space only ever switches.
TEST_F(WindowTest, SpacePressedAgainAndAgainOnTheSoundSwitchOnlyAlternatesIt) {
    form->Show();
    QApplication::setActiveWindow(WindowOf(*form));
    ASSERT_TRUE(QTest::qWaitForWindowActive(WindowOf(*form)));
    WidgetOf(*form->Button4)->setFocus(Qt::TabFocusReason);
    // The sound starts off, so odd presses leave it on with Button5 showing, and even ones leave
    // it off with Button4 showing. After the fifth it is on.
    for (int press = 1; press <= 5; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_EQ(state->SoundOn(), press % 2) << "press " << press;
        TButton* shown = press % 2 ? form->Button5 : form->Button4;
        EXPECT_TRUE(shown->Focused()) << "press " << press;
    }
    // A press that strayed to another button and closed the window would show here.
    EXPECT_TRUE(form->Visible());
}

TEST_F(WindowTest, RealPressesReachTheHandlers) {
    form->Show();
    // Being exposed is enough here: the clicks and keys below are sent straight to their widgets
    // and need no active window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(WindowOf(*form)));
    QTest::mouseClick(WidgetOf(*form->Button4), Qt::LeftButton);
    EXPECT_EQ(state->SoundOn(), 1);
    auto* edit1 = static_cast<QLineEdit*>(WidgetOf(*form->Edit1));
    // Typing adds to what is there: without this the entry would read "715".
    edit1->clear();
    QTest::keyClicks(edit1, "15");
    EXPECT_EQ(form->Edit1->Text(), "15");
    QTest::mouseClick(WidgetOf(*form->Button1), Qt::LeftButton);
    EXPECT_EQ(form->Label4->Caption(), "00:15:00");
}

TEST_F(WindowTest, ScrollBarsAppearWhenTheWindowIsSmallerThanItsControls) {
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(WindowOf(*form)));
    QScrollArea* area = WindowOf(*form);
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    // Half of Button6's left and top leaves that button outside on both axes, so both bars are
    // needed.
    area->resize(form->Button6->Left() / 2, form->Button6->Top() / 2);
    // The bars may appear only after the resize has been worked through on the event loop, hence
    // the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return area->horizontalScrollBar()->isVisible() && area->verticalScrollBar()->isVisible(); }));
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
    // The expected place scales with the label's height: 328 at a height of 16, 410 at 20. It must
    // hold with the view scrolled fully to the right.
    EXPECT_EQ(form->Button6->Left(), MulDivRound(328, form->Label1->Height(), 16));  // scrolling moves no control
}

}  // namespace
