#pragma once

#include <QLabel>

namespace orv {

// A label as the window uses them: plain text on one line, drawn from the top.
// A self-sizing label takes the width and height of its text; a right-aligned
// one keeps its right edge and grows to the left. A fixed-size label cuts off
// what does not fit. A link label has the hand cursor and reports clicks; to
// assistive technology it is a link whose press action clicks it.
class CaptionLabel final : public QLabel {
    Q_OBJECT
public:
    enum class Sizing { Fixed, ToText };
    enum class Kind { Text, Link };

    CaptionLabel(QWidget* parent, Sizing sizing, Qt::Alignment alignment = Qt::AlignLeft,
                 Kind kind = Kind::Text);

    void setCaption(const QString& text);
    Sizing sizing() const { return sizing_; }
    bool isLink() const { return link_; }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Sizing sizing_;
    bool link_;
    bool pressed_ = false;
};

} // namespace orv
