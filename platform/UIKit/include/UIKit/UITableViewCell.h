// A table's row: the labels and image of its style, an accessory at the right, indentation, and the
// look of selection and highlight. Tables hand cells out by reuse identifier.
//
//   auto cell = UITableViewCell::initWithStyle(UITableViewCellStyleSubtitle, "photo");
//   cell->textLabel()->setText("Kitchen");  cell->detailTextLabel()->setText("3 exposures");
//   cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
#pragma once

#include <UIKit/UIGeometry.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIView.h>

#include <memory>
#include <optional>
#include <string>

enum UITableViewCellStyle : NSInteger {
    UITableViewCellStyleDefault = 0,
    UITableViewCellStyleValue1 = 1,
    UITableViewCellStyleValue2 = 2,
    UITableViewCellStyleSubtitle = 3,
};
enum UITableViewCellAccessoryType : NSInteger {
    UITableViewCellAccessoryNone = 0,
    UITableViewCellAccessoryDisclosureIndicator = 1,
    UITableViewCellAccessoryDetailDisclosureButton = 2,
    UITableViewCellAccessoryCheckmark = 3,
    UITableViewCellAccessoryDetailButton = 4,
};
enum UITableViewCellSelectionStyle : NSInteger {
    UITableViewCellSelectionStyleNone = 0,
    UITableViewCellSelectionStyleBlue = 1,
    UITableViewCellSelectionStyleGray = 2,
    UITableViewCellSelectionStyleDefault = 3,
};

class UITableViewCell : public UIView {
public:
    static std::shared_ptr<UITableViewCell> initWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier) {
        return std::make_shared<UITableViewCell>(style, reuseIdentifier);
    }
    explicit UITableViewCell(UITableViewCellStyle style = UITableViewCellStyleDefault, std::string reuseIdentifier = "");

    UITableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    std::shared_ptr<UIView> contentView() const { return contentView_; }
    std::shared_ptr<UILabel> textLabel() const { return textLabel_; }
    // Null in the default style.
    std::shared_ptr<UILabel> detailTextLabel() const { return detailTextLabel_; }
    std::shared_ptr<UIImageView> imageView() const { return imageView_; }

    UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(UITableViewCellAccessoryType t);
    std::shared_ptr<UIView> accessoryView() const { return accessoryView_; }
    void setAccessoryView(const std::shared_ptr<UIView>& v);
    UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(UITableViewCellSelectionStyle s) { selectionStyle_ = s; }
    NSInteger indentationLevel() const { return indentationLevel_; }
    void setIndentationLevel(NSInteger l);
    CGFloat indentationWidth() const { return indentationWidth_; }
    void setIndentationWidth(CGFloat w);
    std::shared_ptr<UIView> backgroundView() const { return backgroundView_; }
    void setBackgroundView(const std::shared_ptr<UIView>& v);
    std::shared_ptr<UIView> selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(const std::shared_ptr<UIView>& v);

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    // Called by the table before a queued cell is handed out again.
    virtual void prepareForReuse() {}

    // The cell's own separator inset; unset, the table's applies.
    std::optional<UIEdgeInsets> separatorInset() const { return separatorInset_; }
    void setSeparatorInset(UIEdgeInsets i);
    // Stand-in: the separator line the table draws along the bottom edge.
    std::shared_ptr<UIView> separatorView() const { return separator_; }

    // Image at the left, then the labels of the style, the accessory at the right; indentation moves
    // the content right by level x width.
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;

private:
    void showSelection();
    UITableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<UIView> contentView_, accessoryView_, backgroundView_, selectedBackgroundView_, separator_, shownAccessory_;
    std::shared_ptr<UILabel> textLabel_, detailTextLabel_;
    std::shared_ptr<UIImageView> imageView_;
    UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryNone;
    UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyleDefault;
    NSInteger indentationLevel_ = 0;
    CGFloat indentationWidth_ = 10;
    std::optional<UIEdgeInsets> separatorInset_;
    bool selected_ = false, highlighted_ = false;
};
