/*
 * Drives the template chooser as a user would, with mouse, scroll and key events sent to a
 * headless window, and checks the layout, the header, the selection and the session that results.
 * Each test calls open() first, which connects a scenario, fills the window and lays it out.
 * Clicks are aimed at converted view centres, and the fixture's clock decides whether two of them
 * form a double click. Tests that load a template must first write its file, because SetUp creates
 * just the index that lists it.
 */
#include <gtest/gtest.h>

#include "control/snapshots/SnapshotsWindow.h"
#include "control/snapshots/tests/SnapshotTestSupport.h"
#include "control/toolkit/CustomImageButton.h"

namespace zelmar::test {
namespace {

using appkit::Event;
using appkit::EventType;
using appkit::Point;
using appkit::Rect;

// Adds the window and shortcuts to its main view and grid to the snapshot fixture, with helpers
// that turn views into event positions.
class SnapshotsWindowTest : public SnapshotFixture {
protected:
    // connect() comes first because the window's content depends on the connected system. The
    // layout is forced before any event is sent, since centreOf() reads the frames.
    void open(const std::string& scenario) {
        connect(scenario);
        window = SnapshotsWindow::makeSnapshotsWindow();
        main = window->snapshotsMainView;
        grid = main->snapshotsScrollView->snapshotsContentView;
        main->populate();
        window->makeKeyAndOrderFront();
        window->layoutIfNeeded();
        clock.advance(10);  // well past any earlier click
    }
    // The centre of a view, in the window's base space.
    static Point centreOf(const appkit::View& v) {
        // Takes the middle in the view's own coordinates, (70, 44) for a 140 by 88 picture, and
        // converts it to the window's base space, which a null target view stands for. Enclosing
        // frames and the scroll position are thereby included.
        return v.convertPointToView({v.bounds().width() / 2, v.bounds().height() / 2}, nullptr);
    }
    void send(EventType type, Point p) {
        Event e = Event::mouse(type, p);
        window->sendEvent(e);
    }
    // Both events go to the same point and the clock does not move between them. Two calls in a
    // row therefore fall within the double-click interval; advance the clock in between to get
    // separate clicks.
    void click(Point p) {
        send(EventType::LeftMouseDown, p);
        send(EventType::LeftMouseUp, p);
    }
    // One flag per picture in grid order, so comparing the whole vector also catches a second
    // selected picture.
    std::vector<bool> selection() const {
        std::vector<bool> s;
        for (const auto& b : grid->snapShotButtons) s.push_back(b->state());
        return s;
    }

