// The collection view controller: where its collection view comes from and what appearing does.
#include "collection_view_fixture.h"
#include "toolkit/RCCollectionViewAliases.h"
#include "toolkit/RCCollectionViewController.h"
#include "toolkit/RCCollectionViewFlowLayout.h"

#include <Foundation/NSException.h>
#include <UIKit/UINib.h>
#include <UIKit/UIResponder.h>
#include <UIKit/UIScreen.h>

namespace {

// Counts reloads through the data source's cell requests: each reload rebuilds every visible cell.
class Grid : public RCCollectionViewController {
public:
    using RCCollectionViewController::RCCollectionViewController;
    // Registers the cell class after the base viewDidLoad, so the collection view exists and can
    // dequeue "Cell" before the first layout asks for cells.
    void viewDidLoad() override {
        RCCollectionViewController::viewDidLoad();
        collectionView()->registerClass(TestCell::cls(), "Cell");
    }
    NSInteger numberOfItemsInSection(RCCollectionView&, NSInteger) override { return 6; }
    // Each call counts one cell request, so a reload followed by a layout pass adds one request
    // per visible item.
    std::shared_ptr<RCCollectionViewCell> cellForItemAtIndexPath(RCCollectionView& cv, const NSIndexPath& p) override {
        ++cellRequests;
        return cv.dequeueReusableCellWithReuseIdentifier("Cell", p);
    }
    int cellRequests = 0;
    // Makes the subclass known to the runtime under the name Grid as a subclass of the controller
    // class; called at the start of the test that uses it.
    static void registerClass() {
        objc_registerNativeClass<Grid>("Grid", RCCollectionViewController::objcClass());
    }
};

}  // namespace

TEST(CollectionController, MadeInCodeFillsItsViewAndServesTheGrid) {
    auto controller = RCCollectionViewController::initWithCollectionViewLayout(RCCollectionViewFlowLayout::init());
    const auto view = controller->view();
    // Built in code, the collection view becomes a subview of the controller's view, sized to its
    // bounds, with the controller as both delegate and data source.
    const auto cv = controller->collectionView();
    EXPECT_EQ(cv->superview(), view);
    EXPECT_EQ(cv->frame(), view->bounds());
    EXPECT_EQ(cv->autoresizingMask(), 18u);
    EXPECT_EQ(cv->delegate(), controller);
    EXPECT_EQ(cv->dataSource(), controller);
    EXPECT_EQ(cv->collectionViewLayout(), controller->layout());
    // The base controller reports zero items, and asking it for a cell throws the runtime's
    // unrecognized-selector exception naming the data source operation, so a subclass has to
    // supply cells.
    EXPECT_EQ(controller->numberOfItemsInSection(*cv, 0), 0);
    try {
        controller->cellForItemAtIndexPath(*cv, itemPath(0));
        ADD_FAILURE() << "no exception";
    } catch (const NSException& e) {
        EXPECT_NE(e.reason().find("collectionView:cellForItemAtIndexPath:"), std::string::npos);
        EXPECT_NE(e.reason().find("unrecognized selector"), std::string::npos);
    }
}

TEST(CollectionController, ReadingTheGridFirstDoesNotLoadTheView) {
    UIScreen::mainScreen()->setBounds(CGRectMake(0, 0, 320, 480));
    auto controller = RCCollectionViewController::initWithCollectionViewLayout(RCCollectionViewFlowLayout::init());
    // Reading the collection view alone does not load the controller's view; the collection view
    // is then sized to the main screen's bounds, set to 320 x 480 above.
    const auto cv = controller->collectionView();
    EXPECT_FALSE(controller->isViewLoaded());
    EXPECT_EQ(cv->frame(), CGRectMake(0, 0, 320, 480));
    // Loading the view afterwards adopts the same collection view object and resizes it to the
    // view's bounds.
    const auto view = controller->view();
    EXPECT_EQ(controller->collectionView(), cv);
    EXPECT_EQ(cv->superview(), view);
    EXPECT_EQ(cv->frame(), view->bounds());
}

TEST(CollectionController, InterfaceFileRootGridMovesIntoAPlainView) {
    auto existing = std::make_shared<RecordingDelegate>();
    // The registered interface file yields a 200 x 300 collection view with its own delegate as
    // its only top-level object.
    UINib::registerNib("GridScreen", [&](const std::shared_ptr<NSObject>&, const std::shared_ptr<NSDictionary>&) {
        auto cv = RCCollectionView::initWithFrame(CGRectMake(0, 0, 200, 300), RCCollectionViewFlowLayout::init());
        cv->setDelegate(existing);
        return std::vector<std::shared_ptr<NSObject>>{cv};
    });
    auto controller = std::make_shared<RCCollectionViewController>(std::string("GridScreen"));
    const auto view = controller->view();
    const auto cv = controller->collectionView();
    // A collection view at the root of the file is moved into a new plain view of the same bounds,
    // so the controller's view is never the grid itself.
    EXPECT_FALSE(std::dynamic_pointer_cast<RCCollectionView>(view));
    EXPECT_EQ(view->bounds(), CGRectMake(0, 0, 200, 300));
    EXPECT_EQ(cv->superview(), view);
    // A delegate already set in the file is left in place, while the missing data source is filled
    // with the controller.
    EXPECT_EQ(cv->delegate(), existing);  // set in the file: kept
    EXPECT_EQ(cv->dataSource(), controller);
    // Unregisters the file so later tests do not load this screen by name.
    UINib::unregisterNib("GridScreen");
}

