// Picker views: wheels of rows from a data source, titled by the delegate. Selecting in code tells
// the delegate nothing; a person's pick (a tap on a row, or vb::pickRow) selects and tells it.
//
//   picker->setDataSource(albums);  picker->setDelegate(albums);
//   picker->selectRow(2, 0, false);
//   vb::pickRow(*picker, 3, 0);      // the wheel settles on row 3: didSelectRow(3, 0)
#pragma once

#include <UIKit/UIView.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIPickerView;

class UIPickerViewDataSource {
public:
    virtual ~UIPickerViewDataSource() = default;
    virtual NSInteger numberOfComponentsInPickerView(UIPickerView& picker) = 0;
    virtual NSInteger numberOfRowsInComponent(UIPickerView& picker, NSInteger component) = 0;
};

// Optional operations.
class UIPickerViewDelegate {
public:
    virtual ~UIPickerViewDelegate() = default;
    virtual std::optional<std::string> titleForRow(UIPickerView&, NSInteger /*row*/, NSInteger /*component*/) { return std::nullopt; }
    virtual std::optional<CGFloat> rowHeightForComponent(UIPickerView&, NSInteger) { return std::nullopt; }
    virtual std::optional<CGFloat> widthForComponent(UIPickerView&, NSInteger) { return std::nullopt; }
    virtual bool didSelectRow(UIPickerView&, NSInteger /*row*/, NSInteger /*component*/) { return false; }
};

inline const bool kUIPickerViewOperations =
    objc_declareRequiredOperation<UIPickerViewDataSource>("numberOfComponentsInPickerView:") &&
    objc_declareRequiredOperation<UIPickerViewDataSource>("pickerView:numberOfRowsInComponent:") &&
    objc_declareOptionalOperation<&UIPickerViewDelegate::titleForRow>("pickerView:titleForRow:forComponent:") &&
    objc_declareOptionalOperation<&UIPickerViewDelegate::rowHeightForComponent>("pickerView:rowHeightForComponent:") &&
    objc_declareOptionalOperation<&UIPickerViewDelegate::widthForComponent>("pickerView:widthForComponent:") &&
    objc_declareOptionalOperation<&UIPickerViewDelegate::didSelectRow>("pickerView:didSelectRow:inComponent:");

class UIPickerView : public UIView {
public:
    static std::shared_ptr<UIPickerView> initWithFrame(CGRect frame) { return std::make_shared<UIPickerView>(frame); }
    // A zero frame becomes the platform's 320 x 216.
    explicit UIPickerView(CGRect frame = CGRectZero);

    std::weak_ptr<UIPickerViewDataSource> dataSource() const { return dataSource_; }
    void setDataSource(const std::shared_ptr<UIPickerViewDataSource>& d);
    std::weak_ptr<UIPickerViewDelegate> delegate() const { return delegate_; }
    void setDelegate(const std::shared_ptr<UIPickerViewDelegate>& d);
    bool showsSelectionIndicator() const { return showsIndicator_; }
    void setShowsSelectionIndicator(bool s) { showsIndicator_ = s; }

    // Asks the data source again; selections beyond the new row counts move to the last row.
    void reloadAllComponents();
    void reloadComponent(NSInteger component);
    NSInteger numberOfComponents();
    // A component out of range raises NSRangeException.
    NSInteger numberOfRowsInComponent(NSInteger component);
    // The delegate's row height (32 without one) and width (an equal share without one).
    CGSize rowSizeForComponent(NSInteger component);
    // -1 for a component without rows.
    NSInteger selectedRowInComponent(NSInteger component);
    // A row or component out of range raises NSRangeException.
    void selectRow(NSInteger row, NSInteger component, bool animated);
    // The delegate's title for a row ("" when it gives none).
    std::string titleForRow(NSInteger row, NSInteger component);

    // A person's pick: selects and tells the delegate.
    void userSelectRow(NSInteger row, NSInteger component);
    // A tap picks the row under it in the wheel under it (rows run above and below the selected one).
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;

private:
    void ensureLoaded();
    void checkComponent(NSInteger component);
    std::weak_ptr<UIPickerViewDataSource> dataSource_;
    std::weak_ptr<UIPickerViewDelegate> delegate_;
    bool loaded_ = false, showsIndicator_ = false;
    std::vector<NSInteger> rows_, selected_;
};

namespace vb {
void pickRow(UIPickerView& picker, NSInteger row, NSInteger component);
}  // namespace vb