    std::shared_ptr<SnapshotsWindow> window;
    std::shared_ptr<SnapshotsMainView> main;
    // The same content view lives on through populate(), which replaces its buttons and titles;
    // take those from the grid again after a rebuild.
    std::shared_ptr<SnapshotsContentView> grid;
};

TEST_F(SnapshotsWindowTest, IsTheFloatingTemplateChooser) {
    open("FacetA");
    EXPECT_EQ(window->title(), "Snapshot Templates");
    EXPECT_TRUE(window->isFloatingPanel());
    EXPECT_EQ(window->contentLayoutRect().size, (appkit::Size{720, 520}));
    EXPECT_TRUE(window->standardWindowButton(appkit::WindowButton::Zoom)->isHidden());
    EXPECT_TRUE(window->standardWindowButton(appkit::WindowButton::Miniaturize)->isHidden());
    EXPECT_FALSE(window->standardWindowButton(appkit::WindowButton::Close)->isHidden());
    // Load spans x 160 to 260 and Cancel 280 to 380. The scroll view ends at y 349 and the
    // description covers 364 to 424, so the areas checked here do not overlap.
    EXPECT_EQ(main->LoadButton->frame(), (Rect{160, 474, 100, 20}));
    EXPECT_EQ(main->cancelButton->frame(), (Rect{280, 474, 100, 20}));
    EXPECT_EQ(main->snapshotsScrollView->frame(), (Rect{160, 65, 540, 284}));
    EXPECT_EQ(main->templateDescription->frame(), (Rect{160, 364, 520, 60}));

    // Closing it by any way turns the menu item off.
    templateItem->setState(appkit::ControlState::On);
    // The item was switched on just before, so finding it off afterwards shows that closing the
    // window did it.
    window->performClose();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(templateItem->state(), appkit::ControlState::Off);
}

// The header names the units of the first system by their models, whatever names they report.
TEST_F(SnapshotsWindowTest, HeaderShowsTheModelsOfTheSystem) {
    // In a scenario "+" joins units into one system and "," separates systems. labelB is compared
    // only where showsB is true.
    const struct {
        const char* scenario;
        const char* labelA;
        const char* iconA;
        bool showsB;
        const char* labelB;
    } cases[] = {
        {"FacetB+FacetA", "Facet B", "facet-b-icon", true, "Facet A"},
        {"FacetC", "Facet C", "facet-c-icon", false, ""},
        // The emulated larger units name themselves "Chorale 6QW": their model gives the row.
        {"Chorale2", "Chorale", "chorale-control-icon", false, ""},
        {"Chorale2+Chorale2", "Chorale", "chorale-control-icon", true, "Chorale"},
        {"FacetA+Chorale2", "Facet A", "facet-a-icon", true, "Chorale"},
        // Two systems: two entries, but the first key has one part, so B stays hidden.
        {"FacetA,FacetC", "Facet A", "facet-a-icon", false, ""},
    };
    for (const auto& c : cases) {
        // Names the scenario in a failure message, as the expectations below are shared by all
        // cases.
        SCOPED_TRACE(c.scenario);
        open(c.scenario);
        EXPECT_EQ(main->facetLabelTitleA->string(), c.labelA);
        EXPECT_FALSE(main->facetLabelTitleA->isHidden());
        EXPECT_FALSE(main->iconImageA->isHidden());
        EXPECT_EQ(main->iconImageA->viewImage.name(), c.iconA);
        EXPECT_EQ(main->facetLabelTitleB->isHidden(), !c.showsB);
        EXPECT_EQ(main->iconImageB->isHidden(), !c.showsB);
        if (c.showsB) {
            EXPECT_EQ(main->facetLabelTitleB->string(), c.labelB);
        }
        // Gives the next scenario a fresh emulator, folder and controller. The pass ends with
        // SetUp, so the framework's own TearDown after the last case again finds a fixture that is
        // set up.
        TearDown();
        SetUp();
    }
}

// Ten templates of a two-unit system: the grid, the first selected and described, the document
// tall enough to scroll the tenth into view.
TEST_F(SnapshotsWindowTest, GridPlacesTheTemplatesOfTheSystemAndSelectsTheFirst) {
    open("FacetB+FacetA");
    // An assertion that stops the test, because the lines below index up to entry 9.
    ASSERT_EQ(grid->snapShotButtons.size(), 10u);
    EXPECT_EQ(grid->curModelFacetKey, "FacetB;FacetA");
    EXPECT_EQ(grid->snapShotPaths[9], "BA/T9.zmr");
    // Columns are 180 points apart (140 wide plus a gap of 40) and rows 128. Index 9 is column 0
    // of row 3, which gives x 10 and y 10 + 3 * 128 = 394.
    const Rect buttons[] = {{10, 10, 140, 88}, {190, 10, 140, 88}, {370, 10, 140, 88}, {10, 138, 140, 88}, {10, 394, 140, 88}};
    const size_t index[] = {0, 1, 2, 3, 9};
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(grid->snapShotButtons[index[k]]->frame(), buttons[k]);
        // A title starts 98 points after its picture's origin: 88 for the picture's height and a
        // gap of 10.
        EXPECT_EQ(grid->snapShotTitles[index[k]]->frame(),
                  (Rect{buttons[k].x(), buttons[k].y() + 98, 140, 12}));
    }
    EXPECT_EQ(grid->snapShotTitles[4]->string(), "T4");
    EXPECT_EQ(selection(), (std::vector<bool>{true, false, false, false, false, false, false, false, false, false}));
    // The hyphen of "Part one-part two 0" turns into a line break and another one is appended. The
    // next check shows that a text without a hyphen gets just the final break.
    EXPECT_EQ(main->templateDescription->string(), "Part one\npart two 0\n");
    EXPECT_EQ(SnapshotsContentView::descriptionText("no hyphen"), "no hyphen\n");

    // Four rows need 522 points; the tenth entry's title ends at 508.
    EXPECT_EQ(grid->frame().size, (appkit::Size{540, 522}));
    main->snapshotsScrollView->contentView()->scrollToPoint({0, 10000});
    const Rect visible = main->snapshotsScrollView->documentVisibleRect();
    EXPECT_GE(visible.maxY(), grid->snapShotTitles[9]->frame().maxY());