TEST(CollectionController, ReloadsBeforeTheFirstAppearanceOnlyAndClearsSelectionEachTime) {
    Grid::registerClass();
    for (const bool clears : {true, false}) {
        SCOPED_TRACE(clears);
        auto grid = std::make_shared<Grid>(RCCollectionViewFlowLayout::init());
        grid->setClearsSelectionOnViewWillAppear(clears);
        const auto cv = grid->collectionView();
        grid->view();
        // A flow layout at its defaults fits all six items in the frame, so the first layout pass
        // requests each of them once: six requests.
        cv->layoutIfNeeded();
        const int firstPass = grid->cellRequests;
        EXPECT_EQ(firstPass, 6);
        cv->selectItemAtIndexPath(itemPath(1), false, RCCollectionViewScrollPositionNone);

        // The first viewWillAppear reloads the data, which drops the selection whatever
        // clearsSelectionOnViewWillAppear says, and the next layout rebuilds all six cells: 6 + 6
        // = 12 requests.
        grid->viewWillAppear(false);  // reload: every visible cell is asked for again
        EXPECT_TRUE(cv->indexPathsForSelectedItems().empty());  // the reload itself clears it
        cv->layoutIfNeeded();
        EXPECT_EQ(grid->cellRequests, 2 * firstPass);

        cv->selectItemAtIndexPath(itemPath(2), false, RCCollectionViewScrollPositionNone);
        // Later appearances do not reload, so the request count stays at 12 and only the
        // clearsSelection setting decides whether item 2 stays selected.
        grid->viewWillAppear(false);  // no reload now
        cv->layoutIfNeeded();
        EXPECT_EQ(grid->cellRequests, 2 * firstPass);
        EXPECT_EQ(cv->indexPathsForSelectedItems().empty(), clears);
    }
}

namespace {

// Registers nothing and overrides one optional delegate operation, as a screen's author would write it.
class PickingGrid : public RCCollectionViewController {
public:
    using RCCollectionViewController::RCCollectionViewController;
    void viewDidLoad() override {
        RCCollectionViewController::viewDidLoad();
        collectionView()->registerClass(TestCell::cls(), "Cell");
    }
    NSInteger numberOfItemsInSection(RCCollectionView&, NSInteger) override { return 6; }
    std::shared_ptr<RCCollectionViewCell> cellForItemAtIndexPath(RCCollectionView& cv, const NSIndexPath& p) override {
        return cv.dequeueReusableCellWithReuseIdentifier("Cell", p);
    }
    // The only optional delegate operation the subclass overrides; it records the item of each
    // path it is told was selected.
    bool didSelectItemAtIndexPath(RCCollectionView&, const NSIndexPath& p) override {
        picked.push_back(p.item());
        return true;
    }
    std::vector<NSInteger> picked;
};

}  // namespace

TEST(CollectionController, UnregisteredSubclassGetsItsOverriddenOperationsCalled) {
    auto grid = std::make_shared<PickingGrid>(RCCollectionViewFlowLayout::init());
    grid->view();
    const auto cv = grid->collectionView();
    cv->layoutIfNeeded();

    // A kind of view controller, answering what its base answers plus its own override.
    EXPECT_TRUE(grid->isKindOfClass(UIViewController::objcClass()));
    EXPECT_TRUE(grid->isKindOfClass(RCCollectionViewController::objcClass()));
    // Even without runtime registration, the subclass answers for the selector it overrides and
    // not for one it leaves to the base.
    EXPECT_TRUE(grid->respondsToSelector("collectionView:numberOfItemsInSection:"));
    EXPECT_TRUE(grid->respondsToSelector("collectionView:didSelectItemAtIndexPath:"));
    EXPECT_FALSE(grid->respondsToSelector("collectionView:shouldSelectItemAtIndexPath:"));
    // The collection view caches which delegate operations exist as flags when it takes its
    // delegate, and these match the answers above.
    EXPECT_TRUE(cv->flag(RCCollectionView::kDelegateDidSelect));
    EXPECT_FALSE(cv->flag(RCCollectionView::kDelegateShouldSelect));

    const auto cell = cv->cellForItemAtIndexPath(itemPath(2));
    ASSERT_TRUE(cell);
    const CGPoint middle = CGPointMake(CGRectGetMidX(cell->frame()), CGRectGetMidY(cell->frame()));
    // A touch that begins and ends at the middle of cell 2 selects it through the collection
    // view's own touch handling, which reaches the override.
    cv->touchesBegan({UITouch::touchInView(cv, middle)}, nullptr);
    cv->touchesEnded({UITouch::touchInView(cv, middle)}, nullptr);
    EXPECT_EQ(grid->picked, (std::vector<NSInteger>{2}));

    // The controller class without a subclass: no optional operation, so the grid never asks.
    auto plain = RCCollectionViewController::initWithCollectionViewLayout(RCCollectionViewFlowLayout::init());
    // The bare controller class answers neither form of the question, so selection is never
    // reported to it.
    EXPECT_FALSE(plain->collectionView()->flag(RCCollectionView::kDelegateDidSelect));
    EXPECT_FALSE(plain->respondsToSelector("collectionView:didSelectItemAtIndexPath:"));
}

