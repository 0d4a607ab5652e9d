// Every class the toolkit and its test doubles register claims only operations it implements.
#include "collection_view_fixture.h"
#include "fakes.h"
#include "toolkit/RCCollectionViewAliases.h"
#include "toolkit/RCCollectionViewController.h"
#include "toolkit/RCCollectionViewData.h"
#include "toolkit/RCCollectionViewUpdateItem.h"

#include <platform_test_support/override_checker.h>

#include <gmock/gmock.h>

// The selector check at the end looks at every class in the runtime's class list, so every
// registration step above has to run before it; the loop stops the test at once if any toolkit
// class or the test cell came back without a class handle.
TEST(Registrations, EveryRegisteredClassImplementsWhatItRegisters) {
    UIKitRegisterClasses();
    RCRegisterCollectionViewAliases();
    for (Class cls : {RCCollectionView::objcClass(), RCCollectionViewCell::objcClass(), RCCollectionReusableView::objcClass(),
                      RCCollectionViewController::objcClass(), RCCollectionViewData::objcClass(),
                      RCCollectionViewFlowLayout::objcClass(), RCCollectionViewLayoutAttributes::objcClass(),
                      RCCollectionViewUpdateItem::objcClass(), TestCell::cls()})
        ASSERT_TRUE(cls);
    registerFakeClasses();
    registerSizingClasses();
    RecordingSource::registerClass();
    HeaderSource::registerClass();
    RecordingDelegate::registerClass();

    // More than 30 classes keeps the check below from passing just because only a few classes were
    // registered.
    EXPECT_GT(objc_copyClassList().size(), 30u);
    // An empty list means no registered class reported a problem; on failure gmock prints each
    // problem in the list.
    EXPECT_THAT(vb::test::registeredSelectorProblemsInEveryClass(), ::testing::IsEmpty());
}