    // A rebuild replaces the views of the previous grid.
    main->populate();
    // Ten pictures and ten titles. Had the second populate() kept the earlier views, there would
    // be 40.
    EXPECT_EQ(grid->subviews().size(), 20u);
    EXPECT_EQ(selection()[0], true);
}

TEST_F(SnapshotsWindowTest, HoverDescribesThePictureUnderThePointerOrTheSelectedOne) {
    open("FacetB+FacetA");
    const auto& b4 = grid->snapShotButtons[4];
    // The grid's centre (270, 261) lies between the second row of pictures, which ends at y 226,
    // and the third, which starts at 266. The pointer thus enters without being over a picture.
    send(EventType::MouseMoved, centreOf(*grid));  // the pointer enters the grid
    send(EventType::MouseMoved, centreOf(*b4));
    EXPECT_EQ(main->templateDescription->string(), "Part one\npart two 4\n");
    // The edge of a picture counts as over it.
    const Point corner = b4->convertPointToView({0, 0}, nullptr);
    // Moves the selection from the first picture to the third without notifying. Now the hovered
    // text (4), the selected text (2) and the initial text (0) all differ, so each expectation
    // below can tell which one is shown.
    grid->snapShotButtons[0]->setState(false, Notify::No);
    grid->snapShotButtons[2]->setState(true, Notify::No);
    send(EventType::MouseMoved, {corner.x + 1, corner.y + 1});
    EXPECT_EQ(main->templateDescription->string(), "Part one\npart two 4\n");
    // Between pictures: the selected template's description.
    send(EventType::MouseMoved, {corner.x - 20, corner.y + 40});
    // The pointer is 20 points left of picture 4, at grid x 170, in the gap between picture 3,
    // which ends at 150, and picture 4, which starts at 190.
    EXPECT_EQ(main->templateDescription->string(), "Part one\npart two 2\n");
}

TEST_F(SnapshotsWindowTest, ClicksSelectOneAndADoubleClickLoadsTheTemplate) {
    open("FacetB+FacetA");
    // The double click below loads this file, so it must exist beforehand; it holds the emulator's
    // present state.
    fileOfPresentState("templates/BA/T5.zmr");
    click(centreOf(*grid->snapShotButtons[5]));
    EXPECT_EQ(selection()[5], true);
    EXPECT_EQ(selection()[0], false);
    // Separates the first click from the second, so that this pair counts as two single clicks.
    // The clock then stays put before the third, which makes the second and third a double click.
    clock.advance(10);
    click(centreOf(*grid->snapShotButtons[5]));
    EXPECT_EQ(selection()[5], true) << "a click on the selected picture keeps it";
    EXPECT_TRUE(window->isVisible());
    // Still without a session: single clicks select but load nothing.
    EXPECT_FALSE(manager->sessionName);

    templateItem->setState(appkit::ControlState::On);
    click(centreOf(*grid->snapShotButtons[5]));  // within the double-click interval
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(templateItem->state(), appkit::ControlState::Off);
    EXPECT_EQ(manager->sessionName, "T5");
    EXPECT_TRUE(manager->isInTemplateMode);
    // The index path BA/T5.zmr is resolved against the template folder given to the manager in
    // connect().
    EXPECT_EQ(manager->currentSnapshotPath, folder / "templates" / "BA" / "T5.zmr");
    EXPECT_EQ(saveItem->action(), "saveSnapshot:") << "Save asks for a file in a template session";
}

TEST_F(SnapshotsWindowTest, LoadAndCancelCloseTheWindow) {
    open("FacetB+FacetA");
    // No picture is clicked in this test, so the first one stays selected and T0 is the file that
    // Load needs.
    fileOfPresentState("templates/BA/T0.zmr");
    // Cancel brings a hidden primary window back; with it visible Cancel only closes.
    controller->primary->orderOut();
    // Switched off together with hiding the window, so the On expected below must come from
    // Cancel.
    primaryItem->setState(appkit::ControlState::Off);
    click(centreOf(*main->cancelButton));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(controller->primary->isVisible());
    EXPECT_EQ(primaryItem->state(), appkit::ControlState::On);

    window->makeKeyAndOrderFront();
    // With Essentials on screen the user still has a window, so Cancel leaves the primary one
    // hidden; the same click brought it back when neither was shown.
    controller->essentials->orderFront();
    controller->primary->orderOut();
    click(centreOf(*main->cancelButton));
    EXPECT_FALSE(controller->primary->isVisible()) << "the Essentials window is shown";

    window->makeKeyAndOrderFront();
    // Uses the initial selection, so Load opens the first template, T0, just as a double click on
    // its picture would.
    click(centreOf(*main->LoadButton));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(manager->sessionName, "T0");
    EXPECT_TRUE(manager->isInTemplateMode);

    // Keys that reach the window do nothing.
    window->makeKeyAndOrderFront();
    // Passed straight to keyDown(), as a key that no view inside the window has handled would
    // arrive.
    Event key = Event::key(EventType::KeyDown, 0, "a");
    window->keyDown(key);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SnapshotsWindowTest, ScrollingClosesTheOpenPopUpFirst) {
    open("FacetB+FacetA");
    // The wheel turns over the first picture, inside the scroll view. The test opens no pop-up: it
    // checks that one scroll event makes exactly one close request to the controller.
    Event wheel = Event::scroll(centreOf(*grid->snapShotButtons[0]), 0, -3);
    window->sendEvent(wheel);
    EXPECT_EQ(controller->popupCloses, 1);
}

}  // namespace
}  // namespace zelmar::test