namespace {

// The same screen under a type of its own per case, so each registers once, when its case says.
template <int>
class RegisteringGrid : public PickingGrid {
public:
    using PickingGrid::PickingGrid;
};

}  // namespace

TEST(CollectionController, ARegisteredSubclassGetsItsOverridesCalledWheneverItRegisters) {
    // Each case builds its grid and optionally registers the class before creating it or after the
    // collection view has loaded and cached its delegate answers.
    struct Case {
        const char* what;
        std::shared_ptr<PickingGrid> (*make)();
        Class (*registerBefore)();
        Class (*registerAfter)();
    } cases[] = {
        {"registered first, listing nothing",
         [] { return std::shared_ptr<PickingGrid>(std::make_shared<RegisteringGrid<1>>(RCCollectionViewFlowLayout::init())); },
         [] { return objc_registerNativeClass<RegisteringGrid<1>>("ListingNothingGrid", RCCollectionViewController::objcClass()); },
         nullptr},
        {"registered after the collection view took its answers",
         [] { return std::shared_ptr<PickingGrid>(std::make_shared<RegisteringGrid<2>>(RCCollectionViewFlowLayout::init())); },
         nullptr,
         [] { return objc_registerNativeClass<RegisteringGrid<2>>("LateRegisteringGrid", RCCollectionViewController::objcClass()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.registerBefore) {
            ASSERT_TRUE(c.registerBefore());
        }
        const auto grid = c.make();
        grid->view();
        const auto cv = grid->collectionView();
        cv->layoutIfNeeded();
        if (c.registerAfter) {
            ASSERT_TRUE(c.registerAfter());
        }
        // Both orders end the same way: the grid is a kind of the controller class, the collection
        // view's flag and a fresh respondsToSelector agree, and a selection reaches the override.
        EXPECT_TRUE(grid->isKindOfClass(RCCollectionViewController::objcClass()));
        // The collection view and a later caller agree.
        EXPECT_TRUE(cv->flag(RCCollectionView::kDelegateDidSelect));
        EXPECT_TRUE(grid->respondsToSelector("collectionView:didSelectItemAtIndexPath:"));
        // Selects item 3 as a user would, without touches; each case makes a new grid, so the list
        // holds only that item.
        cv->userSelectedItemAtIndexPath(itemPath(3));
        EXPECT_EQ(grid->picked, (std::vector<NSInteger>{3}));
    }
}

TEST(CollectionController, AliasedControllerNameIsAKindOfViewController) {
    // Registering the aliases makes the platform controller name resolve to a class that is a
    // subclass of UIViewController.
    RCRegisterCollectionViewAliases();
    Class aliased = NSClassFromString("UICollectionViewController");
    ASSERT_TRUE(aliased);
    EXPECT_TRUE(class_isSubclassOfClass(aliased, UIViewController::objcClass()));
    // The controller class also sits under UIResponder in the runtime's class hierarchy.
    EXPECT_TRUE(class_isSubclassOfClass(RCCollectionViewController::objcClass(), NSClassFromString("UIResponder")));
}

// From an archive: the archived nib name and a new flow layout at its defaults; a damaged name gives none.
TEST(CollectionController, DecodedFromAnArchiveTakesANewFlowLayout) {
    // Archives only the nib name under "UINibName" and returns a reader on the result; the
    // archived value is taken as given, so a non-string can be passed.
    const auto readBack = [](const Value& nibName) {
        auto archiver = NSKeyedArchiver::archiver();
        archiver->encodeObject(nibName, "UINibName");
        return NSKeyedUnarchiver::unarchiverWithData(*archiver->encodedData());
    };
    const auto reader = readBack("GridScreen");
    const auto controller = RCCollectionViewController::initWithCoder(*reader);
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->nibName(), "GridScreen");
    // No layout is archived, so decoding makes a new flow layout, whose default item size is 50 x
    // 50, and selection clearing on appearance defaults to on.
    const auto layout = std::dynamic_pointer_cast<RCCollectionViewFlowLayout>(controller->layout());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->itemSize(), CGSizeMake(50, 50));
    EXPECT_TRUE(controller->clearsSelectionOnViewWillAppear());

    // A number as nib name makes decoding fail with null and leaves an error on the reader.
    const auto damaged = readBack(3);
    EXPECT_EQ(RCCollectionViewController::initWithCoder(*damaged), nullptr);
    EXPECT_TRUE(damaged->error());
}
